/*
 * Builds the usage events whose fields come from the machine profile and the Java diagnosis. Each
 * builder returns an event name with an object of fields: enums become fixed strings, paths go
 * through anonymisedPath with the home directory, and absent values are sent as JSON null rather
 * than left out, so every event of a kind carries the same keys. Only presence flags and counts
 * leave the profile for the tool roots and the tool lists.
 */
#include "screens/engine_events.h"

namespace kelvano::events {
namespace {

// appleSilicon gives "arm64" and intel gives "x86_64"; unknown breaks out to the shared return,
// which also covers any value outside the enum.
const char* archName(Architecture architecture) {
    switch (architecture) {
        case Architecture::appleSilicon:
            return "arm64";
        case Architecture::intel:
            return "x86_64";
        case Architecture::unknown:
            break;
    }
    return "unknown";
}

// Same pattern as archName: the three named shells map to their own names, and other (or any
// unlisted value) falls through to "other".
const char* shellName(const Shell& shell) {
    switch (shell.kind) {
        case Shell::Kind::zsh:
            return "zsh";
        case Shell::Kind::bash:
            return "bash";
        case Shell::Kind::fish:
            return "fish";
        case Shell::Kind::other:
            break;
    }
    return "other";
}

}  // namespace

// With no profile the launch event is still sent, with an empty field object.
Event appLaunched(const SystemProfile* profile) {
    if (!profile)
        return {"app_launched", {}};
    // The has_* fields say only whether each optional root, prefix or path is set; the paths
    // themselves are never sent.
    return {"app_launched",
            {{"macos_major", count(profile->macosVersion.majorVersion)},
             {"macos_minor", count(profile->macosVersion.minorVersion)},
             {"arch", archName(profile->architecture)},
             {"shell", shellName(profile->shell)},
             {"has_homebrew", profile->homebrewPrefix.has_value()},
             {"has_sdkman", profile->sdkmanRoot.has_value()},
             {"has_mise", profile->miseExecutable.has_value()},
             {"has_jenv", profile->jenvRoot.has_value()},
             {"has_asdf", profile->asdfRoot.has_value()},
             {"has_xcode_clt", profile->xcodeCommandLineToolsPath.has_value()}}};
}

Event javaDiagnosisReached(const Diagnosis& diagnosis, const ProbeBundle& bundle,
                           const std::string& home) {
    // One object per installed JDK, in the probe's order; an empty vendor is sent as null instead
    // of an empty string.
    JSONValue::Array jdks;
    for (const auto& jdk : bundle.installedJDKs) {
        jdks.emplace_back(JSONValue::Object{
            {"path", anonymisedPath(jdk.path, home)},
            {"major_version", optionalInteger(parseMajorVersion(jdk.version))},
            {"vendor", jdk.vendor.empty() ? JSONValue(nullptr) : JSONValue(jdk.vendor)}});
    }
    // Left empty when the diagnosis detected no JDK, so java_major_version carries no number.
    std::optional<int> major;
    if (diagnosis.detectedJDK())
        major = parseMajorVersion(diagnosis.detectedJDK()->version);
    // An unknown diagnosis sends the fixed reason "unknown" instead of its summary;
    // current_java_home is null when the active shell had no JAVA_HOME.
    return {
        "diagnosis_reached",
        {{"diagnosis", diagnosis.telemetryCode()},
         {"reason", diagnosis.kind() == Diagnosis::Kind::unknown ? std::string("unknown")
                                                                 : diagnosis.telemetrySummary()},
         {"java_major_version", optionalInteger(major)},
         {"current_java_home", bundle.javaHomeInActiveShell
                                   ? JSONValue(anonymisedPath(*bundle.javaHomeInActiveShell, home))
                                   : JSONValue(nullptr)},
         {"discovered_jdks", JSONValue(std::move(jdks))}}};
}

// Counts are sent beside the identifier lists themselves; entry is passed through as the caller
// gives it.
Event auditReached(const SystemProfile& profile, const std::string& entry) {
    const auto tools = profile.aiTooling.identifiers();
    const auto terminals = profile.terminals.identifiers();
    return {"audit_reached",
            {{"ai_tool_count", count(static_cast<int>(tools.size()))},
             {"terminal_count", count(static_cast<int>(terminals.size()))},
             {"ai_tools", texts(tools)},
             {"terminals", texts(terminals)},
             {"entry", entry}}};
}

}  // namespace kelvano::events
