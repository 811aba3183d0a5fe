#include "profile/java_probes.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

#include "host/probe.h"
#include "host/tasks.h"
#include "host/text.h"
#include "mac/property_list.h"

namespace kelvano {
namespace {

constexpr std::string_view kSystemJVMFolder = "/Library/Java/JavaVirtualMachines";

std::optional<std::string> lookUp(const std::vector<std::pair<std::string, std::string>>& table,
                                  std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

// The Java version a version manager's name for a JDK holds: mise's "temurin-21.0.5+11.0.LTS"
// and "17.0.2", SDKMAN's "17.0.9-tem".
std::string versionInManagerName(JDKManager manager, std::string_view name) {
    if (manager == JDKManager::sdkman) {
        const auto dash = name.rfind('-');
        return std::string(name.substr(0, dash));
    }
    // mise puts the distribution first, unless it is OpenJDK's shorthand.
    if (!name.empty() && !std::isdigit(static_cast<unsigned char>(name.front()))) {
        const auto dash = name.find('-');
        if (dash != std::string_view::npos)
            return std::string(name.substr(dash + 1));
    }
    return std::string(name);
}

}  // namespace

const char* jdkManagerName(JDKManager manager) {
    switch (manager) {
        case JDKManager::mise:
            return "mise";
        case JDKManager::sdkman:
            return "sdkman";
        case JDKManager::none:
            break;
    }
    return "";
}

std::optional<int> parseMajorVersion(std::string_view input) {
    static const RE2 pattern(R"re(version\s+"(\d+)(?:\.(\d+))?)re");
    std::string wrapped;
    if (!text::contains(input, "version")) {
        // A bare version is read as `java -version` would print it.
        wrapped = "version \"" + std::string(input) + "\"";
        input = wrapped;
    }
    std::string first, second;
    if (!RE2::PartialMatch(input, pattern, &first, &second))
        return std::nullopt;
    const auto major = text::wholeNumber(first);
    if (!major)
        return std::nullopt;
    if (*major == 1) {
        if (const auto minor = text::wholeNumber(second))
            return minor;
        return 1;
    }
    return major;
}

std::vector<JDKInfo> parseJavaHomeList(std::string_view output) {
    static const RE2 pattern(R"re(^\s+(\S+)\s+\(([^)]+)\)\s+"([^"]*)"\s+-\s+"[^"]*"\s+(/.+)$)re");
    std::vector<JDKInfo> jdks;
    if (!pattern.ok())
        return jdks;
    for (const auto& line : text::splitLines(output)) {
        JDKInfo jdk;
        std::string path;
        if (!RE2::PartialMatch(line, pattern, &jdk.version, &jdk.architecture, &jdk.vendor, &path))
            continue;
        jdk.path = std::string(text::trimWhitespace(path));
        jdks.push_back(std::move(jdk));
    }
    return jdks;
}

std::vector<std::pair<std::string, std::string>> parseReleaseFile(std::string_view contents) {
    std::vector<std::pair<std::string, std::string>> table;
    for (const auto& line : text::splitLines(contents)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const auto key = text::trimSpacesAndTabs(std::string_view(line).substr(0, equals));
        auto value = text::trimSpacesAndTabs(std::string_view(line).substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.empty())
            continue;
        bool replaced = false;
        for (auto& [name, existing] : table) {
            if (name == key) {
                existing = std::string(value);
                replaced = true;
            }
        }
        if (!replaced)
            table.emplace_back(std::string(key), std::string(value));
    }
    return table;
}

std::optional<std::string> javaHomeFromShellOutput(std::string_view output,
                                                   std::string_view marker) {
    // Start-up files may print anything; the last marked line is the answer.
    const auto lines = text::splitLines(output);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto at = line->find(marker);
        if (at == std::string::npos)
            continue;
        const auto value =
            text::trimSpacesAndTabs(std::string_view(*line).substr(at + marker.size()));
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> jvmVersionFromInfoPlist(std::string_view bytes) {
    return propertyListText(bytes, {"JavaVM", "JVMVersion"});
}

std::optional<std::vector<std::pair<std::string, std::string>>> JdkReleaseFileReader::read(
    const std::string& jdkHome) const {
    const auto contents = fs->readText(jdkHome + "/release");
    if (!contents)
        return std::nullopt;
    return parseReleaseFile(*contents);
}

std::optional<JDKInfo> Probes::readBundle(const std::string& bundleName) const {
    const std::string bundle = root.path(kSystemJVMFolder) + "/" + bundleName;
    const std::string home = bundle + "/Contents/Home";
    if (const auto release = JdkReleaseFileReader{fs}.read(home)) {
        if (const auto version = lookUp(*release, "JAVA_VERSION")) {
            // A release file that names a version we cannot read settles it: no JDK here.
            if (!parseMajorVersion(*version))
                return std::nullopt;
            return JDKInfo{.version = *version,
                           .vendor = lookUp(*release, "IMPLEMENTOR").value_or(""),
                           .architecture = "",
                           .path = home};
        }
    }
    const auto plist = fs->readBytes(bundle + "/Contents/Info.plist");
    if (!plist)
        return std::nullopt;
    const auto version = jvmVersionFromInfoPlist(*plist);
    if (!version || !parseMajorVersion(*version))
        return std::nullopt;
    return JDKInfo{.version = *version, .vendor = "", .architecture = "", .path = home};
}

ProbeBundle Probes::run() const {
    return askAlone(shell, [this](LoginShellRound& round) { return ask(round); });
}

std::string Probes::miseDataDir(const std::optional<std::string>& answered) const {
    if (answered) {
        if (text::startsWith(*answered, "/"))
            return *answered;
        if (text::startsWith(*answered, "~/"))
            return root.homePath(answered->substr(2));
    }
    return root.homePath(".local/share/mise");
}

std::vector<JDKInfo> Probes::managedJDKs(const std::string& miseData) const {
    std::vector<JDKInfo> found;
    const auto scan = [&](JDKManager manager, const std::string& folder) {
        auto names = fs->contentsOfDirectory(folder).valueOr(std::vector<std::string>{});
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (name.empty() || name.front() == '.')
                continue;
            const std::string installed = folder + "/" + name;
            // A link is an alias of a version beside it (SDKMAN's `current`, mise's `latest` and
            // `17`), or SDKMAN's name for a JDK installed elsewhere (`sdk install java NAME
            // PATH`, most often one in the system folder that java_home reports): not counted
            // here.
            const auto attributes = fs->attributesOfItem(installed);
            if (!attributes || attributes->type != FileAttributes::Type::directory)
                continue;
            // mise moves a macOS JDK's Contents/Home up into the folder itself (leaving
            // Contents/Home a link back) and points JAVA_HOME at the folder; a JDK left as its
            // archive had it keeps its home in Contents/Home.
            std::string home = installed;
            if (!fs->isExecutableFile(home + "/bin/java")) {
                home = installed + "/Contents/Home";
                if (!fs->isExecutableFile(home + "/bin/java"))
                    continue;  // not a JDK, or one still being installed
            }
            std::string version = versionInManagerName(manager, name);
            std::string vendor;
            if (const auto release = JdkReleaseFileReader{fs}.read(home)) {
                if (const auto released = lookUp(*release, "JAVA_VERSION"))
                    version = *released;
                vendor = lookUp(*release, "IMPLEMENTOR").value_or("");
            }
            if (!parseMajorVersion(version))
                continue;
            found.push_back(JDKInfo{.version = std::move(version),
                                    .vendor = std::move(vendor),
                                    .architecture = "",
                                    .path = home,
                                    .manager = manager,
                                    .managerVersion = name});
        }
    };
    scan(JDKManager::mise, miseData + "/installs/java");
    scan(JDKManager::sdkman, root.homePath(".sdkman/candidates/java"));
    return found;
}

AfterRound<ProbeBundle> Probes::ask(LoginShellRound& round) const {
    // JAVA_HOME as a new Terminal window has it: version managers set it from .zshrc.
    // With it, the folder it names with every link resolved (SDKMAN's is its `current` link).
    // `builtin print -r`: neither an alias of the user's nor a backslash in the value changes it.
    auto javaHome = round.ask("builtin print -r -- " + std::string(javaHomeMarker) +
                                  "$JAVA_HOME; [[ -n $JAVA_HOME ]] && builtin print -r -- " +
                                  std::string(kResolvedJavaHomeMarker) + "${JAVA_HOME:A}",
                              timeLimit, ShellReading::newTerminalWindow);
    auto miseData = round.ask("builtin print -r -- " + std::string(kMiseDataMarker) +
                                  "${MISE_DATA_DIR:-${XDG_DATA_HOME:+$XDG_DATA_HOME/mise}}",
                              timeLimit, ShellReading::newTerminalWindow);
    return [probes = *this, javaHome, miseData] { return probes.gather(javaHome, miseData); };
}

ProbeBundle Probes::gather(const LoginShellRound::Answer& javaHomeAnswer,
                           const LoginShellRound::Answer& miseDataAnswer) const {
    auto [whichJava, javaHomeList] = parallel(
        shell.stop,
        [this](std::stop_token) {
            return probeOutput(*shell.process,
                               {.executable = "/usr/bin/which", .arguments = {"java"}}, timeLimit);
        },
        [this](std::stop_token) {
            const auto result =
                runProbe(*shell.process,
                         {.executable = "/usr/libexec/java_home", .arguments = {"-V"}}, timeLimit);
            return result ? parseJavaHomeList(result->stderr) : std::vector<JDKInfo>{};
        });
    auto jvmDirContents =
        fs->contentsOfDirectory(root.path(kSystemJVMFolder)).valueOr(std::vector<std::string>{});

    ProbeBundle bundle;
    bundle.installedJDKs = std::move(javaHomeList);
    // Bundles in the system folder that java_home did not report are read directly.
    const std::string folderPrefix = root.path(kSystemJVMFolder) + "/";
    std::set<std::string> known;
    for (const auto& jdk : bundle.installedJDKs) {
        if (!text::startsWith(jdk.path, folderPrefix))
            continue;
        std::string_view rest = std::string_view(jdk.path).substr(folderPrefix.size());
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        const auto slash = rest.find('/');
        const auto name = rest.substr(0, slash);
        if (!name.empty())
            known.emplace(name);
    }
    for (const auto& name : jvmDirContents) {
        if (known.count(name))
            continue;
        if (auto jdk = readBundle(name))
            bundle.installedJDKs.push_back(std::move(*jdk));
    }
    // What mise and SDKMAN installed lives in their own folders, which java_home never looks in.
    std::optional<std::string> miseData;
    if (const auto& echoed = miseDataAnswer.get())
        miseData = javaHomeFromShellOutput(echoed->stdout, kMiseDataMarker);
    for (auto& jdk : managedJDKs(miseDataDir(miseData))) {
        const bool listed =
            std::any_of(bundle.installedJDKs.begin(), bundle.installedJDKs.end(),
                        [&](const JDKInfo& known) { return known.path == jdk.path; });
        if (!listed)
            bundle.installedJDKs.push_back(std::move(jdk));
    }
    bundle.jvmDirContents = std::move(jvmDirContents);
    bundle.whichJava = std::move(whichJava);
    if (const auto& echoed = javaHomeAnswer.get()) {
        bundle.javaHomeInActiveShell = javaHomeFromShellOutput(echoed->stdout);
        if (bundle.javaHomeInActiveShell)
            bundle.javaHomeResolved =
                javaHomeFromShellOutput(echoed->stdout, kResolvedJavaHomeMarker);
    }
    return bundle;
}

}  // namespace kelvano
