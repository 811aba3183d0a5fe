/*
 * Serves the `changes`, `restore` and `report` commands from the change journal, and makes a
 * lasting demo Mac. runChanges and shareableReport both read the journal's entries and turn each
 * record into a line through describe and shortTime. runChanges shows entries newest first and
 * filters marks through `shown`. The report keeps only the last visit's non-mark records, in
 * journal order. runReport sends diagnostics to standard error while the report is built, so only
 * the report reaches the chosen output.
 */
#include "app/changes_command.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "app/check_command.h"
#include "host/diagnostic_log.h"
#include "host/run_as.h"
#include "host/secrets.h"
#include "host/text.h"
#include "journal/change_journal.h"
#include "product/telemetry_setup.h"
#include "simulated/simulated_mac.h"

namespace kelvano {
namespace {

// "2026-12-13T04:10:00Z" → "2026-12-13 04:10".
std::string shortTime(const std::string& time) {
    // A time too short to reach the minutes is shown as it came, rather than cut.
    if (time.size() < 16)
        return time;
    std::string shown = time.substr(0, 16);
    // Index 10 is the separator between date and time; keeping 16 characters stops at the minutes
    // and drops seconds and zone.
    shown[10] = ' ';
    return shown;
}

const char* processorName(Architecture architecture) {
    switch (architecture) {
        case Architecture::appleSilicon:
            return "Apple silicon (arm64)";
        case Architecture::intel:
            return "Intel (x86_64)";
        case Architecture::unknown:
            break;
    }
    return "unknown";
}

// A `started` mark means its step never finished. `installed` adds the record's command in
// parentheses when it has one. Any other kind reads as the kind followed by the file.
std::string describe(const ChangeRecord& record) {
    if (record.kind == "started")
        return "stopped before it finished (a change it made after the ones listed may be missing)";
    if (record.kind == "folder-started")
        return "began making " + record.file + " and was stopped before it finished";
    if (record.kind == "installed")
        return "installed " + record.file + (record.command ? " (" + *record.command + ")" : "");
    return record.kind + " " + record.file;
}

}  // namespace

int runChanges(const AppServices& services, bool json, std::ostream& out, std::ostream& err) {
    const auto contents = services.journal->read();
    if (!contents) {
        err << contents.error().message << "\n";
        return 1;
    }
    // Damaged or half-written lines are reported on standard error but don't stop the listing; the
    // readable records still print and the exit stays 0.
    for (const int line : contents->skippedLines)
        err << "Line " << line << " of " << services.journal->path()
            << " isn't a change record; it was skipped.\n";
    if (contents->unfinishedLine)
        err << "Line " << *contents->unfinishedLine << " of " << services.journal->path()
            << " is a record the app was stopped while writing; it was skipped.\n";
    const auto& entries = contents->entries;
    // The marks of a step's course are shown only where a step was stopped half-way.
    const auto unsettled = contents->unsettledSteps(services.journal->visit());
    // A `started` mark is shown only when it is among the unsettled steps of the journal's current
    // visit, matched by address. A `folder-started` mark is shown only when halfMadeFolder returns
    // that very entry for its folder. Every other mark is hidden, and every non-mark record is
    // shown.
    const auto shown = [&](const ChangeJournal::Entry& entry) {
        const ChangeRecord& record = entry.record;
        if (record.kind == "started")
            return std::find(unsettled.begin(), unsettled.end(), &entry) != unsettled.end();
        if (record.kind == "folder-started")
            return contents->halfMadeFolder(record.file) == &entry;
        return !record.isMark();
    };
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // Walked backwards so the newest change comes first. Each object starts with `id`, which
        // is null when the id is 0, followed by the record's own fields.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (!shown(*entry))
                continue;
            nlohmann::ordered_json object = {
                {"id", entry->id ? nlohmann::ordered_json(entry->id) : nlohmann::ordered_json()}};
            const auto fields = entry->record.toJSON();
            for (const auto& [key, value] : fields.items())
                object[key] = value;
            list.push_back(std::move(object));
        }
        // The replace handler turns invalid UTF-8 in a record into replacement characters instead
        // of throwing while the JSON is written.
        out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    }
    // The "nothing changed" sentence belongs to the text form only; JSON prints an empty array
    // instead.
    if (std::none_of(entries.begin(), entries.end(), shown)) {
        out << "The app hasn't changed anything on this Mac.\n";
        return 0;
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!shown(*entry))
            continue;
        const ChangeRecord& record = entry->record;
        // An entry with id 0 shows "-" in the number column; runRestore refuses numbers below 1,
        // so such an entry can't be restored.
        out << (entry->id ? std::to_string(entry->id) : "-") << "  " << shortTime(record.time)
            << "  " << record.step << "  " << describe(record) << "\n";
    }
    out << "\n`restore N` puts back what change N changed, while the file is as the app left it.\n";
    return 0;
}

int runRestore(const AppServices& services, const std::string& id, std::ostream& out,
               std::ostream& err) {
    // Anything that isn't a whole number of at least 1 is refused with exit 2, before the journal
    // is touched.
    const auto number = text::wholeNumber(id);
    if (!number || *number < 1) {
        err << "restore takes the number of a change, as `changes` lists them; \"" << id
            << "\" isn't one.\n";
        return 2;
    }
    // restoreChange decides whether the file may be put back; its refusal is printed and exits 1,
    // and its success text is printed as it is.
    const auto restored = restoreChange(services.fs, services.journal, *number);
    if (!restored) {
        err << restored.error().message << "\n";
        return 1;
    }
    out << *restored << "\n";
    return 0;
}

std::string shareableReport(const ProductConfig& product, const AppServices& services) {
    std::string report;
    const auto line = [&](const std::string& text) { report += text + "\n"; };
    line("# " + product.displayName() + " — report");
    line("");
    line("Version " + applicationVersion() + ".");
    line("");

    // The check runs anew here, so the report shows the Mac as it is now.
    const CheckResult check = runCheck(services, product);
    const SystemProfile& profile = check.profile;
    line("## This Mac");
    line("");
    line(std::string("- Model class: ") +
         (profile.architecture == Architecture::appleSilicon ? "Mac with Apple silicon"
          : profile.architecture == Architecture::intel      ? "Intel Mac"
                                                             : "unknown"));
    line("- macOS: " + std::to_string(profile.macosVersion.majorVersion) + "." +
         std::to_string(profile.macosVersion.minorVersion) + "." +
         std::to_string(profile.macosVersion.patchVersion));
    line(std::string("- Processor: ") + processorName(profile.architecture));
    line("- Shell: " + profile.shell.description());
    line("");
    line("## The check");
    line("");
    line("```");
    report += checkReportText(check, product);
    line("```");
    line("");

    line("## What the app changed on its last visit");
    line("");
    // With no journal at all the section reads "Nothing."; only a journal that fails to read is
    // reported as unreadable.
    const auto contents = services.journal
                              ? services.journal->read()
                              : Result<ChangeJournal::Contents>(ChangeJournal::Contents{});
    if (!contents) {
        line("The journal couldn't be read: " + contents.error().message);
    } else {
        const auto& entries = contents->entries;
        // The marks of how the steps went are bookkeeping, not changes.
        const std::string lastVisit = entries.empty() ? "" : entries.back().record.visit;
        bool any = false;
        for (const auto& entry : entries) {
            if (entry.record.visit != lastVisit || entry.record.isMark())
                continue;
            any = true;
            line("- " + std::to_string(entry.id) + ". " + shortTime(entry.record.time) + " " +
                 entry.record.step + ": " + describe(entry.record));
        }
        if (!any)
            line("Nothing.");
    }
    line("");

    line("## The last step that failed");
    line("");
    // With no journal no failure is known, so the section reads "None.".
    const auto failure = services.journal ? services.journal->lastFailure() : std::nullopt;
    if (!failure) {
        line("None.");
    } else {
        line(failure->step + ", " + shortTime(failure->time) + ":");
        line("");
        line("```");
        for (const auto& transcript : failure->lines)
            line(transcript);
        line("```");
    }
    // Masking runs once over the finished text, so the check, the journal lines and the failed
    // step's transcript all pass through it.
    return maskedForSharing(report, {.home = services.fs->homeDirectory(),
                                     .userName = runAs::userName(),
                                     .known = knownSecrets(*services.fs)});
}

std::function<std::string(std::stop_token)> reportMaker(const ProductConfig& product,
                                                        const AppServices& services) {
    // The product is captured by reference and must outlive the returned function. The services
    // are captured by copy, and each call hands that copy the caller's stop token before building
    // the report.
    return [&product, services](std::stop_token stop) {
        return shareableReport(product, services.stoppingAt(std::move(stop)));
    };
}

int runReport(const ProductConfig& product, const AppServices& services,
              const std::optional<std::string>& output, std::ostream& out, std::ostream& err) {
    // What goes wrong on the way is said on standard error; the report stays clean.
    auto previous = diagnostics::setSink([&err](std::string_view line) { err << line << "\n"; });
    const std::string report = shareableReport(product, services);
    diagnostics::setSink(std::move(previous));
    if (!output) {
        out << report;
        return 0;
    }
    // The report tells how this Mac is set up: a new file is readable by its owner alone.
    const int fd = ::open(output->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // write may take only part of the text, so the loop goes on until every byte is written. A
    // call cut short by a signal is retried; any other error, or a write of zero bytes, ends the
    // loop as a failure.
    for (size_t done = 0; written && done < report.size();) {
        const ssize_t count = ::write(fd, report.data() + done, report.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? static_cast<size_t>(count) : 0;
    }
    // close can report an error left by an earlier write, so a failed close also fails the
    // command.
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        err << "Couldn't write the report to " << *output << ".\n";
        return 1;
    }
    out << "Wrote the report to " << *output
        << ". Secrets the app knows of are masked; read it before you share it.\n";
    return 0;
}

int makeDemoMac(const std::string& folder, std::ostream& out, std::ostream& err) {
    std::error_code error;
    // Only an empty folder or nothing at all is accepted at the path; anything else there is
    // refused with exit 2 and left untouched.
    const auto path = std::filesystem::absolute(folder, error).lexically_normal();
    if (std::filesystem::exists(path, error) &&
        (!std::filesystem::is_directory(path, error) || !std::filesystem::is_empty(path, error))) {
        err << "There is something at " << folder
            << " already; demo-mac makes its Mac in a new or empty folder.\n";
        return 2;
    }
    // create_directories also succeeds on a folder that already exists, so both a new path and an
    // empty folder get here.
    std::filesystem::create_directories(path, error);
    if (error) {
        err << "Couldn't make the folder " << folder << ": " << error.message() << "\n";
        return 1;
    }
    // Unlike the temporary demo Mac of --demo, nothing here removes the folder; it is meant to be
    // used again with --root.
    const SimulatedMac mac = SimulatedMac::demo(path.string());
    if (!mac.ok()) {
        err << "Couldn't build the demo Mac: " << mac.error()->message << "\n";
        return 1;
    }
    out << "A demo Mac is at " << path.string() << ". Use it with --root " << path.string()
        << "; it stays until you remove the folder.\n";
    return 0;
}

}  // namespace kelvano
