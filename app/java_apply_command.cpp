/*
 * Turns Java fix ids into steps and either prints what each would do or runs them in order through
 * printSteps. A fix that edits ~/.zprofile becomes a step built here: it works out the JAVA_HOME
 * lines, prints them, and only then appends them through a FileAppendWriter. Every other fix comes
 * from JavaFixRunner::step. In a real run, the afterSuccess callback handed to printSteps may add
 * missing .zshrc lines for that fix, printing them first. Every id is parsed before anything runs,
 * and an Interruption turns Ctrl-C into a stop request only while printSteps runs.
 */
#include "app/java_apply_command.h"

#include <iostream>

#include <map>
#include "app/interruption.h"

#include "app/step_printer.h"
#include "host/text.h"
#include "java/java_fix_runner.h"
#include "java/java_remediation.h"
#include "journal/change_journal.h"
#include "mac/file_append_writer.h"

namespace kelvano {
namespace {

// A start-up file's change as the sheet shows it, printed before it is written.
std::vector<std::string> previewLines(const DiffPreview& preview) {
    const std::string& shownPath = preview.shownPath;
    // A created file and an appended file get different headings. Example: a preview with
    // linesAdded {"export A=1"} for an existing file prints "Appending to …:", then "  + export
    // A=1", then the Backup line.
    std::vector<std::string> lines = {preview.wasCreated
                                          ? "Creating " + shownPath + " (didn't exist before) with:"
                                          : "Appending to " + shownPath + ":"};
    for (const auto& line : preview.linesAdded)
        lines.push_back("  + " + line);
    // Only an existing file is backed up before lines are appended to it, so a file this change
    // creates has no backup path to show.
    if (!preview.wasCreated)
        lines.push_back("Backup: " + preview.shownBackupPath);
    return lines;
}

// Built afresh on each call. The .zprofile path comes from the start-up files of the current home
// directory, the kit's marker goes to the append writer, and java_home is looked up under
// kit.root.
ZprofileWriter zprofileWriter(const MacInstallKit& kit) {
    return ZprofileWriter{FileAppendWriter{kit.startupFiles.get(kit.fs->homeDirectory()).zprofile,
                                           kit.fs, kit.marker},
                          kit.root.path("/usr/libexec/java_home")};
}

std::string alreadySet(const DiffPreview& preview) {
    return "Your " + preview.shownPath +
           " already sets JAVA_HOME via `$(/usr/libexec/java_home)` — no changes needed.";
}

// The target is shown in the home-relative form that text::homeShown gives, the same form the
// previews use.
std::string couldNotRead(const ZprofileWriter& writer, const WriteError& error) {
    return "Couldn't read " +
           text::homeShown(writer.writer.target, writer.writer.fs->homeDirectory()) + ": " +
           error.description();
}

// The ~/.zprofile edit of the two JAVA_HOME plans that go through it, as a step: the change is
// printed before it is written.
Step zprofileStep(const Remediation& fix, const MacInstallKit& allSteps) {
    // The step has no commands because its work happens inside run. The lambda captures a copy of
    // the fix and the kit that forStep returns for this fix's id, so the write goes through that
    // kit's filesystem.
    return {.id = fix.id(),
            .title = fix.progressTitle(),
            .commands = {},
            .run = [fix, kit = allSteps.forStep(fix.id())](std::stop_token) {
                // Events are gathered into a vector and returned as one finished stream. The stop
                // token is not consulted.
                std::vector<StepEvent> events;
                const auto say = [&](std::string line) {
                    events.push_back(StepEvent::output(std::move(line)));
                };
                const ZprofileWriter writer = zprofileWriter(kit);
                // The change is worked out before anything is written. If the file can't be read,
                // the step ends failed with no exit code and the file is left untouched.
                const auto preview = writer.previewJavaHome(true);
                if (!preview) {
                    events.push_back(StepEvent::ended(
                        StepOutcome::failed(std::nullopt, couldNotRead(writer, preview.error()))));
                } else if (preview->alreadySet) {
                    // When JAVA_HOME is already set this way, the step completes with code 0 and
                    // writes nothing.
                    say(alreadySet(*preview));
                    events.push_back(StepEvent::completed(0));
                } else {
                    for (auto& line : previewLines(*preview))
                        say(std::move(line));
                    // The preview that was just printed is the one handed to apply, so the lines
                    // written are the lines shown.
                    if (const auto applied = writer.writer.apply(*preview); !applied) {
                        events.push_back(StepEvent::ended(
                            StepOutcome::failed(std::nullopt, applied.error().shown())));
                    } else {
                        // The success message is printed only here for .zprofile fixes.
                        // afterSuccess returns early for them, so it is not printed twice.
                        say(fix.successMessage());
                        events.push_back(StepEvent::completed(0));
                    }
                }
                return withUnrecordedChanges(Stream<StepEvent>::of(std::move(events)), kit.fs);
            }};
}

// What a dry run prints of a fix, headed as the real run heads it ("[1/2]"): its change or its
// commands. False when the change could not be worked out.
bool printDryRun(const Remediation& fix, const std::string& counter, const JavaFixRunner& runner,
                 std::ostream& out, std::ostream& err) {
    out << counter << " " << fix.progressTitle() << "\n";
    // A fix that doesn't edit .zprofile is shown only by its planned commands and cannot fail
    // here. Only the .zprofile path reads a file, so only it can return false.
    if (!fix.editsZprofile()) {
        for (const auto& command : runner.plannedCommands(fix))
            out << "Would run: " << command << "\n";
        return true;
    }
    const ZprofileWriter writer = zprofileWriter(runner.kit);
    const auto preview = writer.previewJavaHome(true);
    if (!preview) {
        err << couldNotRead(writer, preview.error()) << "\n";
        return false;
    }
    if (preview->alreadySet) {
        out << alreadySet(*preview) << "\n";
        return true;
    }
    for (const auto& line : previewLines(*preview))
        out << line << "\n";
    return true;
}

}  // namespace

Step javaFixStep(const Remediation& fix, const JavaFixRunner& runner) {
    // Picks who builds the step: this file for .zprofile edits, the runner for everything else.
    return fix.editsZprofile() ? zprofileStep(fix, runner.kit) : runner.step(fix);
}

std::string javaFixIDForms() {
    // A fixed list of id patterns, shown to the user when an id is not recognised.
    return "brew:temurin@25 (or @21, @17), brew:warp, homebrew, homebrew+brew:temurin@25, "
           "homebrew+warp:warp, pkg:25, pkg-jenv:25, sdkman:25-tem, mise:temurin-25, "
           "zprofile:JDK_HOME, keep-legacy:JDK_HOME, sdkman-home:CANDIDATE, mise-home:VERSION, "
           "jenv-home:MAJOR:JDK_HOME";
}

int runJavaApply(const ProductConfig& product, const AppServices& services,
                 const JavaApplyOptions& options, const InstallAddresses& addresses,
                 std::ostream& out, std::ostream& err, const Console& console) {
    std::vector<Remediation> fixes;
    // All ids are parsed before anything is run or printed. One unknown id returns 2, and nothing
    // has been run or written at that point.
    for (const auto& id : options.ids) {
        const auto fix = Remediation::fromID(id);
        if (!fix) {
            err << "There is no fix \"" << id << "\". Fixes: " << javaFixIDForms() << ".\n";
            return 2;
        }
        fixes.push_back(*fix);
    }
    MacInstallKit kit = MacInstallKit::forMac(services, product.shellMarker(),
                                              product.displayName(), product.cacheDirName());
    // The caller's addresses replace the kit's defaults before the runner takes the kit.
    kit.addresses = addresses;
    const JavaFixRunner runner{kit};

    if (options.dryRun) {
        // Each fix is headed like the real run. Example: with three fixes, index 1 is headed
        // "[2/3]". The first fix whose file can't be read returns 1, after the fixes before it
        // have already been printed.
        for (size_t index = 0; index < fixes.size(); ++index) {
            const std::string counter =
                "[" + std::to_string(index + 1) + "/" + std::to_string(fixes.size()) + "]";
            if (!printDryRun(fixes[index], counter, runner, out, err))
                return 1;
        }
        out << "Nothing was run or written (--dry-run).\n";
        return 0;
    }
    StepBatch batch;
    std::map<std::string, Remediation> byID;
    for (const auto& fix : fixes) {
        batch.steps.push_back(javaFixStep(fix, runner));
        // Lets afterSuccess find the Remediation from a step's id. emplace keeps the first entry,
        // so a repeated id maps to its first occurrence.
        byID.emplace(fix.id(), fix);
    }
    // mise and jEnv set JAVA_HOME from .zshrc: after such a fix, the lines still missing are
    // added, shown first.
    const auto afterSuccess = [&](const Step& step) {
        const Remediation& fix = byID.at(step.id);
        if (fix.editsZprofile())
            return;
        const auto followUp = runner.zshrcFollowUp(fix);
        const std::string zshrc = text::homeShown(
            kit.startupFiles.get(kit.fs->homeDirectory()).zshrc, kit.fs->homeDirectory());
        // followUp holds either an error or an optional preview. An error is only warned about,
        // and an empty optional means nothing is missing. In every case the success message on the
        // last line still prints.
        if (!followUp) {
            err << "Couldn't update " << zshrc << ": " << followUp.error().description()
                << ". JAVA_HOME may stay unset in fresh shells until you add the lines "
                   "yourself.\n";
        } else if (*followUp) {
            const DiffPreview& preview = **followUp;
            for (const auto& line : previewLines(preview))
                out << line << "\n";
            // The write targets preview.path through the filesystem of the kit narrowed to this
            // fix.
            const FileAppendWriter zshrc{preview.path, kit.forStep(fix.id()).fs, kit.marker};
            // A failed .zshrc write is reported on err but does not turn the step into a failure.
            if (const auto applied = zshrc.apply(preview); !applied)
                err << applied.error().said("Couldn't update " + preview.shownPath) << "\n";
            else
                out << "Updated " << preview.shownPath << ". Backup at " << preview.shownBackupPath
                    << ".\n";
        }
        out << fix.successMessage() << "\n" << std::flush;
    };
    std::stop_source stop;
    // Created only after all set-up is done and kept alive only for the printSteps call, so Ctrl-C
    // becomes a stop request only while steps run.
    Interruption interruption(stop);
    return printSteps(batch, kit.journal, stop.get_token(), out, err, console, afterSuccess);
}

}  // namespace kelvano
