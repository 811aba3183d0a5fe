#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "host/probe.h"
#include "host/shell_runner.h"
#include "host/system_root.h"

namespace kelvano {

// The version manager that installed a JDK, when one did.
enum class JDKManager { none, mise, sdkman };

// "mise", "sdkman", or "" for none.
const char* jdkManagerName(JDKManager manager);

// One installed JDK. Its identity is `path`.
struct JDKInfo {
    std::string version;       // as reported: "21.0.2", "1.8.0_392"
    std::string vendor;        // empty when not reported
    std::string architecture;  // empty when not reported
    std::string path;          // the JDK's home folder (…/Contents/Home)
    // For a JDK that mise or SDKMAN installed: which one, and the name the JDK goes by there,
    // which its commands take (mise's "17.0.2" or "temurin-21.0.5+11.0.LTS", SDKMAN's
    // "17.0.9-tem"). macOS's `java_home` knows nothing of these JDKs.
    JDKManager manager = JDKManager::none;
    std::string managerVersion;
    bool operator==(const JDKInfo&) const = default;
};

// What one probing run found out about Java on the Mac.
struct ProbeBundle {
    std::optional<std::string> whichJava;
    // What `java_home -V` reported, then the bundles of the system folder it missed, then the
    // JDKs that mise and SDKMAN installed in their own folders.
    std::vector<JDKInfo> installedJDKs;
    std::vector<std::string> jvmDirContents;
    std::optional<std::string> javaHomeInActiveShell;
    // The same folder with every link resolved, when JAVA_HOME is set.
    std::optional<std::string> javaHomeResolved;
    bool operator==(const ProbeBundle&) const = default;
};

// The major version in a text as `java -version` prints it; a bare version ("21.0.2",
// "1.8.0_392") is read as `version "…"`. 1.x gives x; nothing when no version is found.
std::optional<int> parseMajorVersion(std::string_view text);

// The JDKs in the output of `java_home -V` (its standard error), in order. Header, footer and
// anything else that is not a JDK line are skipped.
std::vector<JDKInfo> parseJavaHomeList(std::string_view output);

// The key → value table of a JDK's `release` file: KEY=VALUE lines, values unquoted.
std::vector<std::pair<std::string, std::string>> parseReleaseFile(std::string_view text);

// JAVA_HOME as a login shell echoed it after `marker`: the last marked line of the output wins,
// since start-up files may print anything. Nothing when unset or unmarked.
inline constexpr std::string_view kJavaHomeMarker = "__BRK_JAVA_HOME__:";
inline constexpr std::string_view kResolvedJavaHomeMarker = "__BRK_JAVA_HOME_RESOLVED__:";
// mise's data folder as the login shell sets it: MISE_DATA_DIR, else XDG_DATA_HOME + "/mise".
inline constexpr std::string_view kMiseDataMarker = "__BRK_MISE_DATA_DIR__:";
std::optional<std::string> javaHomeFromShellOutput(std::string_view output,
                                                   std::string_view marker = kJavaHomeMarker);

// The `JavaVM.JVMVersion` of an Info.plist (XML or binary); nothing when any step fails.
std::optional<std::string> jvmVersionFromInfoPlist(std::string_view bytes);

struct JdkReleaseFileReader {
    std::shared_ptr<FileSystemOperating> fs;
    // The release file's table, or nothing when it cannot be read.
    std::optional<std::vector<std::pair<std::string, std::string>>> read(
        const std::string& jdkHome) const;
};

// Probes Java on the Mac: `which java`, `java_home -V`, the system JDK folder, the JDKs mise and
// SDKMAN installed, and JAVA_HOME in a new Terminal window's shell (a question of the look's
// round, with mise's data folder). Only reads; never fails.
struct Probes {
    ShellRunner shell;
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;
    // A probe program still running after this long is stopped and its probe answers empty.
    std::chrono::milliseconds timeLimit{20'000};

    // In a login shell of its own.
    ProbeBundle run() const;
    // Asks for JAVA_HOME in `round`; what it hands back runs the other probes and reads it.
    AfterRound<ProbeBundle> ask(LoginShellRound& round) const;

    // A JDK bundle in the system folder that `java_home` did not report, read from its release
    // file or else its Info.plist.
    std::optional<JDKInfo> readBundle(const std::string& bundleName) const;

    // The JDKs mise installed under `miseDataDir` (installs/java/NAME) and SDKMAN under
    // ~/.sdkman/candidates/java/NAME, mise's first, each folder's in name order. Links there
    // (SDKMAN's `current`, mise's `latest` and `17`) are aliases and are skipped, so each JDK
    // counts once. A JDK's home is NAME/Contents/Home for a macOS bundle, else NAME itself; it
    // must hold bin/java. Its version comes from its release file, else from NAME.
    std::vector<JDKInfo> managedJDKs(const std::string& miseDataDir) const;
    // Where mise keeps what it installs, from the login shell's answer to the data-folder
    // question (absolute, or starting with "~/"); ~/.local/share/mise without one.
    std::string miseDataDir(const std::optional<std::string>& answered) const;

    static constexpr std::string_view javaHomeMarker = kJavaHomeMarker;

private:
    ProbeBundle gather(const LoginShellRound::Answer& javaHome,
                       const LoginShellRound::Answer& miseData) const;
};

}  // namespace kelvano
