#include "screens/changes_section.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "host/run_as.h"
#include "host/secrets.h"
#include "host/system_root.h"
#include "host/text.h"
#include "journal/change_journal.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

std::string describe(const ChangeRecord& record) {
    if (record.kind == "installed")
        return "Installed " + record.file;
    if (record.kind == "created" || record.kind == "folder-created")
        return "Created " + record.file;
    if (record.kind == "removed" || record.kind == "folder-removed")
        return "Removed " + record.file;
    if (record.kind == "git-config")
        return "Saved your Git settings in " + record.file;
    return "Changed " + record.file;
}

bool undoable(const ChangeRecord& record) {
    return record.kind != "installed" && record.kind != "folder-removed";
}

}  // namespace

std::string lineDifference(const std::string& before, const std::string& after) {
    const auto a = text::splitLines(before);
    const auto b = text::splitLines(after);
    constexpr size_t kLargest = 4000;  // start-up files are far smaller; past it, show both whole
    std::string shown;
    if (a.size() > kLargest || b.size() > kLargest) {
        for (const auto& line : a)
            shown += "- " + line + "\n";
        for (const auto& line : b)
            shown += "+ " + line + "\n";
        return shown;
    }
    // The longest common run of lines, then a walk that keeps it.
    std::vector<std::vector<uint16_t>> common(a.size() + 1, std::vector<uint16_t>(b.size() + 1));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? static_cast<uint16_t>(common[i + 1][j + 1] + 1)
                                        : std::max(common[i + 1][j], common[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            shown += "  " + a[i++] + "\n";
            ++j;
        } else if (j < b.size() && (i == a.size() || common[i][j + 1] >= common[i + 1][j])) {
            shown += "+ " + b[j++] + "\n";
        } else {
            shown += "- " + a[i++] + "\n";
        }
    }
    return shown;
}

const std::vector<ChangeJournal::Entry>& ChangesSection::visitChanges() {
    const auto& journal = *context_.services.journal;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(journal.path(), error);
    if (error || size == readSize_)
        return changes_;
    readSize_ = size;
    changes_.clear();
    if (const auto contents = journal.read()) {
        for (auto entry = contents->entries.rbegin(); entry != contents->entries.rend(); ++entry)
            if (entry->record.visit == journal.visit() &&
                entry->record.product == journal.product() && !entry->record.isMark())
                changes_.push_back(*entry);
    }
    return changes_;
}

std::vector<std::vector<ChangeJournal::Entry>> ChangesSection::visitGroups() {
    std::vector<std::vector<ChangeJournal::Entry>> groups;
    // Each file's group holding its next newer change: an older change joins it only when the
    // same step made both, with no other change to the file between them.
    std::map<std::string, size_t> newer;
    for (const auto& entry : visitChanges()) {
        const ChangeRecord& record = entry.record;
        const auto next = newer.find(record.file);
        if (record.kind != "installed" && next != newer.end() &&
            groups[next->second].front().record.step == record.step) {
            groups[next->second].push_back(entry);
            continue;
        }
        groups.push_back({entry});
        newer[record.file] = groups.size() - 1;
    }
    return groups;
}

std::vector<ChangeJournal::Entry> ChangesSection::group(int id) {
    for (auto& group : visitGroups()) {
        if (group.front().id == id)
            return group;
    }
    return {};
}

std::optional<Element> ChangesSection::render() {
    const auto& journal = context_.services.journal;
    if (!journal)
        return std::nullopt;
    std::vector<Element> rows = {ui::text("What changed on your Mac", Style::headline)};
    for (const auto& changes : visitGroups()) {
        // The step's first change to the file says what it did to it (made it, or changed it);
        // the newest stands for the group.
        ChangeRecord record = changes.back().record;
        if (record.kind != "created" && record.kind != "folder-created")
            record.kind = changes.front().record.kind;
        record.after = changes.front().record.after;
        const int id = changes.front().id;
        const std::string prefix = "change-" + std::to_string(id);
        std::vector<Element> line = {ui::text(describe(record), Style::body, prefix)};
        if (record.kind != "installed" && !record.kind.starts_with("folder"))
            line.push_back(ui::button(prefix + "-show", shown_ == id ? "Hide" : "Show",
                                      Role::borderless, [this, id] { show(id); }));
        if (undoable(record)) {
            Element undo = ui::button(prefix + "-undo", "Undo", Role::bordered, [this, id] {
                confirming_ = id;
                message_.reset();
            });
            undo.enabled = !restoring_;
            line.push_back(std::move(undo));
        }
        rows.push_back(ui::row(std::move(line)));
        if (shown_ == id) {
            rows.push_back(
                difference_ ? ui::text(*difference_, Style::monospaced, prefix + "-difference")
                            : ui::progress("Reading the change…", prefix + "-difference-progress"));
        }
        if (restoring_ == id) {
            rows.push_back(ui::progress("Undoing the change…", prefix + "-undoing"));
        } else if (confirming_ == id) {
            rows.push_back(
                ui::text(record.after && !record.before
                             ? "Remove " + record.file + ", which the app created?"
                             : "Put back " + record.file + " as it was before this change?",
                         Style::callout, prefix + "-question"));
            // Beside the screen's own default button: the confirmation is not drawn as one.
            rows.push_back(ui::row({ui::button(prefix + "-confirm", "Undo this change",
                                               Role::bordered, [this, id] { undo(id); }),
                                    ui::button(prefix + "-keep", "Keep it", Role::bordered,
                                               [this] { confirming_.reset(); })}));
        }
    }
    if (rows.size() == 1 && !message_)
        return std::nullopt;
    if (message_)
        rows.push_back(ui::text(*message_, Style::callout, "changes-message"));
    return ui::card(std::move(rows), "changes-section");
}

void ChangesSection::show(int id) {
    if (shown_ == id) {
        shown_.reset();
        return;
    }
    shown_ = id;
    difference_.reset();
    const auto changes = group(id);
    if (changes.empty())
        return;
    // From before the step's first change to the file as it is now.
    const auto found = changes.end() - 1;
    // Reading both files and comparing them may take a while: once, off the main thread.
    context_.work->run<std::string>(
        life_.owner(),
        [fs = context_.services.fs, journal = context_.services.journal,
         record = found->record](std::stop_token) {
            const std::string before =
                record.backup ? fs->readBytes(journal->expand(*record.backup)).valueOr({})
                              : std::string();
            const std::string now = fs->readBytes(journal->expand(record.file)).valueOr({});
            // A key the file holds (an MCP server's address, ~/.env) is not put on screen.
            auto known = knownSecrets(*fs);
            for (const auto* text : {&before, &now}) {
                auto found = secretsIn(*text);
                known.insert(known.end(), found.begin(), found.end());
            }
            return maskedForSharing(lineDifference(before, now),
                                    {.home = fs->homeDirectory(), .known = std::move(known)});
        },
        [this, id](std::string difference) {
            if (shown_ == id)
                difference_ = std::move(difference);
        });
}

void ChangesSection::undo(int id) {
    confirming_.reset();
    shown_.reset();
    message_.reset();
    restoring_ = id;
    std::vector<int> ids;
    for (const auto& entry : group(id))
        ids.push_back(entry.id);
    // A restore that has begun is finished even if the screen goes: it is one file's changes.
    context_.work->run<std::string>(
        life_.resultsOnly(),
        [fs = context_.services.fs, journal = context_.services.journal, ids](std::stop_token) {
            // Newest first, each putting back what the one before it left, as one step; the
            // first that can't be undone stops the rest, and what was done is said with why.
            const std::string step = "restore " + std::to_string(ids.front());
            std::vector<std::string> said;
            for (const int change : ids) {
                const auto restored = restoreChange(fs, journal, change, step);
                if (!restored) {
                    said.push_back(restored.error().message);
                    return text::join(said, " ");
                }
                said.push_back(*restored);
            }
            // Undone whole: the last says where the file is now.
            return said.back();
        },
        [this](std::string said) {
            restoring_.reset();
            message_ = std::move(said);
        });
}

std::optional<Element> CopyReportButton::render() {
    if (!context_.makeReport)
        return std::nullopt;
    if (making_)
        return ui::progress("Making the report…", "copy-report-progress");
    Element button = ui::button("copy-report", "Copy report", Role::bordered, [this] {
        if (making_)
            return;
        making_ = true;
        context_.work->run<std::string>(
            life_.resultsOnly(),
            [make = context_.makeReport, seen = seen_,
             fs = context_.services.fs](std::stop_token stop) {
                std::string report = make(std::move(stop));
                if (!seen.empty() && fs)
                    report += "\n" + maskedForSharing(seen, {.home = fs->homeDirectory(),
                                                             .userName = runAs::userName(),
                                                             .known = knownSecrets(*fs)});
                return report;
            },
            [this](std::string report) {
                making_ = false;
                copied_ = true;
                context_.platform->copyToClipboard(report);
            });
    });
    if (!copied_)
        return button;
    return ui::row({std::move(button),
                    ui::secondaryText("Copied the report to the clipboard — paste it where you ask "
                                      "for help. Secrets the app knows of are masked; read it "
                                      "before you share it.",
                                      Style::footnote, "copy-report-done")});
}

}  // namespace kelvano
