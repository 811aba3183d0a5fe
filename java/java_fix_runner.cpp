#include "java/java_fix_runner.h"

#include <algorithm>
#include <cstdio>

#include "host/run_as.h"
#include "host/shell_runner.h"
#include "host/tasks.h"
#include "host/text.h"
#include "java/toolchain_runners.h"
#include "mac/homebrew.h"
#include "profile/system_profiler.h"

namespace kelvano {
namespace {

// mise, called by the path it was found at: its own installer's ~/.local/bin is often not on the
// login shell's PATH.
MiseRunner miseRunner(const MacInstallKit& kit, ShellRunner shell) {
    return MiseRunner{miseInKnownPlace(*kit.fs, kit.root).value_or("mise"), std::move(shell),
                      kit.fs};
}

using Out = StreamContinuation<StepEvent>;

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

constexpr const char* kSystemJDKFolder = "/Library/Java/JavaVirtualMachines";

// One fix's run, on its own thread: its phases in order, each saying first what it runs.
class Run {
public:
    Run(const JavaFixRunner& runner, Out out, std::stop_token stop)
        : runner_(runner), kit_(runner.kit), out_(std::move(out)), stop_(std::move(stop)) {}

    void perform(const Remediation& remediation) {
        remediation_ = &remediation;
        const auto& phases = remediation.phases();
        if (phases.empty()) {
            say("This fix edits ~/.zprofile and is reviewed before it is applied.");
            return finish(-1);
        }
        for (size_t index = 0; index < phases.size(); ++index) {
            if (index > 0 && phases[index - 1] == JavaPhase::installHomebrew)
                say(phases[index] == JavaPhase::brewTemurin
                        ? "Homebrew installed. Now installing Temurin via Homebrew…"
                        : "Homebrew installed. Now installing Warp via Homebrew…");
            const auto code = perform(phases[index], index);
            if (!code || *code != 0)
                return finish(code);
        }
        finish(0);
    }

private:
    void say(std::string line) { out_.yield(StepEvent::output(std::move(line))); }
    void running(size_t phase) { say("Running: " + runner_.phaseCommand(*remediation_, phase)); }

    // The run's one ending: nothing for a code is the user's cancel (or the stop's).
    void finish(std::optional<int32_t> code) {
        if (!code) {
            out_.yield(StepEvent::canceled());
            return;
        }
        if (*code == 0) {
            if (const auto installed = remediation_->installedName()) {
                std::string command;
                for (const auto& planned : runner_.plannedCommands(*remediation_))
                    command += (command.empty() ? "" : " && ") + planned;
                kit_.recordInstall(remediation_->id(), *installed, command);
            }
        }
        out_.yield(StepEvent::completed(*code));
    }

    std::optional<int32_t> perform(JavaPhase phase, size_t index) {
        const Remediation& fix = *remediation_;
        switch (phase) {
            case JavaPhase::installHomebrew:
                running(index);
                return passOn(kit_.homebrewInstaller().install());
            case JavaPhase::brewTemurin:
            case JavaPhase::brewCask: {
                // Looked up afresh: the phase before may just have installed it.
                const auto brew = HomebrewLocator{*kit_.fs, kit_.root}.brew();
                if (!brew) {
                    say("Homebrew not found in /opt/homebrew/bin or /usr/local/bin.");
                    return -1;
                }
                running(index);
                const BrewRunner runner = kit_.brew(*brew);
                return passOn(phase == JavaPhase::brewTemurin
                                  ? runner.installTemurin(fix.text(), JavaFixRunner::kTemurinPrompt)
                                  : runner.install(fix.text(), true));
            }
            case JavaPhase::sdkmanInstall:
            case JavaPhase::sdkmanDefault: {
                const SDKMANRunner sdkman{home() + "/.sdkman", shell(), kit_.fs};
                if (!kit_.fs->exists(sdkman.sdkmanRoot + "/bin/sdkman-init.sh")) {
                    say("SDKMAN init script not found at ~/.sdkman/bin/sdkman-init.sh.");
                    return -1;
                }
                running(index);
                return passOn(sdkman.run(phase == JavaPhase::sdkmanInstall
                                             ? SDKMANRunner::installArguments(fix.text())
                                             : SDKMANRunner::defaultArguments(fix.text())));
            }
            case JavaPhase::miseInstall:
                running(index);
                return passOn(mise().install(fix.text()));
            case JavaPhase::miseUseGlobal:
                running(index);
                return passOn(mise().useGlobal(fix.text()));
            case JavaPhase::packageInstall:
                return installPackage(fix.major());
            case JavaPhase::jenvRegisterInstalled: {
                say("Locating installed Temurin…");
                const auto jdk =
                    JavaFixRunner::pickInstalledJDK(runner_.scanSystemJDKs(), fix.major());
                if (!jdk) {
                    say("Installed Temurin but couldn't locate a Java installation to register "
                        "with jEnv. You can run `jenv add /path/to/java` manually.");
                    return 1;
                }
                say("Found " + jdk->path);
                return registerWithJEnv(jdk->path, fix.major());
            }
            case JavaPhase::jenvRegister:
                return registerWithJEnv(fix.text(), fix.major());
        }
        return -1;
    }

    std::string home() const { return kit_.fs->homeDirectory(); }
    ShellRunner shell() const { return ShellRunner{kit_.process, stop_}; }
    MiseRunner mise() const { return miseRunner(kit_, shell()); }

    // A stream's lines passed on; its code, or nothing when it was cancelled.
    std::optional<int32_t> passOn(Stream<StreamEvent> stream) {
        return followStep(stream, stop_, [&](std::string line) { say(std::move(line)); });
    }

    std::optional<int32_t> installPackage(int major) {
        std::optional<int32_t> code = -1;
        bool canceled = false;
        auto events = kit_.packageInstaller().install(major, JavaFixRunner::kTemurinPrompt);
        std::string previous;  // progress that reads the same as the line before says nothing new
        const bool finished = followToEnd(events, stop_, [&](const PKGEvent& event) {
            auto line = JavaFixRunner::packageEventLine(event, major);
            const StepProgress progress{
                .name = event.file,
                .received = event.bytesReceived,
                .total = event.totalBytes.value_or(0) > 0 ? event.totalBytes : std::nullopt};
            const bool downloading = event.kind == PKGEvent::Kind::downloading;
            // A download that reads as done ("3.0 MB of 3.0 MB") before its last bytes have come
            // waits for them: that line is said once, and then the download is complete.
            const bool readsDoneEarly = downloading && progress.total && !progress.complete() &&
                                        megabytes(progress.received) == megabytes(*progress.total);
            if (line && *line != previous && !readsDoneEarly) {
                previous = *line;
                if (downloading)
                    out_.yield(StepEvent::downloading(std::move(*line), progress));
                else
                    say(std::move(*line));
            }
            if (event.kind == PKGEvent::Kind::completed)
                code = 0;
            else if (event.kind == PKGEvent::Kind::error)
                code = 1;
            else if (event.kind == PKGEvent::Kind::canceled)
                canceled = true;
        });
        if (!finished || canceled)
            return std::nullopt;
        return code;
    }

    std::optional<int32_t> registerWithJEnv(const std::string& jdkPath, int major) {
        say("Registering " + jdkPath + " with jEnv (major " + std::to_string(major) + ")…");
        return passOn(JEnvRunner{home() + "/.jenv", shell(), kit_.fs}.registerJDK(jdkPath, major));
    }

    const JavaFixRunner& runner_;
    const MacInstallKit& kit_;
    const Remediation* remediation_ = nullptr;
    Out out_;
    std::stop_token stop_;
};

}  // namespace

Stream<StepEvent> JavaFixRunner::run(const Remediation& remediation, std::stop_token stop) const {
    // The fix's changes to the user's files are journaled under its id.
    const JavaFixRunner self{kit.forStep(remediation.id())};
    return withUnrecordedChanges(produce<StepEvent>(
                                     [self, remediation](const Out& out, std::stop_token stopped) {
                                         Run(self, out, std::move(stopped)).perform(remediation);
                                     },
                                     std::move(stop)),
                                 self.kit.fs);
}

Step JavaFixRunner::step(const Remediation& remediation) const {
    return {.id = remediation.id(),
            .title = remediation.progressTitle(),
            .commands = plannedCommands(remediation),
            .run = [self = *this, remediation](std::stop_token stop) {
                return self.run(remediation, std::move(stop));
            }};
}

std::string JavaFixRunner::phaseCommand(const Remediation& remediation, size_t phase) const {
    const std::string& value = remediation.text();
    const std::string major = std::to_string(remediation.major());
    const auto jenv = [&](const std::string& jdk) {
        return "jenv enable-plugin export && jenv add " + text::shellQuoted(jdk) +
               " && jenv rehash && jenv global " + major;
    };
    switch (remediation.phases().at(phase)) {
        case JavaPhase::installHomebrew:
            return "/bin/bash -c \"$(curl -fsSL " + kit.addresses.homebrewInstallScript + ")\"";
        case JavaPhase::brewTemurin:
        case JavaPhase::brewCask:
            return BrewRunner::installCommand(value, true);
        case JavaPhase::sdkmanInstall:
            return "sdk " + SDKMANRunner::installArguments(value);
        case JavaPhase::sdkmanDefault:
            return "sdk " + SDKMANRunner::defaultArguments(value);
        case JavaPhase::miseInstall:
            return miseRunner(kit, ShellRunner{kit.process}).installCommand(value);
        case JavaPhase::miseUseGlobal:
            return miseRunner(kit, ShellRunner{kit.process}).useGlobalCommand(value);
        case JavaPhase::packageInstall:
            return "download the Temurin " + major +
                   " installer from Adoptium, check its SHA-256, then run /usr/sbin/installer "
                   "-pkg PACKAGE -target / as the administrator";
        case JavaPhase::jenvRegisterInstalled:
            return jenv("/Library/Java/JavaVirtualMachines/<the new JDK>/Contents/Home");
        case JavaPhase::jenvRegister:
            return jenv(value);
    }
    return {};
}

std::vector<std::string> JavaFixRunner::plannedCommands(const Remediation& remediation) const {
    std::vector<std::string> commands;
    for (size_t phase = 0; phase < remediation.phases().size(); ++phase)
        commands.push_back(phaseCommand(remediation, phase));
    return commands;
}

Result<std::optional<DiffPreview>, WriteError> JavaFixRunner::zshrcFollowUp(
    const Remediation& remediation) const {
    const auto uses = [&](std::initializer_list<JavaPhase> wanted) {
        for (const JavaPhase phase : remediation.phases()) {
            if (std::find(wanted.begin(), wanted.end(), phase) != wanted.end())
                return true;
        }
        return false;
    };
    const ShellRunner shell{kit.process};
    const std::string home = kit.fs->homeDirectory();
    const std::string zshrc = kit.startupFiles.get(home).zshrc;
    std::vector<std::string> missing;
    std::string title;
    if (uses({JavaPhase::miseInstall, JavaPhase::miseUseGlobal})) {
        missing = miseRunner(kit, shell).missingZshrcLines(zshrc);
        title = "Mise activation";
    } else if (uses({JavaPhase::jenvRegisterInstalled, JavaPhase::jenvRegister})) {
        missing = JEnvRunner{home + "/.jenv", shell, kit.fs}.missingZshrcLines(zshrc);
        title = "jEnv init";
    }
    if (missing.empty())
        return std::optional<DiffPreview>();
    auto preview = FileAppendWriter{zshrc, kit.fs, kit.marker}.preview(missing, title);
    if (!preview)
        return preview.error();
    return std::optional(std::move(preview).value());
}

std::optional<std::string> JavaFixRunner::packageEventLine(const PKGEvent& event, int major) {
    switch (event.kind) {
        case PKGEvent::Kind::fetching:
            return "Looking up Temurin " + std::to_string(major) + " on Adoptium…";
        case PKGEvent::Kind::slowResponse:
            return "Adoptium is responding slowly — still trying…";
        case PKGEvent::Kind::downloading:
            if (event.totalBytes && *event.totalBytes >= 1)
                return "Downloaded " + megabytes(event.bytesReceived) + " MB of " +
                       megabytes(*event.totalBytes) + " MB";
            return "Downloaded " + megabytes(event.bytesReceived) + " MB";
        case PKGEvent::Kind::verifying:
            return "Verifying SHA256 checksum…";
        case PKGEvent::Kind::installing:
            return runAs::actingFor()
                       ? "Running /usr/sbin/installer as root…"
                       : "Running /usr/sbin/installer (macOS will ask for your password)…";
        case PKGEvent::Kind::completed:
            return "Installer completed.";
        case PKGEvent::Kind::error:
            return "Error: " + event.message;
        case PKGEvent::Kind::canceled:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<JDKInfo> JavaFixRunner::pickInstalledJDK(const std::vector<JDKInfo>& scanned,
                                                       int major) {
    const std::string version = std::to_string(major);
    for (const auto& jdk : scanned) {
        if (jdk.version == version || text::startsWith(jdk.version, version + ".") ||
            text::contains(jdk.path, "temurin-" + version))
            return jdk;
    }
    if (scanned.empty())
        return std::nullopt;
    return scanned.front();
}

std::vector<JDKInfo> JavaFixRunner::scanSystemJDKs() const {
    const Probes probes{ShellRunner{kit.process}, kit.fs, kit.root};
    std::vector<JDKInfo> found;
    for (const auto& bundle :
         kit.fs->contentsOfDirectory(kit.root.path(kSystemJDKFolder)).valueOr({})) {
        if (auto jdk = probes.readBundle(bundle))
            found.push_back(std::move(*jdk));
    }
    return found;
}

}  // namespace kelvano
