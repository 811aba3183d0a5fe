/*
 * Resolves macOS paths, the home folder, the per-user folders and child environments against a
 * root that is either the machine's own (empty `directory_`) or a simulated Mac's folder. The
 * constructors fix `directory_` and `home_` once, and every later lookup builds on them.
 * `RootedProcessRunner` rewrites each launch's executable through `program` and its environment
 * through `environmentFor`, then hands the launch to the inner runner unchanged otherwise.
 */
#include "host/system_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kelvano {
namespace {

// Keeps a lone "/" so the root stays the root: "/tmp/mac//" becomes "/tmp/mac", and "///" becomes
// "/".
std::string trimmedTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A non-empty HOME wins, then the password entry for the real user id, then "/".
std::string machineHome() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return trimmedTrailingSlashes(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return trimmedTrailingSlashes(entry->pw_dir);
    return "/";
}

// Only an absolute value counts, so an empty or relative variable gives the fallback.
std::string environmentOr(const char* name, std::string fallback) {
    if (const char* value = std::getenv(name); value && *value == '/')
        return value;
    return fallback;
}

// `stat` follows symlinks, so a link to an executable regular file counts, while a directory fails
// `S_ISREG` even with its execute bit set.
bool isExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

SystemRoot::SystemRoot() : home_(machineHome()) {}

SystemRoot::SystemRoot(std::string directory) {
    directory = trimmedTrailingSlashes(std::move(directory));
    // A directory that trims to "/" is the machine root: `directory_` stays empty, so
    // `isMachineRoot` holds.
    if (directory == "/") {
        home_ = machineHome();
        return;
    }
    directory_ = std::move(directory);
    home_ = directory_ + "/Users/" + userName();
}

SystemRoot SystemRoot::machineFor(std::string home) {
    // The default constructor reads the environment's home first, and that value is then replaced;
    // `directory_` stays empty.
    SystemRoot root;
    root.home_ = trimmedTrailingSlashes(std::move(home));
    root.homeGiven_ = true;
    return root;
}

std::string SystemRoot::userName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name)
        return entry->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return "user";
}

std::string SystemRoot::path(std::string_view macPath) const {
    // With the machine root the path comes back as given; root "/tmp/mac" with "/bin/zsh" gives
    // "/tmp/mac/bin/zsh".
    return directory_ + std::string(macPath);
}

std::string SystemRoot::homePath(std::string_view relative) const {
    // Avoids "//relative" when the home is "/".
    if (home_ == "/")
        return "/" + std::string(relative);
    return home_ + "/" + std::string(relative);
}

std::string SystemRoot::program(std::string_view macPath) const {
    if (isMachineRoot())
        return std::string(macPath);
    std::string rooted = path(macPath);
    // The machine's own path serves when the root's copy is missing or not executable.
    return isExecutableFile(rooted) ? rooted : std::string(macPath);
}

Environment SystemRoot::environmentFor(Environment base) const {
    if (isMachineRoot())
        return base;
    base["HOME"] = home_;
    // zsh reads its start-up files from ZDOTDIR when it is set, and mise, SDKMAN and others keep
    // their files where these say; the simulated home must win over this machine's user.
    for (const char* variable : {"ZDOTDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "MISE_DATA_DIR", "SDKMAN_DIR"})
        base.erase(variable);
    // Root "/tmp/mac" with PATH "/x" gives
    // "/tmp/mac/usr/bin:/tmp/mac/bin:/tmp/mac/usr/sbin:/tmp/mac/sbin:/x", so the root's programs
    // shadow the machine's.
    std::string searchPath;
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        searchPath += path(folder) + ":";
    const auto existing = base.find("PATH");
    searchPath += existing != base.end() ? existing->second : "/usr/bin:/bin:/usr/sbin:/sbin";
    base["PATH"] = searchPath;
    return base;
}

std::string SystemRoot::applicationSupportDirectory() const {
#ifdef __APPLE__
    return homePath("Library/Application Support");
#else
    if (!isMachineRoot())
        return homePath("Library/Application Support");
    // A home given for a user: the environment is root's and says nothing of theirs.
    if (homeGiven_)
        return homePath(".local/share");
    return environmentOr("XDG_DATA_HOME", homePath(".local/share"));
#endif
}

std::string SystemRoot::cachesDirectory() const {
#ifdef __APPLE__
    return homePath("Library/Caches");
#else
    if (!isMachineRoot())
        return homePath("Library/Caches");
    if (homeGiven_)
        return homePath(".cache");
    return environmentOr("XDG_CACHE_HOME", homePath(".cache"));
#endif
}

std::string SystemRoot::preferencesDirectory() const {
#ifdef __APPLE__
    return homePath("Library/Preferences");
#else
    if (!isMachineRoot())
        return homePath("Library/Preferences");
    if (homeGiven_)
        return homePath(".config");
    return environmentOr("XDG_CONFIG_HOME", homePath(".config"));
#endif
}

ProcessLaunch RootedProcessRunner::rooted(const ProcessLaunch& launch) const {
    ProcessLaunch copy = launch;
    copy.executable = root_.program(launch.executable);
    // A launch with no environment of its own starts from the current one, so HOME and PATH are
    // still set for it.
    copy.environment = root_.environmentFor(launch.environment.value_or(currentEnvironment()));
    return copy;
}

Result<ProcessResult> RootedProcessRunner::run(const ProcessLaunch& launch) {
    return inner_->run(rooted(launch));
}

Stream<ProcessStreamEvent> RootedProcessRunner::stream(const ProcessLaunch& launch) {
    return inner_->stream(rooted(launch));
}

}  // namespace kelvano
