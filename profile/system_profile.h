#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mac/macos_version.h"
#include "mac/startup_files.h"
#include "profile/java_probes.h"

namespace kelvano {

// The user's login shell, from SHELL.
struct Shell {
    enum class Kind { zsh, bash, fish, other };
    Kind kind = Kind::other;
    std::string name;  // for `other` only: the program's name, or "unknown" when SHELL is unset

    static Shell zsh() { return {Kind::zsh, {}}; }
    static Shell bash() { return {Kind::bash, {}}; }
    static Shell fish() { return {Kind::fish, {}}; }
    static Shell other(std::string name) { return {Kind::other, std::move(name)}; }
    bool operator==(const Shell&) const = default;

    // "zsh", "bash", "fish", or "other:NAME".
    std::string description() const;
};

// Which AI coding tools are installed.
struct AITooling {
    bool claudeCodeDesktop = false;
    bool cursor = false;
    bool codexDesktop = false;
    bool vsCode = false;
    bool windsurf = false;
    bool kiro = false;
    bool antigravity = false;
    bool zed = false;
    bool replit = false;
    bool warpApp = false;
    bool intellij = false;
    bool claudeCodeCLI = false;
    bool codexCLI = false;
    bool aider = false;
    bool operator==(const AITooling&) const = default;

    // The identifiers of the tools found, in the order telemetry reports them.
    std::vector<std::string> identifiers() const;
    // Every flag with its field name, in field order.
    std::vector<std::pair<const char*, bool>> fields() const;
};

struct Terminals {
    bool iterm = false;
    bool ghostty = false;
    bool warp = false;
    bool hyper = false;
    bool alacritty = false;
    bool kitty = false;
    bool wezterm = false;
    bool operator==(const Terminals&) const = default;

    std::vector<std::string> identifiers() const;
    std::vector<std::pair<const char*, bool>> fields() const;
};

// A snapshot of the Mac: processor, macOS, login shell, Homebrew and version managers, the
// developer tools, Java, and the AI tools and terminals installed.
struct SystemProfile {
    Architecture architecture = Architecture::unknown;
    OperatingSystemVersion macosVersion;
    Shell shell = Shell::other("unknown");
    std::optional<std::string> homebrewPrefix;  // the brew program itself, e.g. …/bin/brew
    std::optional<std::string> sdkmanRoot;
    std::optional<std::string> miseExecutable;
    std::optional<std::string> jenvRoot;
    std::optional<std::string> asdfRoot;
    std::optional<std::string> xcodeCommandLineToolsPath;
    StartupFiles startupFiles;  // where zsh reads .zprofile and .zshrc
    ProbeBundle javaState;
    AITooling aiTooling;
    Terminals terminals;
    bool operator==(const SystemProfile&) const = default;
};

// Whether the profile shows any sign of developer tooling. asdf and Java do not count.
bool hasDeveloperTooling(const SystemProfile& profile);

// "appleSilicon", "intel" or "unknown".
const char* architectureName(Architecture architecture);

// The shell named by a SHELL value: its last path component.
Shell shellFromEnvironment(std::string_view value);

}  // namespace kelvano
