/*
 * Tests `JavaProfile::diagnose`, which turns a `ProbeBundle` (the JDKs found, the entries of the
 * JavaVirtualMachines folder and the shell's JAVA_HOME) into a `Diagnosis`. The other tests cover
 * the headline and detail texts of each `Diagnosis`, its telemetry code and summary, and its
 * completion surface.
 */
#include "java/java_diagnosis.h"

#include <gtest/gtest.h>

namespace kelvano {
namespace {

// The brace order is version, vendor, architecture and path. Vendor and architecture have defaults
// because most cases care only about version and path.
JDKInfo jdk(const std::string& version, const std::string& path,
            const std::string& vendor = "Eclipse Adoptium",
            const std::string& architecture = "arm64") {
    return {version, vendor, architecture, path};
}

const std::string kJVMs = "/Library/Java/JavaVirtualMachines/";

TEST(JavaDiagnosis, Verdicts) {
    const JDKInfo eight = jdk("1.8.0_392", kJVMs + "zulu-8.jdk/Contents/Home");
    const JDKInfo eightToo = jdk("1.8.0_400", kJVMs + "corretto-8.jdk/Contents/Home");
    const JDKInfo seventeen = jdk("17.0.9", kJVMs + "temurin-17.jdk/Contents/Home");
    const JDKInfo twentyOne = jdk("21.0.5", kJVMs + "temurin-21.jdk/Contents/Home");
    const JDKInfo twentyFive = jdk("25", kJVMs + "temurin-25.jdk/Contents/Home");
    const JDKInfo otherTwentyFive = jdk("25.0.1", kJVMs + "zulu-25.jdk/Contents/Home");
    const JDKInfo odd = jdk("ea-build", kJVMs + "odd.jdk/Contents/Home");

    struct Case {
        const char* name;
        ProbeBundle bundle;
        Diagnosis expected;
    };
    // The cases expect the following. An empty bundle gives `noJDK`. Folder entries with no parsed
    // JDK give `unknown` with the entries listed. JDKs below 21 give `legacyOnly` of the highest
    // major, such as 17 over 8. A JAVA_HOME on a modern JDK wins over a newer install, so 21 wins
    // over 25. A JAVA_HOME with a trailing slash, or one on a legacy JDK, counts as unset. In both
    // tie cases the JDK listed first is expected.
    const Case cases[] = {
        {"nothing", {}, Diagnosis::noJDK()},
        {"stray file only",
         {.jvmDirContents = {".DS_Store"}},
         Diagnosis::unknown("JavaVirtualMachines directory has entries (.DS_Store) but "
                            "/usr/libexec/java_home couldn't parse any JDKs — possible malformed "
                            "install.")},
        {"legacy only", {.installedJDKs = {eight, seventeen}}, Diagnosis::legacyOnly(seventeen)},
        {"equal legacy majors", {.installedJDKs = {eight, eightToo}}, Diagnosis::legacyOnly(eight)},
        {"unreadable version", {.installedJDKs = {odd}}, Diagnosis::legacyOnly(odd)},
        {"JAVA_HOME on 21 beside 25",
         {.installedJDKs = {twentyOne, twentyFive}, .javaHomeInActiveShell = twentyOne.path},
         Diagnosis::modernHomeSet(twentyOne)},
        {"trailing slash",
         {.installedJDKs = {twentyOne, twentyFive}, .javaHomeInActiveShell = twentyFive.path + "/"},
         Diagnosis::homeUnset(twentyFive)},
        {"JAVA_HOME on the legacy one",
         {.installedJDKs = {eight, twentyOne}, .javaHomeInActiveShell = eight.path},
         Diagnosis::homeUnset(twentyOne)},
        {"equal modern majors",
         {.installedJDKs = {twentyFive, otherTwentyFive}},
         Diagnosis::homeUnset(twentyFive)},
    };
    const JavaProfile profile;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(profile.diagnose(testCase.bundle), testCase.expected);
        // For every bundle here, the inert profile reports `noErrorsFound`, whatever was found.
        EXPECT_EQ(InertDiagnosisProfile().diagnose(testCase.bundle), Diagnosis::noErrorsFound());
    }
    // The folder entries are joined with ", " inside the reason.
    EXPECT_EQ(profile.diagnose({.jvmDirContents = {"a.jdk", "b.jdk"}}).reason(),
              "JavaVirtualMachines directory has entries (a.jdk, b.jdk) but /usr/libexec/java_home "
              "couldn't parse any JDKs — possible malformed install.");
}

TEST(JavaDiagnosis, Texts) {
    const auto legacy = Diagnosis::legacyOnly(jdk("17.0.9", "/J/17"));
    EXPECT_EQ(legacy.headline(), "Java is installed, but it's too old");
    // The legacy detail names only the major version, so "17.0.9" becomes 17.
    EXPECT_EQ(legacy.detail(),
              "We found Java 17 on your Mac (at `/J/17`). Most modern Java software requires Java "
              "21 or newer. We recommend Java 25 if you have no specific requirement; if you work "
              "or study somewhere that uses a specific Java version, check with your team before "
              "choosing.");
    // A version with no readable major appears whole in the detail.
    EXPECT_EQ(Diagnosis::legacyOnly(jdk("ea-build", "/J/x")).detail().substr(0, 24),
              "We found Java ea-build o");
    // A JDK found by the folder scan alone has no vendor or architecture.
    EXPECT_EQ(Diagnosis::homeUnset(jdk("21.0.5", "/J/21", "", "")).detail(),
              "Java 21.0.5 (, ) is installed at /J/21, but JAVA_HOME isn't set in your shell. Many "
              "build tools (Maven, Gradle, some IDE plugins) depend on JAVA_HOME pointing at the "
              "Java installation.");
    // `modernHomeSet` names only the major version, while `homeUnset` above keeps the full version
    // string.
    EXPECT_EQ(Diagnosis::modernHomeSet(jdk("21.0.5", "/J/21")).detail(),
              "Java 21 is installed at /J/21, and JAVA_HOME is pointing at it. Nothing to fix.");
    EXPECT_EQ(Diagnosis::noJDK().headline(), "Java is not installed");
    EXPECT_EQ(Diagnosis::noErrorsFound().detail(),
              "Java is installed and JAVA_HOME is set. Let us know if we should do more.");
    EXPECT_EQ(Diagnosis::unknown("why").headline(), "Couldn't auto-diagnose");
    EXPECT_EQ(Diagnosis::unknown("why").detail(), "why");
}

TEST(JavaDiagnosis, TelemetryIdentityAndCompletionSurface) {
    EXPECT_EQ(Diagnosis::noErrorsFound().telemetryCode(), "no_errors_found");
    EXPECT_EQ(Diagnosis::noErrorsFound().telemetrySummary(), "JDK installed, JAVA_HOME set");
    // The telemetry code does not depend on the JDK's details; "21" is enough here.
    EXPECT_EQ(Diagnosis::homeUnset(jdk("21", "/x")).telemetryCode(), "D2_HomeUnset");
    const std::string exactly120(120, 'r');
    // The summary holds at most 120 characters: a reason of exactly 120 passes whole, and a 121st
    // character is dropped.
    EXPECT_EQ(Diagnosis::unknown(exactly120).telemetrySummary(), exactly120);
    EXPECT_EQ(Diagnosis::unknown(exactly120 + "s").telemetrySummary(), exactly120);
    // Characters, not bytes: a 121-character reason with dashes is cut after 120 of them.
    const std::string dashes = std::string(119, 'r') + "——";
    EXPECT_EQ(Diagnosis::unknown(dashes).telemetrySummary(), std::string(119, 'r') + "—");

    // `noJDK`, `modernHomeSet` and `noErrorsFound` each map to their own prompt surface, while
    // `unknown` is excluded from the completion prompt.
    EXPECT_EQ(Diagnosis::noJDK().completionSurface(),
              CompletionSurface::prompt(BuildIntentSurface::postFix));
    EXPECT_EQ(Diagnosis::modernHomeSet(jdk("21", "/x")).completionSurface(),
              CompletionSurface::prompt(BuildIntentSurface::modernHomeSet));
    EXPECT_EQ(Diagnosis::noErrorsFound().completionSurface(),
              CompletionSurface::prompt(BuildIntentSurface::noErrorsFound));
    EXPECT_EQ(Diagnosis::unknown("x").completionSurface(), CompletionSurface::excluded());
    // `toString` gives the snake_case name of a surface.
    EXPECT_STREQ(toString(BuildIntentSurface::modernHomeSet), "modern_home_set");
}

}  // namespace
}  // namespace kelvano
