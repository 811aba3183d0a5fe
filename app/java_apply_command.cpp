#include "app/java_apply_command.h"

#include <iostream>

#include "app/interruption.h"
#include "host/tasks.h"
#include "java/java_fix_runner.h"
#include "java/java_remediation.h"
#include "journal/change_journal.h"
#include "mac/file_append_writer.h"
#include "setup/install_output_filter.h"

namespace kelvano {
namespace {

// A start-up file's change as the sheet shows it, printed before it is written.
void printPreview(std::ostream& out, const DiffPreview& preview, const std::string& shownPath) {
    out << (preview.wasCreated ? "Creating " + shownPath + " (didn't exist before) with:"
                               : "Appending to " + shownPath + ":")
        << "\n";
    for (const auto& line : preview.linesAdded)
        out << "  + " << line << "\n";
    if (!preview.wasCreated)
        out << "Backup: " << preview.backupPath << "\n";
}

// The ~/.zprofile edit of the two JAVA_HOME plans that go through it; its exit code.
int applyZprofile(const Remediation& fix, const MacInstallKit& allSteps, bool dryRun,
                  std::ostream& out, std::ostream& err) {
    const MacInstallKit kit = allSteps.forStep(fix.id());
    const ZprofileWriter writer{
        FileAppendWriter{kit.fs->homeDirectory() + "/.zprofile", kit.fs, kit.marker},
        kit.root.path("/usr/libexec/java_home")};
    const auto preview = writer.previewJavaHome(true);
    if (!preview) {
        err << "Couldn't read ~/.zprofile: " << preview.error().description() << "\n";
        return 1;
    }
    if (preview->alreadySet) {
        out << "Your ~/.zprofile already sets JAVA_HOME via `$(/usr/libexec/java_home)` — no "
               "changes needed.\n";
        return 0;
    }
    printPreview(out, *preview, "~/.zprofile");
    if (dryRun)
        return 0;
    if (const auto applied = writer.writer.apply(*preview); !applied) {
        err << applied.error().description() << "\n";
        return 1;
    }
    out << fix.successMessage() << "\n";
    return 0;
}

}  // namespace

std::string javaFixIDForms() {
    return "brew:temurin@25 (or @21, @17), brew:warp, homebrew, homebrew+brew:temurin@25, "
           "homebrew+warp:warp, pkg:25, pkg-jenv:25, sdkman:25-tem, mise:temurin-25, "
           "zprofile:JDK_HOME, keep-legacy:JDK_HOME, sdkman-home:CANDIDATE, mise-home:VERSION, "
           "jenv-home:MAJOR:JDK_HOME";
}

int runJavaApply(const ProductConfig& product, const AppServices& services,
                 const JavaApplyOptions& options, const InstallAddresses& addresses,
                 std::ostream& out, std::ostream& err) {
    std::vector<Remediation> fixes;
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
    kit.addresses = addresses;
    const JavaFixRunner runner{kit};

    std::stop_source stop;
    Interruption interruption(stop);
    for (const auto& fix : fixes) {
        out << "==> " << fix.progressTitle() << "\n" << std::flush;
        if (fix.editsZprofile()) {
            if (const int code = applyZprofile(fix, kit, options.dryRun, out, err); code != 0)
                return code;
            continue;
        }
        if (options.dryRun) {
            for (const auto& command : runner.plannedCommands(fix))
                out << "Would run: " << command << "\n";
            continue;
        }
        std::vector<std::string> transcript;
        InstallOutputFilter filter;
        size_t printed = 0;
        std::optional<int32_t> exitCode;
        auto run = runner.run(fix);
        follow(run, stop.get_token(), [&](StreamEvent event) {
            if (event.kind == StreamEvent::Kind::completed) {
                exitCode = event.exitCode;
                return;
            }
            if (event.kind != StreamEvent::Kind::output)
                return;
            transcript.push_back(std::move(event.text));
            const auto& shown = filter.apply(transcript);
            for (; printed < shown.size(); ++printed)
                out << shown[printed] << "\n";
            out << std::flush;
        });
        if (interruption.interrupted() || stop.stop_requested() || !exitCode) {
            err << "Stopped.\n";
            return 130;
        }
        if (*exitCode != 0) {
            if (kit.journal)
                (void)kit.journal->recordFailure(fix.id(), transcript);
            err << "Install failed (exit code " << *exitCode << ").\n";
            return *exitCode;
        }
        // mise and jEnv set JAVA_HOME from ~/.zshrc: the lines still missing are added, shown
        // first.
        const auto followUp = runner.zshrcFollowUp(fix);
        if (!followUp) {
            err << "Couldn't update ~/.zshrc: " << followUp.error().description()
                << ". JAVA_HOME may stay unset in fresh shells until you add the lines "
                   "yourself.\n";
        } else if (*followUp) {
            const DiffPreview& preview = **followUp;
            printPreview(out, preview, "~/.zshrc");
            const FileAppendWriter zshrc{preview.path, kit.forStep(fix.id()).fs, kit.marker};
            if (const auto applied = zshrc.apply(preview); !applied)
                err << "Couldn't update ~/.zshrc: " << applied.error().description() << "\n";
            else
                out << "Updated " << preview.path << ". Backup at " << preview.backupPath << ".\n";
        }
        out << fix.successMessage() << "\n" << std::flush;
    }
    if (options.dryRun)
        out << "Nothing was run or written (--dry-run).\n";
    return 0;
}

}  // namespace kelvano
