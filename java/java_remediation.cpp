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

// Every plan, one row each. Texts may hold "{value}" (the cask, candidate, version or JDK path
// the plan carries) and "{major}".
struct Plan {
    Kind kind;
    const char* id;
    const char* telemetryMethod;
    bool setsJavaHome;
    bool editsZprofile;
    bool skipsVerification;
    std::vector<JavaPhase> phases;
    const char* installed;  // what the journal says it installed; none: it installs nothing
    const char* label;
    const char* description;
    const char* progressTitle;
    const char* progressExplainer;
    const char* successMessage;
};

using Phase = JavaPhase;

const std::vector<Plan>& plans() {
    static const std::vector<Plan> table = {
        {Kind::installTemurinViaBrew,
         "brew:{value}",
         "brew",
         false,
         false,
         false,
         {Phase::brewTemurin},
         "{value}",
         "Install Temurin via Homebrew (recommended)",
         "Easiest path — one command, handles updates and uninstalls cleanly. Native Apple "
         "Silicon builds.",
         "Installing Temurin via Homebrew",
         "macOS will ask for your password so brew can install Temurin to "
         "/Library/Java/JavaVirtualMachines/.",
         "Temurin installed."},
        {Kind::installViaSDKMAN,
         "sdkman:{value}",
         "sdkman",
         false,
         false,
         false,
         {Phase::sdkmanInstall},
         "{value}",
         "Install Temurin via SDKMAN (recommended)",
         "We detected SDKMAN. We'll run `sdk install java {value}` and set it as your default "
         "Java.",
         "Installing Temurin via SDKMAN",
         "Running `sdk install java <X>-tem` via your login zsh.",
         "Installed Temurin via SDKMAN."},
        {Kind::installViaMise,
         "mise:{value}",
         "mise",
         false,
         false,
         false,
         {Phase::miseInstall},
         "{value}",
         "Install Temurin via Mise (recommended)",
         "We detected Mise. We'll run `mise install java@{value}` and set it as your global Java.",
         "Installing Temurin via Mise",
         "Running `mise install java@temurin-<X>` and `mise use -g`.",
         "Installed Temurin via Mise."},
        {Kind::installViaPKG,
         "pkg:{major}",
         "pkg",
         false,
         false,
         false,
         {Phase::packageInstall},
         "Temurin {major}",
         "Install Temurin (recommended)",
         "No Homebrew or other developer tooling detected. We'll download the Temurin installer "
         "directly from Adoptium and run it for you.",
         "Installing Temurin {major} (direct PKG)",
         "We'll download the Temurin installer from Adoptium, verify its checksum, and ask macOS "
         "for permission to install.",
         "Temurin installed."},
        {Kind::installViaPKGThenJEnv,
         "pkg-jenv:{major}",
         "pkg+jenv",
         false,
         false,
         false,
         {Phase::packageInstall, Phase::jenvRegisterInstalled},
         "Temurin {major}",
         "Install Temurin and register with jEnv (recommended)",
         "We detected jEnv. We'll install Temurin from Adoptium, then register it with jEnv "
         "(`jenv add` + `jenv global`).",
         "Installing Temurin {major} and registering with jEnv",
         "PKG install first, then `jenv add` and `jenv global`. macOS will ask for your password "
         "for the installer step.",
         "Temurin installed."},
        {Kind::writeJavaHomeToZprofile,
         "zprofile:{value}",
         "zprofile_write",
         true,
         true,
         false,
         {},
         nullptr,
         "Set JAVA_HOME in ~/.zprofile (recommended)",
         "We'll append two `export` lines to your `~/.zprofile`, after showing you a diff and "
         "backing up the existing file to `~/.zprofile.bak`.",
         "Set JAVA_HOME",
         "",
         "JAVA_HOME set in ~/.zprofile."},
        {Kind::setJavaHomeViaSDKMAN,
         "sdkman-home:{value}",
         "sdkman",
         true,
         false,
         false,
         {Phase::sdkmanDefault},
         nullptr,
         "Set JAVA_HOME via SDKMAN (recommended)",
         "Sets your default Java via `sdk default java <X>-tem` so JAVA_HOME points to the right "
         "Java installation in every new shell.",
         "Setting JAVA_HOME via SDKMAN",
         "Running `sdk default java <X>-tem`.",
         "Set the SDKMAN default Java."},
        {Kind::setJavaHomeViaMise,
         "mise-home:{value}",
         "mise",
         true,
         false,
         false,
         {Phase::miseUseGlobal},
         nullptr,
         "Set JAVA_HOME via Mise (recommended)",
         "Runs `mise use -g java@<version>` and ensures Mise's activate hook is in your "
         "`~/.zshrc` so JAVA_HOME gets set.",
         "Setting JAVA_HOME via Mise",
         "Running `mise use -g java@temurin-<X>` and ensuring `~/.zshrc` activates Mise.",
         "Configured Mise to set JAVA_HOME."},
        {Kind::setJavaHomeViaJenv,
         "jenv-home:{major}:{value}",
         "jenv",
         true,
         false,
         false,
         {Phase::jenvRegister},
         nullptr,
         "Set JAVA_HOME via jEnv (recommended)",
         "Enables jEnv's export plugin and ensures your `~/.zshrc` sources jEnv so JAVA_HOME gets "
         "set in every new shell.",
         "Setting JAVA_HOME via jEnv",
         "Enabling jEnv's export plugin and registering your Java installation.",
         "Configured jEnv to set JAVA_HOME."},
        {Kind::keepCurrentLegacyJava,
         "keep-legacy:{value}",
         "zprofile_write_legacy",
         true,
         true,
         false,
         {},
         nullptr,
         "Keep my current Java (set JAVA_HOME)",
         "We'll point JAVA_HOME at your existing Java by appending two `export` lines to "
         "`~/.zprofile`, after showing you a diff and backing up the existing file. Note: "
         "software requiring a newer Java will still not run.",
         "Set JAVA_HOME to current Java",
         "",
         "JAVA_HOME set to your current Java in ~/.zprofile."},
        {Kind::installHomebrewThenTemurin,
         "homebrew+brew:{value}",
         "homebrew+brew",
         false,
         false,
         false,
         {Phase::installHomebrew, Phase::brewTemurin},
         "Homebrew and {value}",
         "Install Homebrew + Java (recommended for developers)",
         "Easiest long-term — Homebrew manages updates and uninstalls cleanly. We'll install "
         "Homebrew first (which also installs Xcode Command Line Tools), then Temurin via "
         "Homebrew.",
         "Installing Homebrew + Temurin",
         "Two phases: install Homebrew first (with Xcode Command Line Tools as a side-effect if "
         "needed), then install Temurin via Homebrew.",
         "Homebrew + Temurin installed."},
        {Kind::installWarpViaBrew,
         "brew:{value}",
         "brew",
         false,
         false,
         true,
         {Phase::brewCask},
         "{value}",
         "Install Warp (recommended)",
         "We'll install Warp via Homebrew — one command, native Apple Silicon build.",
         "Installing Warp via Homebrew",
         "Homebrew will install Warp to /Applications/.",
         "Warp installed."},
        {Kind::installHomebrewThenWarp,
         "homebrew+warp:{value}",
         "homebrew+brew",
         false,
         false,
         true,
         {Phase::installHomebrew, Phase::brewCask},
         "Homebrew and {value}",
         "Install Warp (recommended)",
         "No Homebrew detected. We'll install Homebrew first (macOS will ask for your password), "
         "then install Warp via Homebrew.",
         "Installing Homebrew + Warp",
         "Two phases: install Homebrew first (macOS will ask for your password), then install "
         "Warp via Homebrew.",
         "Homebrew + Warp installed."},
        {Kind::installHomebrew,
         "homebrew",
         "homebrew",
         false,
         false,
         true,
         {Phase::installHomebrew},
         "Homebrew",
         "Install Homebrew (recommended)",
         "We'll run the official Homebrew install script. macOS will prompt you for your "
         "password. Homebrew will also install Xcode Command Line Tools as part of its setup if "
         "they aren't already installed.",
         "Installing Homebrew",
         "Running the official Homebrew install script. macOS will ask for your password; if "
         "Xcode Command Line Tools aren't installed, a separate Apple dialog will appear during "
         "install.",
         "Homebrew installed."},
    };
    return table;
}

const Plan& planOf(Kind kind) {
    for (const auto& plan : plans()) {
        if (plan.kind == kind)
            return plan;
    }
    return plans().front();  // every kind has a row
}

}  // namespace

std::string Remediation::fill(const char* pattern) const {
    return text::replacingAll(text::replacingAll(pattern, "{major}", std::to_string(major_)),
                              "{value}", text_);
}

std::string Remediation::id() const {
    return fill(planOf(kind_).id);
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
    return planOf(kind_).telemetryMethod;
}

bool Remediation::setsJavaHome() const {
    return planOf(kind_).setsJavaHome;
}

bool Remediation::editsZprofile() const {
    return planOf(kind_).editsZprofile;
}

bool Remediation::skipsVerification() const {
    return planOf(kind_).skipsVerification;
}

const std::vector<JavaPhase>& Remediation::phases() const {
    return planOf(kind_).phases;
}

std::optional<std::string> Remediation::installedName() const {
    if (const char* installed = planOf(kind_).installed)
        return fill(installed);
    return std::nullopt;
}

std::string Remediation::label() const {
    return fill(planOf(kind_).label);
}

std::string Remediation::description() const {
    return fill(planOf(kind_).description);
}

std::string Remediation::progressTitle() const {
    return fill(planOf(kind_).progressTitle);
}

std::string Remediation::progressExplainer() const {
    return fill(planOf(kind_).progressExplainer);
}

std::string Remediation::successMessage() const {
    return fill(planOf(kind_).successMessage);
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

namespace {

// The manager's own fix for a JDK it installed, by the name it knows the JDK by.
std::optional<Remediation> managerJavaHome(const JDKInfo& jdk) {
    if (jdk.managerVersion.empty())
        return std::nullopt;
    switch (jdk.manager) {
        case JDKManager::mise:
            return Remediation::setJavaHomeViaMise(jdk.managerVersion);
        case JDKManager::sdkman:
            return Remediation::setJavaHomeViaSDKMAN(jdk.managerVersion);
        case JDKManager::none:
            break;
    }
    return std::nullopt;
}

}  // namespace

Remediation Remediation::javaHomeChoice(const JDKInfo& jdk, const SystemProfile& profile) {
    if (auto managed = managerJavaHome(jdk))
        return std::move(*managed);
    if (profile.sdkmanRoot)
        return setJavaHomeViaSDKMAN(jdk.version + "-tem");
    if (profile.miseExecutable)
        return setJavaHomeViaMise("temurin-" + jdk.version);
    if (profile.jenvRoot)
        return setJavaHomeViaJenv(jdk.path, jenvMajor(jdk.version));
    return writeJavaHomeToZprofile(jdk.path);
}

Remediation Remediation::keepLegacyChoice(const JDKInfo& jdk) {
    if (auto managed = managerJavaHome(jdk))
        return std::move(*managed);
    return keepCurrentLegacyJava(jdk.path);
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
