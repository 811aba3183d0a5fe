#include "mac/homebrew.h"

#include <algorithm>

#include "host/run_as.h"
#include "host/tasks.h"
#include "host/text.h"
#include "mac/install_script.h"

namespace kelvano {
namespace {

using Out = StreamContinuation<StreamEvent>;

StreamEvent output(std::string text) {
    return StreamEvent::output(std::move(text));
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const char* phrase) { return text::contains(text, phrase); });
}

// Streams one program: each line goes on as output and, lower-cased, into `transcript`, which the
// decision rules search. A stop stops the program.
ProgramEnd runTool(ProcessRunning& process, const ProcessLaunch& launch,
                   const std::stop_token& stop, const Out& out, std::string& transcript) {
    return followProgram(process, launch, stop, [&](std::string line) {
        transcript += lowercase(line) + "\n";
        out.yield(output(std::move(line)));
    });
}

}  // namespace

// MARK: Locator

std::optional<std::string> HomebrewLocator::brew() const {
    return program("brew");
}

std::optional<std::string> HomebrewLocator::program(const std::string& name) const {
    for (const char* prefix : prefixes) {
        const std::string path = root.path(std::string(prefix) + "/bin/" + name);
        if (fs.isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

// MARK: BrewRunner

std::vector<std::string> BrewRunner::installArguments(const std::string& name, bool cask) {
    if (cask)
        return {"install", "--cask", name};
    return {"install", name};
}

std::string BrewRunner::installCommand(const std::string& name, bool cask) {
    std::string command = "brew";
    for (const auto& argument : installArguments(name, cask))
        command += " " + argument;
    return command;
}

Stream<StreamEvent> BrewRunner::install(const std::string& name, bool cask) const {
    return produce<StreamEvent>([self = *this, name, cask](const Out& out, std::stop_token stop) {
        std::string transcript;
        const auto run = runTool(
            *self.process,
            {.executable = self.brewPath,
             .arguments = installArguments(name, cask),
             .environment = overlaid(currentEnvironment(), {{"HOMEBREW_NO_AUTO_UPDATE", "1"}})},
            stop, out, transcript);
        if (run.launchError) {
            out.yield(output("Failed to start brew: " + *run.launchError));
            out.yield(StreamEvent::completed(-1));
        } else if (run.stopped) {
            out.yield(StreamEvent::canceled());
        } else {
            out.yield(StreamEvent::completed(run.exitCode.value_or(-1)));
        }
    });
}

bool BrewRunner::temurinJDKPresent(const std::string& cask) const {
    const std::string folder = root.path("/Library/Java/JavaVirtualMachines");
    const auto at = cask.find('@');
    if (at != std::string::npos && at + 1 < cask.size())
        return fs->isExecutableFile(folder + "/temurin-" + cask.substr(at + 1) +
                                    ".jdk/Contents/Home/bin/java");
    for (const auto& entry : fs->contentsOfDirectory(folder).valueOr({})) {
        if (text::startsWith(entry, "temurin-") && text::endsWith(entry, ".jdk") &&
            fs->isExecutableFile(folder + "/" + entry + "/Contents/Home/bin/java"))
            return true;
    }
    return false;
}

Stream<StreamEvent> BrewRunner::installTemurin(const std::string& cask,
                                               const std::string& prompt) const {
    return produce<StreamEvent>([self = *this, cask, prompt](const Out& out, std::stop_token stop) {
        auto prepared = self.executor.prepare(prompt);
        if (!prepared) {
            out.yield(output("Failed to set up privileged executor: " + prepared.error().message));
            out.yield(StreamEvent::completed(-1));
            return;
        }
        const Environment environment = overlaid(currentEnvironment(), prepared->additions);
        const bool temurin = text::startsWith(cask, "temurin");
        enum class Stage { first, afterReinstall, afterForce };

        const auto brew = [&](const std::string& verb, bool force, std::string& transcript) {
            std::vector<std::string> arguments = {verb, "--cask"};
            if (force)
                arguments.push_back("--force");
            arguments.push_back(cask);
            return runTool(
                *self.process,
                {.executable = self.brewPath, .arguments = arguments, .environment = environment},
                stop, out, transcript);
        };
        const auto announce = [&](const std::string& message) {
            out.yield(output(""));
            out.yield(output(message));
            out.yield(output(""));
        };

        std::string transcript;
        ProgramEnd run = brew("install", false, transcript);
        Stage stage = Stage::first;
        for (;;) {
            if (run.launchError) {
                out.yield(output("Failed to start brew: " + *run.launchError));
                out.yield(StreamEvent::completed(-1));
                break;
            }
            if (run.stopped) {
                out.yield(StreamEvent::canceled());
                break;
            }
            const int32_t code = run.exitCode.value_or(-1);
            if (stage == Stage::first && code == 0 && temurin &&
                text::contains(transcript, "not upgrading") &&
                text::contains(transcript, "already installed") && !self.temurinJDKPresent(cask)) {
                announce(
                    "Homebrew reports " + cask +
                    " is already installed, but the JDK is missing from "
                    "/Library/Java/JavaVirtualMachines/. Retrying with `brew reinstall --cask " +
                    cask + "`…");
                transcript.clear();
                run = brew("reinstall", false, transcript);
                stage = Stage::afterReinstall;
                continue;
            }
            if (code == 0) {
                out.yield(StreamEvent::completed(0));
                break;
            }
            if (stage != Stage::afterForce &&
                text::contains(transcript, "it seems there is already")) {
                announce(
                    "A leftover file is blocking the install. Retrying with `brew install --cask "
                    "--force " +
                    cask + "`…");
                transcript.clear();
                run = brew("install", true, transcript);
                stage = Stage::afterForce;
                continue;
            }
            // Run as root for a user, no one can give Homebrew's sudo a password: the package
            // installs as root instead.
            if (temurin && text::contains(transcript, "a password is required") &&
                (text::contains(transcript, "a terminal is required") || runAs::actingFor())) {
                out.yield(output(""));
                out.yield(output(runAs::actingFor()
                                     ? "Homebrew needs an administrator password, and no one is "
                                       "there to give it. Installing the package directly as "
                                       "root instead…"
                                     : "Homebrew bypassed our sudo wrapper. Falling back to "
                                       "direct .pkg install…"));
                if (!self.packageFallback) {
                    out.yield(
                        output("Fallback failed: the direct package install isn't available in "
                               "this build."));
                    out.yield(StreamEvent::completed(1));
                    break;
                }
                auto fallback = self.packageFallback(cask, prompt);
                followToEnd(fallback, stop,
                            [&](StreamEvent event) { out.yield(std::move(event)); });
                break;
            }
            if (containsAny(transcript,
                            {"a password is required", "sudo: a password is required",
                             "user canceled", "sudo_askpass", "askpass", "authentication failed",
                             "execution error: user canceled"})) {
                out.yield(StreamEvent::canceled());
                break;
            }
            out.yield(StreamEvent::completed(code));
            break;
        }
    });
}

// MARK: HomebrewInstaller

std::vector<std::string> HomebrewInstaller::registerShellenv() const {
    const std::string home = fs->homeDirectory();
    const std::string zprofile = startupFiles.get(home).zprofile;
    const std::string shown = text::homeShown(zprofile, home);
    const auto brew = HomebrewLocator{*fs, root}.brew();
    if (!brew)
        return {"Note: brew not found in expected locations after install; skipping " + shown +
                " shellenv append."};
    const FileAppendWriter writer{zprofile, fs, marker};
    const auto done =
        writer.append("eval \"$(" + *brew + " shellenv)\"", "Homebrew shellenv", "brew shellenv");
    if (!done)
        return {done.error().said("Couldn't append brew shellenv to " + shown)};
    if (done->alreadySet)
        return {"brew shellenv already in " + shown + " — skipping."};
    return {"Appending brew shellenv to " + shown + " (so brew is fully integrated in new shells).",
            "Appended. Backup at " + done->shownBackupPath + "."};
}

Stream<StreamEvent> HomebrewInstaller::install() const {
    return produce<StreamEvent>([self = *this](const Out& out, std::stop_token stop) {
        auto prepared = self.executor.prepare(
            "Enter Mac password to install Homebrew (and Xcode Command Line Tools, if missing).");
        if (!prepared) {
            out.yield(output("Failed to set up privileged executor: " + prepared.error().message));
            out.yield(StreamEvent::completed(-1));
            return;
        }
        Environment environment = overlaid(currentEnvironment(), prepared->additions);
        environment["NONINTERACTIVE"] = "1";
        // The command as Homebrew publishes it, for the user to recognise. It is done in two
        // steps: the script goes to the private folder first, and runs only when curl says it
        // got all of it (a failed download substituted into `bash -c` would run nothing and
        // succeed).
        out.yield(output("/bin/bash -c \"$(curl -fsSL " + self.installScriptURL + ")\""));
        const std::string script = prepared->folder + "/install.sh";
        const int32_t fetched =
            fetchScript(*self.process, self.installScriptURL, {"-fsSL"}, script, stop,
                        [&](std::string line) { out.yield(output(std::move(line))); });
        if (stop.stop_requested()) {
            out.yield(StreamEvent::canceled());
            return;
        }
        if (fetched != 0) {
            out.yield(output("Couldn't download the Homebrew install script (curl exited " +
                             std::to_string(fetched) + ")."));
            out.yield(StreamEvent::completed(fetched));
            return;
        }
        std::string transcript;
        const auto run =
            runTool(*self.process,
                    {.executable = "/bin/bash", .arguments = {script}, .environment = environment},
                    stop, out, transcript);
        if (run.launchError) {
            out.yield(output("Failed to start Homebrew installer: " + *run.launchError));
            out.yield(StreamEvent::completed(-1));
        } else if (run.stopped) {
            out.yield(StreamEvent::canceled());
        } else if (run.exitCode == 0) {
            for (auto& message : self.registerShellenv())
                out.yield(output(std::move(message)));
            out.yield(StreamEvent::completed(0));
        } else if (containsAny(transcript,
                               {"user canceled", "execution error: user canceled", "sudo_askpass",
                                "askpass", "a password is required", "authentication failed"})) {
            out.yield(StreamEvent::canceled());
        } else {
            out.yield(StreamEvent::completed(run.exitCode.value_or(-1)));
        }
    });
}

}  // namespace kelvano
