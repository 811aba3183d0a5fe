#include "java/toolchain_runners.h"

#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "host/text.h"

namespace kelvano {
namespace {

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

struct ToolRun {
    std::optional<int32_t> exitCode;
    std::optional<std::string> launchError;
    bool canceled = false;
};

// Streams one program: each line goes on as output and, lower-cased, into `transcript`, which the
// decision rules search.
ToolRun runTool(ProcessRunning& process, const ProcessLaunch& launch, CancellableProcess& holder,
                const StreamContinuation<StreamEvent>& out, std::string& transcript) {
    ToolRun run;
    if (holder.isCanceled()) {
        run.canceled = true;
        return run;
    }
    auto handle = std::make_shared<LiveProcessCancellation>();
    holder.setCurrent(handle);
    auto stream = process.stream(launch, handle);
    while (auto event = stream.next()) {
        switch (event->kind) {
            case ProcessStreamEvent::Kind::line:
                transcript += lowercase(event->text) + "\n";
                out.yield(output(std::move(event->text)));
                break;
            case ProcessStreamEvent::Kind::exited:
                run.exitCode = event->code;
                break;
            case ProcessStreamEvent::Kind::failedToStart:
                run.launchError = event->text;
                break;
        }
    }
    holder.setCurrent(nullptr);
    run.canceled = holder.isCanceled();
    return run;
}

using Work = std::function<void(const StreamContinuation<StreamEvent>&, CancellableProcess&)>;

// Runs `work` on its own thread into a new stream. When the consumer stops listening, the holder
// is cancelled: the running tool is terminated and no further step starts.
Stream<StreamEvent> produce(Work work) {
    auto channel = Stream<StreamEvent>::make();
    auto holder = std::make_shared<CancellableProcess>();
    channel.second.onTermination([holder] { holder->cancel(); });
    std::thread([work = std::move(work), continuation = channel.second, holder] {
        work(continuation, *holder);
        continuation.finish();
    }).detach();
    return std::move(channel.first);
}

Environment overlaid(Environment base, const Environment& additions) {
    for (const auto& [name, value] : additions)
        base[name] = value;
    return base;
}

}  // namespace

// MARK: PrivilegedExecutor

std::string PrivilegedExecutor::askpassScript(const std::string& prompt, const std::string& title) {
    std::string escaped;
    for (char c : prompt) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return "#!/bin/bash\nosascript <<EOF\ndisplay dialog \"" + escaped +
           "\" default answer \"\" with hidden answer with title \"" + title +
           "\" with icon caution\nreturn text returned of result\nEOF";
}

Result<PrivilegedExecutor::Prepared> PrivilegedExecutor::prepare(const std::string& prompt) const {
    // mkdtemp makes the folder with mode 0700 under a name nobody can guess or take first.
    std::string pattern = temporaryRoot + "/brk-priv-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return Error::fromErrno(errno);
    const std::string folder = pattern;
    auto filesystem = fs;
    const auto cleanup = [filesystem, folder] { (void)filesystem->removeItem(folder); };
    const std::pair<std::string, std::string> scripts[] = {
        {folder + "/askpass.sh", askpassScript(prompt, title)}, {folder + "/sudo", sudoWrapper}};
    for (const auto& [path, contents] : scripts) {
        Result<void> written = fs->writeBytes(path, contents);
        if (written)
            written = fs->setPermissions(path, 0700);
        if (!written) {
            cleanup();
            return written.error();
        }
    }
    const Environment own = currentEnvironment();
    const auto path = own.find("PATH");
    return Prepared{
        .additions = {{"PATH",
                       folder + ":" +
                           (path != own.end() ? path->second : "/usr/bin:/bin:/usr/sbin:/sbin")},
                      {"SUDO_ASKPASS", folder + "/askpass.sh"}},
        .folder = folder,
        .cleanup = cleanup,
    };
}

// MARK: BrewRunner

Stream<StreamEvent> BrewRunner::install(const std::string& name) const {
    return produce([self = *this, name](const auto& out, CancellableProcess& holder) {
        std::string transcript;
        const auto run = runTool(
            *self.process,
            {.executable = self.brewPath,
             .arguments = {"install", name},
             .environment = overlaid(currentEnvironment(), {{"HOMEBREW_NO_AUTO_UPDATE", "1"}})},
            holder, out, transcript);
        if (run.launchError) {
            out.yield(output("Failed to start brew: " + *run.launchError));
            out.yield(StreamEvent::completed(-1));
        } else if (run.canceled) {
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
    return produce([self = *this, cask, prompt](const auto& out, CancellableProcess& holder) {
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
                holder, out, transcript);
        };
        const auto announce = [&](const std::string& message) {
            out.yield(output(""));
            out.yield(output(message));
            out.yield(output(""));
        };

        std::string transcript;
        ToolRun run = brew("install", false, transcript);
        Stage stage = Stage::first;
        for (;;) {
            if (run.launchError) {
                out.yield(output("Failed to start brew: " + *run.launchError));
                out.yield(StreamEvent::completed(-1));
                break;
            }
            if (run.canceled) {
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
            if (temurin && text::contains(transcript, "a terminal is required") &&
                text::contains(transcript, "a password is required")) {
                out.yield(output(""));
                out.yield(output(
                    "Homebrew bypassed our sudo wrapper. Falling back to direct .pkg install…"));
                if (!self.packageFallback) {
                    out.yield(
                        output("Fallback failed: the direct package install isn't available in "
                               "this build."));
                    out.yield(StreamEvent::completed(1));
                    break;
                }
                auto fallback = self.packageFallback(cask, prompt);
                while (auto event = fallback.next())
                    out.yield(std::move(*event));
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
        prepared->cleanup();
    });
}

// MARK: HomebrewInstaller

std::vector<std::string> HomebrewInstaller::registerShellenv() const {
    std::string brew;
    for (const char* candidate : {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"}) {
        if (fs->exists(root.path(candidate))) {
            brew = root.path(candidate);
            break;
        }
    }
    if (brew.empty())
        return {
            "Note: brew not found in expected locations after install; skipping ~/.zprofile "
            "shellenv append."};
    const FileAppendWriter writer{fs->homeDirectory() + "/.zprofile", fs, marker};
    const auto done =
        writer.append("eval \"$(" + brew + " shellenv)\"", "Homebrew shellenv", "brew shellenv");
    if (!done)
        return {"Couldn't append brew shellenv to ~/.zprofile: " + done.error().description()};
    if (done->alreadySet)
        return {"brew shellenv already in ~/.zprofile — skipping."};
    return {"Appending brew shellenv to ~/.zprofile (so brew is fully integrated in new shells).",
            "Appended. Backup at " + done->backupPath + "."};
}

Stream<StreamEvent> HomebrewInstaller::install() const {
    return produce([self = *this](const auto& out, CancellableProcess& holder) {
        auto prepared = self.executor.prepare(
            "Enter Mac password to install Homebrew (and Xcode Command Line Tools, if missing).");
        if (!prepared) {
            out.yield(output("Failed to set up privileged executor: " + prepared.error().message));
            out.yield(StreamEvent::completed(-1));
            return;
        }
        Environment environment = overlaid(currentEnvironment(), prepared->additions);
        environment["NONINTERACTIVE"] = "1";
        std::string transcript;
        // The URL is ours and fixed; it sits in the script's own double quotes.
        const auto run = runTool(
            *self.process,
            {.executable = "/bin/bash",
             .arguments = {"-c", "/bin/bash -c \"$(curl -fsSL " + self.installScriptURL + ")\""},
             .environment = environment},
            holder, out, transcript);
        if (run.launchError) {
            out.yield(output("Failed to start Homebrew installer: " + *run.launchError));
            out.yield(StreamEvent::completed(-1));
        } else if (run.canceled) {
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
        prepared->cleanup();
    });
}

// MARK: Version managers

std::string JEnvRunner::registerScript(const std::string& jdkPath, int majorVersion) {
    return "set -e\njenv enable-plugin export || true\njenv add " + text::shellQuoted(jdkPath) +
           " || true\njenv rehash\njenv global " + std::to_string(majorVersion);
}

Stream<StreamEvent> JEnvRunner::registerJDK(const std::string& jdkPath, int majorVersion) const {
    return shell.stream(registerScript(jdkPath, majorVersion));
}

std::vector<std::string> JEnvRunner::missingZshrcLines() const {
    const std::string zshrc = fs->homeDirectory() + "/.zshrc";
    const bool onPath = containsUncommentedLine(*fs, zshrc, ".jenv/bin");
    const bool initialised = containsUncommentedLine(*fs, zshrc, "jenv init");
    std::vector<std::string> lines;
    if (!onPath)
        lines.push_back("export PATH=\"$HOME/.jenv/bin:$PATH\"");
    if (!initialised)
        lines.push_back("eval \"$(jenv init -)\"");
    return lines;
}

std::string MiseRunner::installCommand(const std::string& version) {
    const std::string tool = text::shellQuoted("java@" + version);
    return "mise install " + tool + " && mise use -g " + tool;
}

std::string MiseRunner::useGlobalCommand(const std::string& version) {
    return "mise use -g " + text::shellQuoted("java@" + version);
}

Stream<StreamEvent> MiseRunner::install(const std::string& version) const {
    return shell.stream(installCommand(version));
}

Stream<StreamEvent> MiseRunner::useGlobal(const std::string& version) const {
    return shell.stream(useGlobalCommand(version));
}

std::vector<std::string> MiseRunner::missingZshrcLines() const {
    if (containsUncommentedLine(*fs, fs->homeDirectory() + "/.zshrc", "mise activate"))
        return {};
    return {"eval \"$(mise activate zsh)\""};
}

std::string SDKMANRunner::command(const std::string& arguments) const {
    return "source " + text::shellQuoted(sdkmanRoot + "/bin/sdkman-init.sh") + " && sdk " +
           arguments;
}

std::string SDKMANRunner::installArguments(const std::string& candidate) {
    return "install java " + text::shellQuoted(candidate) + " y";
}

std::string SDKMANRunner::defaultArguments(const std::string& candidate) {
    return "default java " + text::shellQuoted(candidate);
}

Stream<StreamEvent> SDKMANRunner::run(const std::string& arguments) const {
    return shell.stream(command(arguments));
}

}  // namespace kelvano
