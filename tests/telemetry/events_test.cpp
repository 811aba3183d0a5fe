/*
 * Checks the event builders that turn app state into named telemetry events whose data is a flat
 * map from key to JSON value. The tests cover which keys each builder sends, how free text is
 * trimmed and cut, how paths under the home folder are hidden, and that optional inputs still
 * leave their key present as null. Each test calls a builder and compares the resulting event's
 * name and data map, so any change to a builder's keys or value rules shows up here.
 */
#include "telemetry/events.h"
#include "screens/engine_events.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvano::events {
namespace {

// Collects only the key names of an event's data, so that two events can be compared by shape even
// when their values differ.
std::set<std::string> keys(const Event& event) {
    std::set<std::string> names;
    for (const auto& [key, value] : event.data)
        names.insert(key);
    return names;
}

TEST(Events, AppLaunchedFromTheProfileOrEmpty) {
    SystemProfile profile;
    profile.macosVersion = {14, 6, 1};
    profile.architecture = Architecture::intel;
    profile.shell = Shell::other("tcsh");
    profile.homebrewPrefix = "/usr/local/bin/brew";
    const auto event = appLaunched(&profile);
    // Six keys are checked by value, and the count of ten pins down the rest. A null profile gives
    // an event with no data at all rather than a set of null values.
    EXPECT_EQ(event.name, "app_launched");
    EXPECT_EQ(event.data.at("macos_major"), JSONValue(14));
    EXPECT_EQ(event.data.at("macos_minor"), JSONValue(6));
    EXPECT_EQ(event.data.at("arch"), JSONValue("x86_64"));
    // A shell outside the known set is reported only as "other", so the custom shell name never
    // reaches the event.
    EXPECT_EQ(event.data.at("shell"), JSONValue("other"));
    EXPECT_EQ(event.data.at("has_homebrew"), JSONValue(true));
    EXPECT_EQ(event.data.at("has_xcode_clt"), JSONValue(false));
    EXPECT_EQ(event.data.size(), 10u);
    EXPECT_TRUE(appLaunched(nullptr).data.empty());
}

TEST(Events, FreeTextIsTrimmedCutAndNullWhenEmpty) {
    // Text that is empty after trimming becomes JSON null, not an empty string.
    EXPECT_EQ(npsSubmitted(9, "   \n ").data.at("reason"), JSONValue(nullptr));
    // The 600 characters are padded with spaces on both ends. Trimming leaves 600, and the cut
    // keeps the first 500.
    const auto longReason = npsSubmitted(3, "  " + std::string(600, 'w') + "  ");
    EXPECT_EQ(longReason.data.at("reason"), JSONValue(std::string(500, 'w')));
    EXPECT_EQ(longReason.data.at("score"), JSONValue(3));
    // The version excerpt has a lower cap of 200, so one line plus 300 trailing characters is cut
    // to exactly 200.
    EXPECT_EQ(claudeVerifyPassed(" 2.0.14 (Claude Code)\n" + std::string(300, 'x'))
                  .data.at("cli_version_excerpt")
                  .get<std::string>()
                  ->size(),
              200u);
    EXPECT_EQ(goalSelected("learn", "  ", "welcome", 140).data.at("detail"), JSONValue(nullptr));
}

TEST(Events, PathsUnderTheHomeFolderAreAnonymised) {
    const std::string home = "/Users/ada";
    // Only the home folder's last component becomes "~"; the "/Users/" part before it stays.
    EXPECT_EQ(claudePathRepaired("/Users/ada/.local/bin", home).data.at("directory"),
              JSONValue("/Users/~/.local/bin"));
    // A path that starts with the same characters as home but has no separator after them is not
    // under home, so it is left unchanged.
    EXPECT_EQ(anonymisedPath("/Users/adam/bin", home), "/Users/adam/bin");
    EXPECT_EQ(anonymisedPath("/opt/homebrew/bin", home), "/opt/homebrew/bin");

    ProbeBundle bundle;
    bundle.installedJDKs = {
        {"17.0.9", "", "arm64",
         "/Users/ada/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home"}};
    bundle.javaHomeInActiveShell = "/Users/ada/jdk";
    const auto event =
        javaDiagnosisReached(Diagnosis::legacyOnly(bundle.installedJDKs[0]), bundle, home);
    EXPECT_EQ(event.name, "diagnosis_reached");
    EXPECT_EQ(event.data.at("diagnosis"), JSONValue("D3_LegacyOnly"));
    EXPECT_EQ(event.data.at("reason"), JSONValue("only legacy JDK installed"));
    // The major version is taken from the JDK's version string, so "17.0.9" gives 17.
    EXPECT_EQ(event.data.at("java_major_version"), JSONValue(17));
    EXPECT_EQ(event.data.at("current_java_home"), JSONValue("/Users/~/jdk"));
    const auto& jdk = event.data.at("discovered_jdks").get<JSONValue::Array>()->at(0);
    EXPECT_EQ(
        jdk, JSONValue(JSONValue::Object{
                 {"path", "/Users/~/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home"},
                 {"major_version", JSONValue(17)},
                 {"vendor", JSONValue(nullptr)}}));
    // With no JDK and an empty bundle, the major version is still present as a key, holding null.
    EXPECT_EQ(javaDiagnosisReached(Diagnosis::noJDK(), {}, home).data.at("java_major_version"),
              JSONValue(nullptr));
}

TEST(Events, EveryKeyIsAlwaysPresent) {
    // The same builder with different inputs must produce the same key set.
    EXPECT_EQ(keys(remediationApplied("brew:claude", "brew")),
              keys(remediationApplied("java:temurin-pkg", "pkg+jenv")));
    EXPECT_EQ(keys(remediationFailed("x", std::nullopt, "ignored")),
              (std::set<std::string>{"remediation_id", "exit_code", "reason"}));
    // When there is no exit code, the reason passed in is replaced by a fixed reason, and
    // exit_code stays as a key.
    EXPECT_EQ(remediationFailed("x", std::nullopt, "ignored").data.at("reason"),
              JSONValue("process ended without exit code"));
    EXPECT_EQ(keys(offerShown("o", "s", "e", std::nullopt, std::nullopt)),
              keys(offerShown("o", "s", "e", "n", "g")));
    EXPECT_EQ(offerAction("o", "s", "a", "r", std::nullopt).data.at("next_step"),
              JSONValue(nullptr));
    // The ".app" suffix is removed from the bundle name.
    EXPECT_EQ(appOpened("Warp.app").data.at("app"), JSONValue("Warp"));
    SystemProfile profile;
    // The chained assignment sets one AI tool and one terminal, so the event lists just that tool
    // and counts one terminal.
    profile.aiTooling.zed = profile.terminals.iterm = true;
    const auto audit = auditReached(profile, "heuristic");
    EXPECT_EQ(audit.data.at("ai_tools"), JSONValue(JSONValue::Array{JSONValue("zed")}));
    EXPECT_EQ(audit.data.at("terminal_count"), JSONValue(1));
}

}  // namespace
}  // namespace kelvano::events
