#include "java/java_fix_runner.h"

#include <cstdio>

#include "host/shell_runner.h"
#include "host/tasks.h"
#include "host/text.h"
#include "java/toolchain_runners.h"
#include "mac/homebrew.h"

namespace kelvano {
namespace {

using Kind = Remediation::Kind;
using Out = StreamContinuation<StreamEvent>;

constexpr const char* kSystemJDKFolder = "/Library/Java/JavaVirtualMachines";

// One fix's run, on its own thread.
class Run {
public:
    Run(const JavaFixRunner& runner, Out out, std::stop_token stop)
        : runner_(runner), kit_(runner.kit), out_(std::move(out)), stop_(std::move(stop)) {}

    void perform(const Remediation& remediation) {
        remediation_ = &remediation;
        switch (remediation.kind()) {
            case Kind::installTemurinViaBrew:
            case Kind::installWarpViaBrew:
                return finish(brewInstall(remediation));
            case Kind::installHomebrew:
                return finish(installHomebrew());
            case Kind::installHomebrewThenTemurin:
            case Kind::installHomebrewThenWarp: {
                const auto code = installHomebrew();
                if (code != 0)
                    return finish(code);
                say(remediation.kind() == Kind::installHomebrewThenTemurin
                        ? "Homebrew installed. Now installing Temurin via Homebrew…"
                        : "Homebrew installed. Now installing Warp via Homebrew…");
                return finish(brewInstall(remediation));
            }
            case Kind::installViaSDKMAN:
            case Kind::setJavaHomeViaSDKMAN: {
                const SDKMANRunner sdkman{home() + "/.sdkman", shell(), kit_.fs};
                if (!kit_.fs->exists(sdkman.sdkmanRoot + "/bin/sdkman-init.sh")) {
                    say("SDKMAN init script not found at ~/.sdkman/bin/sdkman-init.sh.");
                    return finish(-1);
                }
                const std::string candidate = remediation.text();
                const bool install = remediation.kind() == Kind::installViaSDKMAN;
                say(install ? "Running: sdk install java " + candidate + " y"
                            : "Running: sdk default java " + candidate);
                return finish(
                    passOn(sdkman.run(install ? SDKMANRunner::installArguments(candidate)
                                              : SDKMANRunner::defaultArguments(candidate))));
            }
            case Kind::installViaMise: {
                const std::string version = remediation.text();
                say("Running: mise install java@" + version + " && mise use -g java@" + version);
                return finish(passOn(mise().install(version)));
            }
            case Kind::setJavaHomeViaMise: {
                say("Running: mise use -g java@" + remediation.text());
                return finish(passOn(mise().useGlobal(remediation.text())));
            }
            case Kind::installViaPKG:
                return finish(installPackage(remediation.major()));
            case Kind::installViaPKGThenJEnv: {
                const int major = remediation.major();
                const auto code = installPackage(major);
                if (code != 0)
                    return finish(code);
                say("Locating installed Temurin…");
                const auto jdk = JavaFixRunner::pickInstalledJDK(runner_.scanSystemJDKs(), major);
                if (!jdk) {
                    say("Installed Temurin but couldn't locate a Java installation to register "
                        "with jEnv. You can run `jenv add /path/to/java` manually.");
                    return finish(1);
                }
                say("Found " + jdk->path);
                return finish(registerWithJEnv(jdk->path, major));
            }
            case Kind::setJavaHomeViaJenv:
                return finish(registerWithJEnv(remediation.text(), remediation.major()));
            case Kind::writeJavaHomeToZprofile:
            case Kind::keepCurrentLegacyJava:
                say("This fix edits ~/.zprofile and is reviewed before it is applied.");
                return finish(-1);
        }
    }

private:
    void say(std::string line) { out_.yield(StreamEvent::output(std::move(line))); }
    // The run's one ending: `canceled` once stopped, whatever the code.
    void finish(std::optional<int32_t> code) {
        if (!code || stop_.stop_requested()) {
            out_.yield(StreamEvent::canceled());
            return;
        }
        if (*code == 0 && installs(*remediation_)) {
            std::string command;
            for (const auto& planned : runner_.plannedCommands(*remediation_))
                command += (command.empty() ? "" : " && ") + planned;
            kit_.recordInstall(remediation_->id(), installedName(*remediation_), command);
        }
        out_.yield(StreamEvent::completed(*code));
    }

    // What an install put on the Mac, as the journal names it.
    static std::string installedName(const Remediation& remediation) {
        switch (remediation.kind()) {
            case Kind::installHomebrew:
                return "Homebrew";
            case Kind::installHomebrewThenTemurin:
            case Kind::installHomebrewThenWarp:
                return "Homebrew and " + remediation.text();
            case Kind::installViaPKG:
            case Kind::installViaPKGThenJEnv:
                return "Temurin " + std::to_string(remediation.major());
            default:
                return remediation.text();
        }
    }

    // Whether the fix installs a program (what undoing is the user's call).
    static bool installs(const Remediation& remediation) {
        switch (remediation.kind()) {
            case Kind::installTemurinViaBrew:
            case Kind::installViaSDKMAN:
            case Kind::installViaMise:
            case Kind::installViaPKG:
            case Kind::installViaPKGThenJEnv:
            case Kind::installHomebrewThenTemurin:
            case Kind::installWarpViaBrew:
            case Kind::installHomebrewThenWarp:
            case Kind::installHomebrew:
                return true;
            default:
                return false;
        }
    }

    std::string home() const { return kit_.fs->homeDirectory(); }
    ShellRunner shell() const { return ShellRunner{kit_.process, stop_}; }
    MiseRunner mise() const { return MiseRunner{"mise", shell(), kit_.fs}; }

    // A stream's lines passed on; its code, or nothing when it was cancelled.
    std::optional<int32_t> passOn(Stream<StreamEvent> stream) {
        return followStep(stream, stop_, [&](std::string line) { say(std::move(line)); });
    }

    // Homebrew is looked up afresh: a step before this one may just have installed it.
    std::optional<int32_t> brewInstall(const Remediation& remediation) {
        const auto brew = HomebrewLocator{*kit_.fs, kit_.root}.brew();
        if (!brew) {
            say("Homebrew not found in /opt/homebrew/bin or /usr/local/bin.");
            return -1;
        }
        const std::string cask = remediation.text();
        say("Running: brew install --cask " + cask);
        const BrewRunner runner = kit_.brew(*brew);
        const bool temurin = remediation.kind() == Kind::installTemurinViaBrew ||
                             remediation.kind() == Kind::installHomebrewThenTemurin;
        return passOn(temurin ? runner.installTemurin(cask, JavaFixRunner::kTemurinPrompt)
                              : runner.install(cask));
    }

    std::optional<int32_t> installHomebrew() {
        say("Running: /bin/bash -c \"$(curl -fsSL " + kit_.addresses.homebrewInstallScript + ")\"");
        return passOn(kit_.homebrewInstaller().install());
    }

    std::optional<int32_t> installPackage(int major) {
        std::optional<int32_t> code = -1;
        bool canceled = false;
        auto events = kit_.packageInstaller().install(major, JavaFixRunner::kTemurinPrompt);
        std::string previous;  // progress that reads the same as the line before says nothing new
        const bool finished = follow(events, stop_, [&](const PKGEvent& event) {
            auto line = JavaFixRunner::packageEventLine(event, major);
            if (line && *line != previous) {
                previous = *line;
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

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

}  // namespace

Stream<StreamEvent> JavaFixRunner::run(const Remediation& remediation) const {
    // The fix's changes to the user's files are journaled under its id.
    const JavaFixRunner self{kit.forStep(remediation.id())};
    return produce<StreamEvent>([self, remediation](const Out& out, std::stop_token stop) {
        Run(self, out, std::move(stop)).perform(remediation);
    });
}

std::vector<std::string> JavaFixRunner::plannedCommands(const Remediation& remediation) const {
    const std::string homebrew =
        "/bin/bash -c \"$(curl -fsSL " + kit.addresses.homebrewInstallScript + ")\"";
    const std::string major = std::to_string(remediation.major());
    const std::string package = "download the Temurin " + major +
                                " installer from Adoptium, check its SHA-256, then run "
                                "/usr/sbin/installer -pkg PACKAGE -target / as the administrator";
    const auto jenv = [](const std::string& jdk, int jenvMajor) {
        return "jenv enable-plugin export && jenv add " + text::shellQuoted(jdk) +
               " && jenv rehash && jenv global " + std::to_string(jenvMajor);
    };
    const std::string& value = remediation.text();
    switch (remediation.kind()) {
        case Kind::installTemurinViaBrew:
        case Kind::installWarpViaBrew:
            return {"brew install --cask " + value};
        case Kind::installHomebrew:
            return {homebrew};
        case Kind::installHomebrewThenTemurin:
        case Kind::installHomebrewThenWarp:
            return {homebrew, "brew install --cask " + value};
        case Kind::installViaSDKMAN:
            return {"sdk " + SDKMANRunner::installArguments(value)};
        case Kind::setJavaHomeViaSDKMAN:
            return {"sdk " + SDKMANRunner::defaultArguments(value)};
        case Kind::installViaMise:
            return {MiseRunner::installCommand(value)};
        case Kind::setJavaHomeViaMise:
            return {MiseRunner::useGlobalCommand(value)};
        case Kind::installViaPKG:
            return {package};
        case Kind::installViaPKGThenJEnv:
            return {package, jenv("/Library/Java/JavaVirtualMachines/<the new JDK>/Contents/Home",
                                  remediation.major())};
        case Kind::setJavaHomeViaJenv:
            return {jenv(value, remediation.major())};
        case Kind::writeJavaHomeToZprofile:
        case Kind::keepCurrentLegacyJava:
            return {};
    }
    return {};
}

Result<std::optional<DiffPreview>, WriteError> JavaFixRunner::zshrcFollowUp(
    const Remediation& remediation) const {
    const Kind kind = remediation.kind();
    const ShellRunner shell{kit.process};
    const std::string home = kit.fs->homeDirectory();
    std::vector<std::string> missing;
    std::string title;
    if (kind == Kind::installViaMise || kind == Kind::setJavaHomeViaMise) {
        missing = MiseRunner{"mise", shell, kit.fs}.missingZshrcLines();
        title = "Mise activation";
    } else if (kind == Kind::installViaPKGThenJEnv || kind == Kind::setJavaHomeViaJenv) {
        missing = JEnvRunner{home + "/.jenv", shell, kit.fs}.missingZshrcLines();
        title = "jEnv init";
    }
    if (missing.empty())
        return std::optional<DiffPreview>();
    auto preview = FileAppendWriter{home + "/.zshrc", kit.fs, kit.marker}.preview(missing, title);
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
            return "Running /usr/sbin/installer (macOS will ask for your password)…";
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
