#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/java_probes.h"
#include "profile/system_profile.h"

namespace kelvano {

// What a Java plan runs, in order.
enum class JavaPhase {
    installHomebrew,        // the official install script
    brewTemurin,            // the Temurin cask, with the password dialog
    brewCask,               // any other cask (Warp)
    sdkmanInstall,          // sdk install java CANDIDATE y
    sdkmanDefault,          // sdk default java CANDIDATE
    miseInstall,            // mise install java@V && mise use -g java@V
    miseUseGlobal,          // mise use -g java@V
    packageInstall,         // Adoptium's package, checked, through /usr/sbin/installer
    jenvRegisterInstalled,  // the JDK the package put in place, registered with jEnv
    jenvRegister,           // the JDK the plan names, registered with jEnv
};

// A planned Java fix: what to run, with everything its executor needs, and every text the
// screens show about it. Chosen from the verdict and from the tools already on the Mac.
class Remediation {
public:
    enum class Kind {
        installTemurinViaBrew,
        installViaSDKMAN,
        installViaMise,
        installViaPKG,
        installViaPKGThenJEnv,
        writeJavaHomeToZprofile,
        setJavaHomeViaSDKMAN,
        setJavaHomeViaMise,
        setJavaHomeViaJenv,
        keepCurrentLegacyJava,
        installHomebrewThenTemurin,
        installWarpViaBrew,
        installHomebrewThenWarp,
        installHomebrew,
    };

    static Remediation installTemurinViaBrew(std::string cask) {
        return {Kind::installTemurinViaBrew, std::move(cask)};
    }
    static Remediation installViaSDKMAN(std::string candidate) {
        return {Kind::installViaSDKMAN, std::move(candidate)};
    }
    static Remediation installViaMise(std::string version) {
        return {Kind::installViaMise, std::move(version)};
    }
    static Remediation installViaPKG(int major) { return {Kind::installViaPKG, {}, major}; }
    static Remediation installViaPKGThenJEnv(int major) {
        return {Kind::installViaPKGThenJEnv, {}, major};
    }
    static Remediation writeJavaHomeToZprofile(std::string jdkPath) {
        return {Kind::writeJavaHomeToZprofile, std::move(jdkPath)};
    }
    static Remediation setJavaHomeViaSDKMAN(std::string candidate) {
        return {Kind::setJavaHomeViaSDKMAN, std::move(candidate)};
    }
    static Remediation setJavaHomeViaMise(std::string version) {
        return {Kind::setJavaHomeViaMise, std::move(version)};
    }
    static Remediation setJavaHomeViaJenv(std::string jdkPath, int majorVersion) {
        return {Kind::setJavaHomeViaJenv, std::move(jdkPath), majorVersion};
    }
    static Remediation keepCurrentLegacyJava(std::string jdkPath) {
        return {Kind::keepCurrentLegacyJava, std::move(jdkPath)};
    }
    static Remediation installHomebrewThenTemurin(std::string temurinCask) {
        return {Kind::installHomebrewThenTemurin, std::move(temurinCask)};
    }
    static Remediation installWarpViaBrew(std::string cask) {
        return {Kind::installWarpViaBrew, std::move(cask)};
    }
    static Remediation installHomebrewThenWarp(std::string warpCask) {
        return {Kind::installHomebrewThenWarp, std::move(warpCask)};
    }
    static Remediation installHomebrew() { return {Kind::installHomebrew, {}}; }

    Kind kind() const { return kind_; }
    // The cask, candidate, version text or JDK path the case carries; empty for the others.
    const std::string& text() const { return text_; }
    // The JDK major of the package installs and of jEnv; 0 for the others.
    int major() const { return major_; }
    bool operator==(const Remediation&) const = default;

    // Selection, the sheet that runs it, and `remediation_id` in usage events.
    std::string id() const;
    // The plan an id names (as `brannock apply` takes it); nothing for an id of no plan. Majors
    // are whole numbers from 8 on; paths are absolute.
    static std::optional<Remediation> fromID(std::string_view id);
    // The `method` of `remediation_applied`: "brew", "homebrew", "homebrew+brew", "mise",
    // "sdkman", "jenv", "pkg+jenv", "pkg", "zprofile_write", "zprofile_write_legacy".
    std::string telemetryMethod() const;
    // The five fixes of JAVA_HOME, which the verification holds to a set JAVA_HOME.
    bool setsJavaHome() const;
    // The two ~/.zprofile edits, reviewed and applied in a sheet of their own.
    bool editsZprofile() const;
    // Homebrew alone, or Warp: nothing for the Java verification to check afterwards.
    bool skipsVerification() const;
    // What it runs, in order; none for the two ~/.zprofile edits.
    const std::vector<JavaPhase>& phases() const;
    // What it puts on the Mac, as the journal names it; none for a plan that installs nothing.
    std::optional<std::string> installedName() const;
    std::string label() const;
    std::string description() const;
    std::string progressTitle() const;
    std::string progressExplainer() const;
    std::string successMessage() const;

    // The install of JDK `major`: the user's version manager first, then Homebrew; Homebrew is
    // installed first only for people who look like developers, everyone else gets the package.
    static Remediation installChoice(int major, const SystemProfile& profile);
    // JAVA_HOME for a JDK that is there: through the version manager that installed it, else
    // the version manager in use, else ~/.zprofile.
    static Remediation javaHomeChoice(const JDKInfo& jdk, const SystemProfile& profile);
    // JAVA_HOME for the old JDK the user keeps: through the version manager that installed it
    // (macOS's java_home, which the ~/.zprofile line asks, never finds such a JDK), else
    // ~/.zprofile.
    static Remediation keepLegacyChoice(const JDKInfo& jdk);
    // The major jEnv is told for a version text: its first piece, or the whole text, or 25.
    static int jenvMajor(const std::string& version);

private:
    // `pattern` with "{value}" and "{major}" filled in.
    std::string fill(const char* pattern) const;

    Remediation(Kind kind, std::string text, int major = 0)
        : kind_(kind), text_(std::move(text)), major_(major) {}

    Kind kind_;
    std::string text_;
    int major_;
};

// The JDK majors offered for install, newest first, with the row texts of the chooser.
inline constexpr int kChoosableJavaMajors[] = {25, 21, 17};
std::string javaMajorLabel(int major);        // "Java 25 (recommended)", "Java 21"
std::string javaMajorExplanation(int major);  // empty for a major that isn't offered

}  // namespace kelvano
