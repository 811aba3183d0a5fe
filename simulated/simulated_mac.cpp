#include "simulated/simulated_mac.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/file_system.h"
#include "host/text.h"

namespace kelvano {
namespace {

// One file system object shared by every `SimulatedMac`, created on first use. Callers hand it the
// full host paths that `path` makes.
LiveFileSystem& files() {
    static LiveFileSystem fileSystem("/", "/");
    return fileSystem;
}

// For example, "/a/b/c.txt" gives "/a/b".
std::string parentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// Creates the parent folder, then writes the bytes, then sets the permissions, stopping at and
// returning the first failure.
Result<void> writeWithParents(const std::string& path, std::string_view contents,
                              unsigned permissions) {
    if (auto created = files().createDirectory(parentOf(path)); !created)
        return created;
    if (auto written = files().writeBytes(path, contents); !written)
        return written;
    return files().setPermissions(path, permissions);
}

// Three decimals: 1.5 becomes "1.500".
std::string formatSeconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

// The version goes in verbatim as ProductVersion.
std::string systemVersionPlist(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>ProductName</key>\n\t<string>macOS</string>\n"
           "\t<key>ProductVersion</key>\n\t<string>" +
           version + "</string>\n</dict>\n</plist>\n";
}

}  // namespace

SimulatedMac SimulatedMac::create(const std::string& folder, Options options) {
    std::error_code ignored;
    const std::string absolute =
        std::filesystem::absolute(folder, ignored).lexically_normal().string();
    SimulatedMac mac{SystemRoot(absolute)};
    for (const char* macPath :
         {"/Applications", "/Library/Java/JavaVirtualMachines", "/usr/bin", "/usr/sbin", "/bin",
          "/sbin", "/usr/libexec", "/opt", "/.simulated-mac/answers"})
        mac.makeDirectory(macPath);
    // "~/" folders are created under the simulated home, not under the root.
    for (const char* homeFolder : {"~/Documents", "~/Downloads", "~/Applications", "~/Library"})
        mac.makeDirectory(homeFolder);
    mac.writeFile("/System/Library/CoreServices/SystemVersion.plist",
                  systemVersionPlist(options.macosVersion));
    mac.writeFile("/.simulated-mac/arch", options.architecture + "\n");
    for (const char* program :
         {"/usr/bin/uname", "/usr/bin/xcode-select", "/usr/libexec/java_home", "/usr/bin/osascript",
          "/usr/sbin/installer", "/usr/bin/sudo", "/usr/bin/curl", "/usr/bin/java"})
        mac.installProgram(program);
    return mac;
}

// A failing step does not stop the chain; the first failure stays in `error_`.
SimulatedMac SimulatedMac::demo(const std::string& folder) {
    SimulatedMac mac = create(folder);
    mac.installCommandLineTools()
        .installHomebrew()
        .installBrewProgram("claude")
        .installBrewProgram("git")
        .installApplication("Warp.app")
        .installApplication("Visual Studio Code.app")
        .installProgram("/usr/bin/python3")  // what macOS itself ships
        .installProgram("/usr/bin/ruby")
        .setGitIdentity("Ada Lovelace", "ada@example.com");
    return mac;
}

// Writes nothing; it wraps a tree that `create` made earlier.
SimulatedMac SimulatedMac::at(const std::string& folder) {
    std::error_code ignored;
    return SimulatedMac{
        SystemRoot(std::filesystem::absolute(folder, ignored).lexically_normal().string())};
}

// `lchown` changes a link itself, never what it points to, so a link inside the tree cannot carry
// ownership to a host file outside it.
SimulatedMac& SimulatedMac::handTo(uid_t uid, gid_t gid) {
    const auto give = [&](const std::string& path) -> Result<void> {
        if (::lchown(path.c_str(), uid, gid) != 0)
            return Error{.message = path + ": " + std::strerror(errno), .code = errno};
        return {};
    };
    // The walk goes by paths, as root: the user must not reach the Mac (and swap a folder on the
    // way for a link) before everything is given, so its folder opens up last.
    for (const std::string& top :
         {root_.home(), path("/opt/homebrew"), path("/usr/local"), path("/.simulated-mac")}) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(top, error)))
            continue;
        if (auto given = give(top); !given)
            return record(given);
        // By default the iterator does not descend through linked folders. An iteration error ends
        // the walk and is recorded.
        std::filesystem::recursive_directory_iterator entries(top, error), end;
        for (; !error && entries != end; entries.increment(error)) {
            if (auto given = give(entries->path().string()); !given)
                return record(given);
        }
        if (error)
            return record(Error{.message = top + ": " + error.message(), .code = error.value()});
    }
    // This step is reached only when every change of owner succeeded; any earlier failure returns
    // first and leaves the root's mode as it was.
    if (::chmod(root_.directory().c_str(), 0755) != 0)
        return record(
            Error{.message = root_.directory() + ": " + std::strerror(errno), .code = errno});
    return *this;
}

// For example, "~/Library" goes to `root_.homePath("Library")`, while "/usr/bin" goes to
// `root_.path`. A bare "~" without a slash goes through `root_.path`.
std::string SimulatedMac::path(std::string_view macPath) const {
    if (text::startsWith(macPath, "~/"))
        return root_.homePath(macPath.substr(2));
    return root_.path(macPath);
}

// Keeps only the first failure; a later success never clears it. It returns `*this` so that calls
// can be chained.
SimulatedMac& SimulatedMac::record(Result<void> result) {
    if (!result && !error_)
        error_ = result.error();
    return *this;
}

SimulatedMac& SimulatedMac::installProgram(std::string_view macPath) {
    std::string script = detail::kStandinScript;
    const std::string placeholder = "__SIMULATED_MAC_ROOT__";
    const auto at = script.find(placeholder);
    script.replace(at, placeholder.size(), text::shellQuoted(root_.directory()));
    return record(writeWithParents(path(macPath), script, 0755));
}

SimulatedMac& SimulatedMac::writeFile(std::string_view macPath, std::string_view contents,
                                      unsigned permissions) {
    return record(writeWithParents(path(macPath), contents, permissions));
}

// A missing or unreadable file counts as empty, so the first append creates the file. The whole
// file is then rewritten through `writeFile`.
SimulatedMac& SimulatedMac::appendFile(std::string_view macPath, std::string_view contents) {
    auto existing = files().readBytes(path(macPath));
    return writeFile(macPath, (existing ? *existing : std::string()) + std::string(contents));
}

SimulatedMac& SimulatedMac::makeDirectory(std::string_view macPath) {
    return record(files().createDirectory(path(macPath)));
}

// `target` is stored as given, so a relative target resolves from the link's folder. If something
// already exists at the link's path, `create_symlink` fails and that error is recorded.
SimulatedMac& SimulatedMac::makeLink(std::string_view macPath, std::string_view target) {
    const std::string link = path(macPath);
    if (auto created = files().createDirectory(parentOf(link)); !created)
        return record(created);
    std::error_code error;
    std::filesystem::create_symlink(std::string(target), link, error);
    if (error)
        return record(Error{.message = error.message(), .code = error.value()});
    return *this;
}

// An application here is only its bundle folder down to Contents/MacOS.
SimulatedMac& SimulatedMac::installApplication(std::string_view name) {
    return makeDirectory("/Applications/" + std::string(name) + "/Contents/MacOS");
}

SimulatedMac& SimulatedMac::installApplicationForUser(std::string_view name) {
    return makeDirectory("~/Applications/" + std::string(name) + "/Contents/MacOS");
}

SimulatedMac& SimulatedMac::installHomebrew(std::string_view prefix) {
    const std::string brew = std::string(prefix) + "/bin/brew";
    installProgram(brew);
    return appendFile("~/.zprofile",
                      "eval \"$(" + text::shellQuoted(path(brew)) + " shellenv)\"\n");
}

SimulatedMac& SimulatedMac::installBrewProgram(std::string_view name, std::string_view prefix) {
    return installProgram(std::string(prefix) + "/bin/" + std::string(name));
}

SimulatedMac& SimulatedMac::installCommandLineTools() {
    return makeDirectory("/Library/Developer/CommandLineTools/usr/bin");
}

// The `writeFile` result is not checked here because `record` has already kept any failure.
SimulatedMac& SimulatedMac::installJDK(std::string_view bundleName, std::string_view version,
                                       std::string_view vendor) {
    const std::string home =
        "/Library/Java/JavaVirtualMachines/" + std::string(bundleName) + "/Contents/Home";
    writeFile(home + "/release", "IMPLEMENTOR=\"" + std::string(vendor) + "\"\nJAVA_VERSION=\"" +
                                     std::string(version) + "\"\n");
    return installProgram(home + "/bin/java");
}

SimulatedMac& SimulatedMac::setGitIdentity(std::string_view name, std::string_view email) {
    return appendFile("~/.gitconfig", "[user]\n\tname = " + std::string(name) +
                                          "\n\temail = " + std::string(email) + "\n");
}

SimulatedMac& SimulatedMac::installJEnv(std::string_view prefix) {
    makeDirectory("~/.jenv/versions");
    return installBrewProgram("jenv", prefix);
}

SimulatedMac& SimulatedMac::installSDKMAN() {
    installProgram("~/.sdkman/libexec/sdk");
    return writeFile("~/.sdkman/bin/sdkman-init.sh",
                     "export SDKMAN_DIR=\"$HOME/.sdkman\"\n"
                     "sdk() { \"$SDKMAN_DIR/libexec/sdk\" \"$@\"; }\n");
}

namespace {

std::string releaseFile(std::string_view version, std::string_view vendor) {
    return "IMPLEMENTOR=\"" + std::string(vendor) + "\"\nJAVA_VERSION=\"" + std::string(version) +
           "\"\n";
}

}  // namespace

// The link sits at HOME/Contents/Home and points to "..", so it resolves to HOME/Contents/..,
// which is HOME itself.
SimulatedMac& SimulatedMac::installJDKWithMise(std::string_view name, std::string_view version,
                                               std::string_view vendor) {
    // As mise lays out a macOS JDK: the bundle's Contents/Home moved up, a link left in its place.
    const std::string home = "~/.local/share/mise/installs/java/" + std::string(name);
    writeFile(home + "/release", releaseFile(version, vendor));
    installProgram(home + "/bin/java");
    return makeLink(home + "/Contents/Home", "..");
}

SimulatedMac& SimulatedMac::installJDKWithSDKMAN(std::string_view identifier,
                                                 std::string_view version, bool makeDefault,
                                                 std::string_view vendor) {
    const std::string candidates = "~/.sdkman/candidates/java/";
    const std::string home = candidates + std::string(identifier);
    writeFile(home + "/release", releaseFile(version, vendor));
    installProgram(home + "/bin/java");
    // "current" is a relative link, so it resolves to the sibling folder named by `identifier`.
    if (makeDefault)
        makeLink(candidates + "current", identifier);
    return *this;
}

// The log is a run of NUL-terminated fields: each call is a decimal argument count followed by
// that many arguments. For example, "2\0-v\0x\0" gives one call {"-v", "x"}. A missing log gives
// no calls. Trailing bytes without a NUL are ignored, and a call with fewer arguments than its
// count keeps the ones present.
std::vector<std::vector<std::string>> SimulatedMac::calls(std::string_view program) const {
    const auto recorded = files().readBytes(path("/.simulated-mac/calls/" + std::string(program)));
    std::vector<std::vector<std::string>> calls;
    if (!recorded)
        return calls;
    size_t start = 0;
    const auto field = [&]() -> std::optional<std::string> {
        const size_t end = recorded->find('\0', start);
        if (end == std::string::npos)
            return std::nullopt;
        std::string value = recorded->substr(start, end - start);
        start = end + 1;
        return value;
    };
    while (const auto count = field()) {
        std::vector<std::string> arguments;
        for (int i = std::stoi(*count); i > 0; --i) {
            if (auto argument = field())
                arguments.push_back(std::move(*argument));
        }
        calls.push_back(std::move(arguments));
    }
    return calls;
}

// Each command line gets its own folder under /.simulated-mac/answers, holding exit, stdout and
// stderr files. A delay file is written only when a delay is given, with three decimals.
SimulatedMac& SimulatedMac::setAnswer(std::string_view commandLine, int exitCode,
                                      std::string_view standardOutput,
                                      std::string_view standardError,
                                      std::optional<double> delaySeconds) {
    const std::string folder = "/.simulated-mac/answers/" + std::string(commandLine);
    writeFile(folder + "/exit", std::to_string(exitCode) + "\n");
    writeFile(folder + "/stdout", standardOutput);
    writeFile(folder + "/stderr", standardError);
    if (delaySeconds)
        writeFile(folder + "/delay", formatSeconds(*delaySeconds) + "\n");
    return *this;
}

// The answer folder gets an empty marker file named ignore-term.
SimulatedMac& SimulatedMac::ignoreTerminate(std::string_view commandLine) {
    return writeFile("/.simulated-mac/answers/" + std::string(commandLine) + "/ignore-term", "");
}

// A single delay for the whole Mac, kept apart from the per-command delays that `setAnswer`
// writes.
SimulatedMac& SimulatedMac::setDelay(double seconds) {
    return writeFile("/.simulated-mac/delay", formatSeconds(seconds) + "\n");
}

}  // namespace kelvano
