#include "app/check_command.h"

#include <future>

#include "profile/system_profiler.h"

namespace kelvano {
namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json flags(const std::vector<std::pair<const char*, bool>>& fields) {
    Json object = Json::object();
    for (const auto& [name, present] : fields)
        object[name] = present;
    return object;
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string listOrNone(const std::vector<std::string>& items) {
    if (items.empty())
        return "none";
    std::string joined;
    for (const auto& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

}  // namespace

CheckResult runCheck(const AppServices& services) {
    const ShellRunner shell{services.processRunner};
    auto profile = std::async(std::launch::async, [&] {
        return SystemProfiler{shell, services.fs, services.root}.profile();
    });
    ClaudeProbeBundle probes = ClaudeProbes{shell, services.fs, services.root}.gather();
    return CheckResult{profile.get(), std::move(probes)};
}

Json profileJSON(const SystemProfile& profile) {
    Json jdks = Json::array();
    for (const auto& jdk : profile.javaState.installedJDKs) {
        jdks.push_back(Json{{"version", jdk.version},
                            {"vendor", jdk.vendor},
                            {"architecture", jdk.architecture},
                            {"path", jdk.path}});
    }
    const auto& java = profile.javaState;
    return Json{
        {"architecture", architectureName(profile.architecture)},
        {"macosVersion",
         Json::array({profile.macosVersion.majorVersion, profile.macosVersion.minorVersion,
                      profile.macosVersion.patchVersion})},
        {"shell", profile.shell.description()},
        {"homebrewPrefix", optionalText(profile.homebrewPrefix)},
        {"sdkmanRoot", optionalText(profile.sdkmanRoot)},
        {"miseExecutable", optionalText(profile.miseExecutable)},
        {"jenvRoot", optionalText(profile.jenvRoot)},
        {"asdfRoot", optionalText(profile.asdfRoot)},
        {"xcodeCommandLineToolsPath", optionalText(profile.xcodeCommandLineToolsPath)},
        {"javaState", Json{{"whichJava", optionalText(java.whichJava)},
                           {"installedJDKs", std::move(jdks)},
                           {"jvmDirContents", java.jvmDirContents},
                           {"javaHomeInActiveShell", optionalText(java.javaHomeInActiveShell)}}},
        {"aiTooling", flags(profile.aiTooling.fields())},
        {"terminals", flags(profile.terminals.fields())},
        {"hasDeveloperTooling", hasDeveloperTooling(profile)},
    };
}

Json probesJSON(const ClaudeProbeBundle& probes) {
    return Json{
        {"pathVisibleClaudes", probes.pathVisibleClaudes},
        {"installedClaudeLocations", probes.installedClaudeLocations},
        {"versionOutput", optionalText(probes.versionOutput)},
        {"versionExitCode", probes.versionExitCode ? Json(*probes.versionExitCode) : Json(nullptr)},
        {"codexCLIPresent", probes.codexCLIPresent},
        {"shellConfigured", probes.shellConfigured},
        {"agentDocNeeded", probes.agentDocNeeded},
        {"projectExists", probes.projectExists},
        {"ghPresent", probes.ghPresent},
        {"gitIdentitySet", probes.gitIdentitySet},
        {"ghAuthed", probes.ghAuthed},
        {"distinctClaudeLocations", probes.distinctClaudeLocations()},
    };
}

Json checkReportJSON(const CheckResult& result) {
    return Json{{"profile", profileJSON(result.profile)}, {"probes", probesJSON(result.probes)}};
}

std::string checkReportText(const CheckResult& result) {
    const auto& profile = result.profile;
    const auto& probes = result.probes;
    const auto& version = profile.macosVersion;
    std::string report;
    const auto line = [&](const std::string& label, const std::string& value) {
        report += label + ": " + value + "\n";
    };
    line("Processor", architectureName(profile.architecture));
    line("macOS", std::to_string(version.majorVersion) + "." +
                      std::to_string(version.minorVersion) + "." +
                      std::to_string(version.patchVersion));
    line("Login shell", profile.shell.description());
    line("Homebrew", profile.homebrewPrefix.value_or("not found"));
    line("Command Line Tools", profile.xcodeCommandLineToolsPath.value_or("not installed"));
    line("AI tools", listOrNone(profile.aiTooling.identifiers()));
    line("Terminals", listOrNone(profile.terminals.identifiers()));
    line("Claude Code", listOrNone(probes.distinctClaudeLocations()));
    line("claude --version", probes.versionOutput.value_or("no output") + " (exit " +
                                 std::to_string(probes.versionExitCode.value_or(-1)) + ")");
    line("Codex CLI", yesNo(probes.codexCLIPresent));
    line("Shell set-up", yesNo(probes.shellConfigured));
    line("GitHub CLI", yesNo(probes.ghPresent));
    line("Git identity", yesNo(probes.gitIdentitySet));
    line("GitHub sign-in", yesNo(probes.ghAuthed));
    std::vector<std::string> jdks;
    for (const auto& jdk : profile.javaState.installedJDKs)
        jdks.push_back(jdk.version + " at " + jdk.path);
    line("JDKs", listOrNone(jdks));
    return report;
}

}  // namespace kelvano
