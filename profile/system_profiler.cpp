#include "profile/system_profiler.h"

#include <cstdlib>

#include "host/run_as.h"
#include "host/tasks.h"
#include "host/text.h"
#include "mac/homebrew.h"

namespace kelvano {
namespace {

// `/usr/bin/which NAME` in the application's own environment: the path it prints, if any.
std::optional<std::string> which(ProcessRunning& process, const std::string& name,
                                 std::chrono::milliseconds timeLimit) {
    return probeOutput(process, {.executable = "/usr/bin/which", .arguments = {name}}, timeLimit);
}

std::optional<std::string> firstExecutable(const FileSystemOperating& fs,
                                           std::initializer_list<std::string> paths) {
    for (const auto& path : paths) {
        if (fs.isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> folderIfPresent(const FileSystemOperating& fs, std::string path) {
    if (fs.isDirectory(path))
        return path;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> miseInKnownPlace(const FileSystemOperating& fs, const SystemRoot& root) {
    return firstExecutable(fs,
                           {root.path("/opt/homebrew/bin/mise"), root.path("/usr/local/bin/mise"),
                            root.homePath(".local/bin/mise")});
}

bool appInstalled(const FileSystemOperating& fs, const SystemRoot& root, std::string_view name) {
    return fs.isDirectory(root.path("/Applications/") + std::string(name)) ||
           fs.isDirectory(root.homePath("Applications/") + std::string(name));
}

std::optional<std::string> XcodeCLTProbe::path() const {
    return probeOutput(*shell.process, {.executable = "/usr/bin/xcode-select", .arguments = {"-p"}},
                       timeLimit);
}

SystemProfile SystemProfiler::profile() const {
    return askAlone(shell, [this](LoginShellRound& round) {
        return ask(round, StartupFilesProbe{shell, fs, root.home(), timeLimit}.ask(round));
    });
}

AfterRound<SystemProfile> SystemProfiler::ask(LoginShellRound& round,
                                              AfterRound<StartupFiles> startupFiles) const {
    return [profiler = *this, java = Probes{shell, fs, root, timeLimit}.ask(round),
            startupFiles = std::move(startupFiles)] { return profiler.gather(java, startupFiles); };
}

SystemProfile SystemProfiler::gather(const AfterRound<ProbeBundle>& java,
                                     const AfterRound<StartupFiles>& startupFiles) const {
    ProcessRunning& process = *shell.process;
    auto [architecture, commandLineTools, javaState, files, claude, codex, aider, mise] = parallel(
        shell.stop,
        [&](std::stop_token) {
            const auto result =
                runProbe(process, {.executable = "/usr/bin/uname", .arguments = {"-m"}}, timeLimit);
            return result ? architectureFromUname(result->stdout) : Architecture::unknown;
        },
        [&](std::stop_token) {
            return XcodeCLTProbe{shell, timeLimit}.path();
        },
        [&](std::stop_token) { return java(); }, [&](std::stop_token) { return startupFiles(); },
        [&](std::stop_token) { return which(process, "claude", timeLimit).has_value(); },
        [&](std::stop_token) { return which(process, "codex", timeLimit).has_value(); },
        [&](std::stop_token) { return which(process, "aider", timeLimit).has_value(); },
        [&](std::stop_token) -> std::optional<std::string> {
            if (auto known = miseInKnownPlace(*fs, root))
                return known;
            if (auto found = which(process, "mise", timeLimit);
                found && fs->isExecutableFile(*found))
                return found;
            return std::nullopt;
        });

    SystemProfile profile;
    profile.macosVersion = readSystemVersion(*fs, root);
    // Run as root for a user, the environment is root's: the shell is the user's login shell.
    const UserIdentity* user = runAs::actingFor();
    const char* shellVariable =
        user && !user->shell.empty() ? user->shell.c_str() : std::getenv("SHELL");
    profile.shell = shellFromEnvironment(shellVariable ? shellVariable : "");
    profile.homebrewPrefix = HomebrewLocator{*fs, root}.brew();
    if (const auto init = root.homePath(".sdkman/bin/sdkman-init.sh");
        fs->exists(init) && !fs->isDirectory(init))
        profile.sdkmanRoot = root.homePath(".sdkman");
    profile.miseExecutable = std::move(mise);
    profile.jenvRoot = folderIfPresent(*fs, root.homePath(".jenv"));
    profile.asdfRoot = folderIfPresent(*fs, root.homePath(".asdf"));

    const auto app = [&](std::string_view name) { return appInstalled(*fs, root, name); };
    auto& tools = profile.aiTooling;
    tools.claudeCodeDesktop = app("Claude.app");
    tools.cursor = app("Cursor.app");
    tools.codexDesktop = app("Codex.app");
    tools.vsCode = app("Visual Studio Code.app");
    tools.windsurf = app("Windsurf.app");
    tools.kiro = app("Kiro.app");
    tools.antigravity = app("Antigravity.app");
    tools.zed = app("Zed.app");
    tools.replit = app("Replit.app");
    tools.warpApp = app("Warp.app");
    tools.intellij = app("IntelliJ IDEA.app") || app("IntelliJ IDEA CE.app");
    auto& terminals = profile.terminals;
    terminals.iterm = app("iTerm.app");
    terminals.ghostty = app("Ghostty.app");
    terminals.warp = app("Warp.app");
    terminals.hyper = app("Hyper.app");
    terminals.alacritty = app("Alacritty.app");
    terminals.kitty = app("kitty.app");
    terminals.wezterm = app("WezTerm.app");

    profile.architecture = architecture;
    profile.xcodeCommandLineToolsPath = std::move(commandLineTools);
    profile.javaState = std::move(javaState);
    profile.startupFiles = std::move(files);
    tools.claudeCodeCLI = claude;
    tools.codexCLI = codex;
    tools.aider = aider;
    return profile;
}

}  // namespace kelvano
