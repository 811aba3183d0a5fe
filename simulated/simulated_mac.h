#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"
#include "host/system_root.h"

namespace kelvano {

namespace detail {
extern const char* const kStandinScript;
}

// Builds a simulated Mac in a folder: the system folders, a home folder for the current user,
// SystemVersion.plist, and stand-in programs that answer like the real ones. The tests, the
// benchmarks and the demo mode all run the engine against such a folder as its system root;
// nothing outside the folder is touched.
//
// Setters record the first failure instead of returning it, so a set-up reads as a list of
// facts; check `ok()` (or `error()`) once it is done.
class SimulatedMac {
public:
    struct Options {
        std::string architecture = "arm64";  // what `uname -m` prints
        std::string macosVersion = "14.6.1";
    };

    // A bare Mac: the folders of a fresh macOS, `uname` and `xcode-select` (which answers that no
    // developer tools are installed until `installCommandLineTools`), `java_home`, `curl` (which
    // serves the official install scripts of Homebrew, uv and rustup offline and fetches from
    // 127.0.0.1 for real), and the administrator tools. No Homebrew, no AI tools, empty start-up
    // files.
    static SimulatedMac create(const std::string& folder, Options options);
    static SimulatedMac create(const std::string& folder) { return create(folder, Options{}); }

    // A Mac as a newcomer might have it: Homebrew on Apple Silicon with the Claude Code CLI, the
    // Command Line Tools, Warp, a Git identity and the Python and Ruby macOS ships; Claude Desktop,
    // Codex, the shell set-up and GitHub sign-in still missing.
    static SimulatedMac demo(const std::string& folder);
    // The simulated Mac already in `folder`.
    static SimulatedMac at(const std::string& folder);

    bool ok() const { return !error_; }
    const std::optional<Error>& error() const { return error_; }

    const SystemRoot& root() const { return root_; }
    // A macOS path ("/opt/homebrew/bin/brew", or "~/.zprofile" for the home folder) resolved.
    std::string path(std::string_view macPath) const;

    // Puts a stand-in at a macOS path; it plays the program its file name names.
    SimulatedMac& installProgram(std::string_view macPath);
    SimulatedMac& writeFile(std::string_view macPath, std::string_view contents,
                            unsigned permissions = 0644);
    SimulatedMac& appendFile(std::string_view macPath, std::string_view contents);
    SimulatedMac& makeDirectory(std::string_view macPath);
    // A symbolic link at `macPath` whose target is `target`, as written (a name beside it, say).
    SimulatedMac& makeLink(std::string_view macPath, std::string_view target);
    // An application bundle in /Applications (or under "~/Applications/…" when given so).
    SimulatedMac& installApplication(std::string_view name);
    SimulatedMac& installApplicationForUser(std::string_view name);

    // Homebrew at a prefix ("/opt/homebrew" or "/usr/local"), with its shellenv line in
    // ~/.zprofile the way its installer tells users to add it.
    SimulatedMac& installHomebrew(std::string_view prefix = "/opt/homebrew");
    // A program Homebrew would have installed: a stand-in in PREFIX/bin.
    SimulatedMac& installBrewProgram(std::string_view name,
                                     std::string_view prefix = "/opt/homebrew");
    SimulatedMac& installCommandLineTools();
    // A JDK bundle in /Library/Java/JavaVirtualMachines with its release file.
    SimulatedMac& installJDK(std::string_view bundleName, std::string_view version,
                             std::string_view vendor = "Eclipse Adoptium");
    SimulatedMac& setGitIdentity(std::string_view name, std::string_view email);
    // jEnv as Homebrew installs it, with its ~/.jenv folder.
    SimulatedMac& installJEnv(std::string_view prefix = "/opt/homebrew");
    // SDKMAN in ~/.sdkman: its init script defines `sdk`.
    SimulatedMac& installSDKMAN();
    // A JDK as mise installs it, in ~/.local/share/mise/installs/java/NAME (Contents/Home a link
    // back to NAME) ("17.0.2",
    // "temurin-21.0.5+11.0.LTS"): a macOS bundle, its home in NAME/Contents/Home.
    SimulatedMac& installJDKWithMise(std::string_view name, std::string_view version,
                                     std::string_view vendor = "Eclipse Adoptium");
    // A JDK as `sdk install java IDENTIFIER` leaves it: ~/.sdkman/candidates/java/IDENTIFIER,
    // its home that folder itself, and `current` beside it linking to it when it is the default.
    SimulatedMac& installJDKWithSDKMAN(std::string_view identifier, std::string_view version,
                                       bool makeDefault = true,
                                       std::string_view vendor = "Eclipse Adoptium");

    // Makes it the Mac of another person than the one running it, as root does for a user it
    // works for: the home folder, Homebrew's prefixes and the simulated Mac's own records (where
    // the stand-ins write) become theirs, and the Mac's folder can be entered by everyone. The
    // rest stays as it is. Needs root.
    SimulatedMac& handTo(uid_t uid, gid_t gid);

    // The arguments of every run of a stand-in program, by its name ("jenv"), oldest first.
    std::vector<std::vector<std::string>> calls(std::string_view program) const;

    // A canned answer for a command line ("gh auth status"), a program and its first argument, or
    // a program alone.
    SimulatedMac& setAnswer(std::string_view commandLine, int exitCode,
                            std::string_view standardOutput = {},
                            std::string_view standardError = {},
                            std::optional<double> delaySeconds = {});
    // Every stand-in waits this long before answering.
    SimulatedMac& setDelay(double seconds);
    // The answer for `commandLine` (set it first) ignores SIGTERM, and so does what it starts.
    SimulatedMac& ignoreTerminate(std::string_view commandLine);

private:
    explicit SimulatedMac(SystemRoot root) : root_(std::move(root)) {}
    SimulatedMac& record(Result<void> result);

    SystemRoot root_;
    std::optional<Error> error_;
};

}  // namespace kelvano
