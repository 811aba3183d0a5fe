#include "java/java_remediation.h"

#include <charconv>

#include "host/text.h"

namespace kelvano {
namespace {

using Kind = Remediation::Kind;

// Reads a whole number with an optional sign and nothing else.
std::optional<int> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::string Remediation::id() const {
    const std::string major = std::to_string(major_);
    switch (kind_) {
        case Kind::installTemurinViaBrew:
        case Kind::installWarpViaBrew:
            return "brew:" + text_;
        case Kind::installViaSDKMAN:
            return "sdkman:" + text_;
        case Kind::installViaMise:
            return "mise:" + text_;
        case Kind::installViaPKG:
            return "pkg:" + major;
        case Kind::installViaPKGThenJEnv:
            return "pkg-jenv:" + major;
        case Kind::writeJavaHomeToZprofile:
            return "zprofile:" + text_;
        case Kind::setJavaHomeViaSDKMAN:
            return "sdkman-home:" + text_;
        case Kind::setJavaHomeViaMise:
            return "mise-home:" + text_;
        case Kind::setJavaHomeViaJenv:
            return "jenv-home:" + major + ":" + text_;
        case Kind::keepCurrentLegacyJava:
            return "keep-legacy:" + text_;
        case Kind::installHomebrewThenTemurin:
            return "homebrew+brew:" + text_;
        case Kind::installHomebrewThenWarp:
            return "homebrew+warp:" + text_;
        case Kind::installHomebrew:
            return "homebrew";
    }
    return {};
}

std::optional<Remediation> Remediation::fromID(std::string_view id) {
    const auto colon = id.find(':');
    const std::string_view prefix = id.substr(0, colon);
    const std::string value(colon == std::string_view::npos ? "" : id.substr(colon + 1));
    const auto major = [](std::string_view text) -> std::optional<int> {
        const auto number = text::wholeNumber(text);
        return number && *number >= 8 && *number < 1000 ? number : std::nullopt;
    };
    const bool path = text::startsWith(value, "/");
    if (id == "homebrew")
        return installHomebrew();
    if (value.empty())
        return std::nullopt;
    if (prefix == "brew")
        return text::startsWith(value, "temurin") ? installTemurinViaBrew(value)
                                                  : installWarpViaBrew(value);
    if (prefix == "sdkman")
        return installViaSDKMAN(value);
    if (prefix == "mise")
        return installViaMise(value);
    if (prefix == "pkg" && major(value))
        return installViaPKG(*major(value));
    if (prefix == "pkg-jenv" && major(value))
        return installViaPKGThenJEnv(*major(value));
    if (prefix == "zprofile" && path)
        return writeJavaHomeToZprofile(value);
    if (prefix == "sdkman-home")
        return setJavaHomeViaSDKMAN(value);
    if (prefix == "mise-home")
        return setJavaHomeViaMise(value);
    if (prefix == "keep-legacy" && path)
        return keepCurrentLegacyJava(value);
    if (prefix == "homebrew+brew")
        return installHomebrewThenTemurin(value);
    if (prefix == "homebrew+warp")
        return installHomebrewThenWarp(value);
    if (prefix == "jenv-home") {
        const auto second = value.find(':');
        if (second == std::string::npos)
            return std::nullopt;
        const auto jenvMajor = major(std::string_view(value).substr(0, second));
        const std::string jdk = value.substr(second + 1);
        if (jenvMajor && text::startsWith(jdk, "/"))
            return setJavaHomeViaJenv(jdk, *jenvMajor);
    }
    return std::nullopt;
}

std::string Remediation::telemetryMethod() const {
    switch (kind_) {
        case Kind::installTemurinViaBrew:
        case Kind::installWarpViaBrew:
            return "brew";
        case Kind::installHomebrew:
            return "homebrew";
        case Kind::installHomebrewThenTemurin:
        case Kind::installHomebrewThenWarp:
            return "homebrew+brew";
        case Kind::installViaMise:
        case Kind::setJavaHomeViaMise:
            return "mise";
        case Kind::installViaSDKMAN:
        case Kind::setJavaHomeViaSDKMAN:
            return "sdkman";
        case Kind::setJavaHomeViaJenv:
            return "jenv";
        case Kind::installViaPKGThenJEnv:
            return "pkg+jenv";
        case Kind::installViaPKG:
            return "pkg";
        case Kind::writeJavaHomeToZprofile:
            return "zprofile_write";
        case Kind::keepCurrentLegacyJava:
            return "zprofile_write_legacy";
    }
    return {};
}

bool Remediation::setsJavaHome() const {
    return kind_ == Kind::writeJavaHomeToZprofile || kind_ == Kind::setJavaHomeViaSDKMAN ||
           kind_ == Kind::setJavaHomeViaMise || kind_ == Kind::setJavaHomeViaJenv ||
           kind_ == Kind::keepCurrentLegacyJava;
}

std::string Remediation::label() const {
    switch (kind_) {
        case Kind::installTemurinViaBrew:
            return "Install Temurin via Homebrew (recommended)";
        case Kind::installViaSDKMAN:
            return "Install Temurin via SDKMAN (recommended)";
        case Kind::installViaMise:
            return "Install Temurin via Mise (recommended)";
        case Kind::installViaPKG:
            return "Install Temurin (recommended)";
        case Kind::installViaPKGThenJEnv:
            return "Install Temurin and register with jEnv (recommended)";
        case Kind::writeJavaHomeToZprofile:
            return "Set JAVA_HOME in ~/.zprofile (recommended)";
        case Kind::setJavaHomeViaSDKMAN:
            return "Set JAVA_HOME via SDKMAN (recommended)";
        case Kind::setJavaHomeViaMise:
            return "Set JAVA_HOME via Mise (recommended)";
        case Kind::setJavaHomeViaJenv:
            return "Set JAVA_HOME via jEnv (recommended)";
        case Kind::keepCurrentLegacyJava:
            return "Keep my current Java (set JAVA_HOME)";
        case Kind::installHomebrewThenTemurin:
            return "Install Homebrew + Java (recommended for developers)";
        case Kind::installWarpViaBrew:
        case Kind::installHomebrewThenWarp:
            return "Install Warp (recommended)";
        case Kind::installHomebrew:
            return "Install Homebrew (recommended)";
    }
    return {};
}

std::string Remediation::description() const {
    switch (kind_) {
        case Kind::installTemurinViaBrew:
            return "Easiest path — one command, handles updates and uninstalls cleanly. Native "
                   "Apple Silicon builds.";
        case Kind::installViaSDKMAN:
            return "We detected SDKMAN. We'll run `sdk install java " + text_ +
                   "` and set it as your default Java.";
        case Kind::installViaMise:
            return "We detected Mise. We'll run `mise install java@" + text_ +
                   "` and set it as your global Java.";
        case Kind::installViaPKG:
            return "No Homebrew or other developer tooling detected. We'll download the Temurin "
                   "installer directly "
                   "from Adoptium and run it for you.";
        case Kind::installViaPKGThenJEnv:
            return "We detected jEnv. We'll install Temurin from Adoptium, then register it with "
                   "jEnv (`jenv add` + "
                   "`jenv global`).";
        case Kind::writeJavaHomeToZprofile:
            return "We'll append two `export` lines to your `~/.zprofile`, after showing you a "
                   "diff and backing up "
                   "the existing file to `~/.zprofile.bak`.";
        case Kind::setJavaHomeViaSDKMAN:
            return "Sets your default Java via `sdk default java <X>-tem` so JAVA_HOME points to "
                   "the right Java "
                   "installation in every new shell.";
        case Kind::setJavaHomeViaMise:
            return "Runs `mise use -g java@<version>` and ensures Mise's activate hook is in your "
                   "`~/.zshrc` so "
                   "JAVA_HOME gets set.";
        case Kind::setJavaHomeViaJenv:
            return "Enables jEnv's export plugin and ensures your `~/.zshrc` sources jEnv so "
                   "JAVA_HOME gets set in "
                   "every new shell.";
        case Kind::keepCurrentLegacyJava:
            return "We'll point JAVA_HOME at your existing Java by appending two `export` lines to "
                   "`~/.zprofile`, "
                   "after showing you a diff and backing up the existing file. Note: software "
                   "requiring a newer "
                   "Java will still not run.";
        case Kind::installHomebrewThenTemurin:
            return "Easiest long-term — Homebrew manages updates and uninstalls cleanly. We'll "
                   "install Homebrew "
                   "first (which also installs Xcode Command Line Tools), then Temurin via "
                   "Homebrew.";
        case Kind::installWarpViaBrew:
            return "We'll install Warp via Homebrew — one command, native Apple Silicon build.";
        case Kind::installHomebrewThenWarp:
            return "No Homebrew detected. We'll install Homebrew first (macOS will ask for your "
                   "password), then "
                   "install Warp via Homebrew.";
        case Kind::installHomebrew:
            return "We'll run the official Homebrew install script. macOS will prompt you for your "
                   "password. "
                   "Homebrew will also install Xcode Command Line Tools as part of its setup if "
                   "they aren't "
                   "already installed.";
    }
    return {};
}

std::string Remediation::progressTitle() const {
    const std::string major = std::to_string(major_);
    switch (kind_) {
        case Kind::installTemurinViaBrew:
            return "Installing Temurin via Homebrew";
        case Kind::installViaSDKMAN:
            return "Installing Temurin via SDKMAN";
        case Kind::installViaMise:
            return "Installing Temurin via Mise";
        case Kind::installViaPKG:
            return "Installing Temurin " + major + " (direct PKG)";
        case Kind::installViaPKGThenJEnv:
            return "Installing Temurin " + major + " and registering with jEnv";
        case Kind::writeJavaHomeToZprofile:
            return "Set JAVA_HOME";
        case Kind::setJavaHomeViaSDKMAN:
            return "Setting JAVA_HOME via SDKMAN";
        case Kind::setJavaHomeViaMise:
            return "Setting JAVA_HOME via Mise";
        case Kind::setJavaHomeViaJenv:
            return "Setting JAVA_HOME via jEnv";
        case Kind::keepCurrentLegacyJava:
            return "Set JAVA_HOME to current Java";
        case Kind::installHomebrewThenTemurin:
            return "Installing Homebrew + Temurin";
        case Kind::installWarpViaBrew:
            return "Installing Warp via Homebrew";
        case Kind::installHomebrewThenWarp:
            return "Installing Homebrew + Warp";
        case Kind::installHomebrew:
            return "Installing Homebrew";
    }
    return {};
}

std::string Remediation::progressExplainer() const {
    switch (kind_) {
        case Kind::installTemurinViaBrew:
            return "macOS will ask for your password so brew can install Temurin to "
                   "/Library/Java/JavaVirtualMachines/.";
        case Kind::installViaSDKMAN:
            return "Running `sdk install java <X>-tem` via your login zsh.";
        case Kind::installViaMise:
            return "Running `mise install java@temurin-<X>` and `mise use -g`.";
        case Kind::installViaPKG:
            return "We'll download the Temurin installer from Adoptium, verify its checksum, and "
                   "ask macOS for "
                   "permission to install.";
        case Kind::installViaPKGThenJEnv:
            return "PKG install first, then `jenv add` and `jenv global`. macOS will ask for your "
                   "password for the "
                   "installer step.";
        case Kind::writeJavaHomeToZprofile:
        case Kind::keepCurrentLegacyJava:
            return "";
        case Kind::setJavaHomeViaSDKMAN:
            return "Running `sdk default java <X>-tem`.";
        case Kind::setJavaHomeViaMise:
            return "Running `mise use -g java@temurin-<X>` and ensuring `~/.zshrc` activates Mise.";
        case Kind::setJavaHomeViaJenv:
            return "Enabling jEnv's export plugin and registering your Java installation.";
        case Kind::installHomebrewThenTemurin:
            return "Two phases: install Homebrew first (with Xcode Command Line Tools as a "
                   "side-effect if needed), "
                   "then install Temurin via Homebrew.";
        case Kind::installWarpViaBrew:
            return "Homebrew will install Warp to /Applications/.";
        case Kind::installHomebrewThenWarp:
            return "Two phases: install Homebrew first (macOS will ask for your password), then "
                   "install Warp via "
                   "Homebrew.";
        case Kind::installHomebrew:
            return "Running the official Homebrew install script. macOS will ask for your "
                   "password; if Xcode "
                   "Command Line Tools aren't installed, a separate Apple dialog will appear "
                   "during install.";
    }
    return {};
}

std::string Remediation::successMessage() const {
    switch (kind_) {
        case Kind::installTemurinViaBrew:
        case Kind::installViaPKG:
        case Kind::installViaPKGThenJEnv:
            return "Temurin installed.";
        case Kind::installViaSDKMAN:
            return "Installed Temurin via SDKMAN.";
        case Kind::installViaMise:
            return "Installed Temurin via Mise.";
        case Kind::writeJavaHomeToZprofile:
            return "JAVA_HOME set in ~/.zprofile.";
        case Kind::setJavaHomeViaSDKMAN:
            return "Set the SDKMAN default Java.";
        case Kind::setJavaHomeViaMise:
            return "Configured Mise to set JAVA_HOME.";
        case Kind::setJavaHomeViaJenv:
            return "Configured jEnv to set JAVA_HOME.";
        case Kind::keepCurrentLegacyJava:
            return "JAVA_HOME set to your current Java in ~/.zprofile.";
        case Kind::installHomebrewThenTemurin:
            return "Homebrew + Temurin installed.";
        case Kind::installWarpViaBrew:
            return "Warp installed.";
        case Kind::installHomebrewThenWarp:
            return "Homebrew + Warp installed.";
        case Kind::installHomebrew:
            return "Homebrew installed.";
    }
    return {};
}

Remediation Remediation::installChoice(int major, const SystemProfile& profile) {
    const std::string version = std::to_string(major);
    if (profile.homebrewPrefix)
        return installTemurinViaBrew("temurin@" + version);
    if (profile.sdkmanRoot)
        return installViaSDKMAN(version + "-tem");
    if (profile.miseExecutable)
        return installViaMise("temurin-" + version);
    if (profile.jenvRoot)
        return installViaPKGThenJEnv(major);
    if (hasDeveloperTooling(profile))
        return installHomebrewThenTemurin("temurin@" + version);
    return installViaPKG(major);
}

Remediation Remediation::javaHomeChoice(const JDKInfo& jdk, const SystemProfile& profile) {
    if (profile.sdkmanRoot)
        return setJavaHomeViaSDKMAN(jdk.version + "-tem");
    if (profile.miseExecutable)
        return setJavaHomeViaMise("temurin-" + jdk.version);
    if (profile.jenvRoot)
        return setJavaHomeViaJenv(jdk.path, jenvMajor(jdk.version));
    return writeJavaHomeToZprofile(jdk.path);
}

int Remediation::jenvMajor(const std::string& version) {
    std::string_view rest = version;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty()) {
            if (const auto first = wholeNumber(piece))
                return *first;
            break;
        }
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return wholeNumber(version).value_or(25);
}

std::string javaMajorLabel(int major) {
    return "Java " + std::to_string(major) + (major == 25 ? " (recommended)" : "");
}

std::string javaMajorExplanation(int major) {
    switch (major) {
        case 25:
            return "Current LTS (long-term support). Recommended for most users.";
        case 21:
            return "Previous LTS, good until 2031. Used in some workplaces and university courses.";
        case 17:
            return "Older LTS, good until 2029. Used in some workplaces and university courses.";
        default:
            return "";
    }
}

}  // namespace kelvano
