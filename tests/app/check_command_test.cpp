/*
 * Runs the built kelvano and brannock executables against simulated Macs. It checks the check
 * command's readable and JSON reports, its exit codes and where its diagnostics go. It also checks
 * the --drive mode, which answers each command read from standard input with exactly one JSON
 * line. Most tests build a Mac in a TemporaryFolder and pass it with --root; --demo must create
 * its own Mac under TMPDIR and remove it afterwards. Exit code 1 marks a Mac with something left
 * to do, 0 a Mac with nothing left, and 2 a bad command line.
 */
#include "app/check_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/process_runner.h"
#include "host/text.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

// A built executable, run as a user would run it.
ProcessResult run(const std::string& executable, std::vector<std::string> arguments) {
    // KELVANO_BIN_DIR chooses the folder that holds the built executables. The relative default
    // assumes the working folder contains build/bin.
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    LiveProcessRunner runner;
    auto result =
        runner.run({.executable = std::string(folder ? folder : "build/bin") + "/" + executable,
                    .arguments = std::move(arguments)});
    // A failed launch fails the test but still returns an empty result, so callers always get a
    // value to inspect.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

ProcessResult kelvano(std::vector<std::string> arguments) {
    return run("kelvano", std::move(arguments));
}
ProcessResult brannock(std::vector<std::string> arguments) {
    return run("brannock", std::move(arguments));
}

TEST(CheckCommand, JsonOfASimulatedMacHoldsOnlyTheReport) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew().installBrewProgram("claude").installCommandLineTools().installApplication(
        "Claude.app");
    ASSERT_TRUE(mac.ok());
    const auto run = kelvano({"check", "--json", "--root", folder.path()});
    // Skills, MCP servers and languages are always on offer, so the Mac is never all ready.
    ASSERT_EQ(run.exitCode, 1) << run.stderr;
    // Scripts find the version first, before anything they might not know.
    EXPECT_EQ(nlohmann::ordered_json::parse(run.stdout).begin().key(), "schemaVersion");
    const auto report = nlohmann::json::parse(run.stdout);
    EXPECT_EQ(report.at("schemaVersion"), 1);
    const auto& profile = report.at("profile");
    EXPECT_EQ(profile.at("architecture"), "appleSilicon");
    EXPECT_EQ(profile.at("macosVersion"), nlohmann::json::array({14, 6, 1}));
    EXPECT_EQ(profile.at("homebrewPrefix"), mac.path("/opt/homebrew/bin/brew"));
    EXPECT_TRUE(profile.at("sdkmanRoot").is_null());
    EXPECT_EQ(profile.at("aiTooling").at("claudeCodeDesktop"), true);
    // These counts fix how many AI tools and terminals the profile reports. Adding one to the
    // report makes this test fail until the count is updated.
    EXPECT_EQ(profile.at("aiTooling").size(), 14u);
    EXPECT_EQ(profile.at("terminals").size(), 7u);
    EXPECT_EQ(profile.at("hasDeveloperTooling"), true);
    EXPECT_EQ(profile.at("javaState").at("installedJDKs"), nlohmann::json::array());
    const auto& probes = report.at("probes");
    EXPECT_EQ(probes.at("distinctClaudeLocations"),
              nlohmann::json::array({mac.path("/opt/homebrew/bin/claude")}));
    EXPECT_EQ(probes.at("versionOutput"), "2.0.14 (Claude Code)");
    EXPECT_EQ(probes.at("versionExitCode"), 0);
    // java_home has no JDKs to list; nothing about it reaches standard output.
    EXPECT_EQ(run.stdout.find("Couldn't"), std::string::npos);

    const auto& workflow = report.at("workflow");
    // Workflow items are checked by position. Index 1 is the Claude CLI, found ready. Index 2 is
    // the terminal item, whose only action is a Homebrew install with its label, caption and
    // verify policy.
    ASSERT_EQ(workflow.size(), 13u);
    EXPECT_EQ(workflow[1].at("id"), "claude-cli");
    EXPECT_EQ(workflow[1].at("classification"), "ready");
    EXPECT_EQ(workflow[1].at("placement"), "primary");
    EXPECT_EQ(workflow[1].at("detail"), "`claude` runs: 2.0.14 (Claude Code)");
    EXPECT_EQ(workflow[2].at("id"), "warp");
    nlohmann::json warpAction = {
        {"id", "brew:warp"},
        {"displayLabel", "Install Warp (recommended)"},
        {"caption",
         "We'll install Warp via Homebrew — the modern, AI-assisted macOS terminal we "
         "recommend for working with Claude Code."},
        {"verifyPolicy", "installCompletion"}};
    EXPECT_EQ(workflow[2].at("actions"), nlohmann::json::array({warpAction}));
    EXPECT_EQ(report.at("java").at("diagnosis"), "no_errors_found");
    EXPECT_EQ(report.at("java").at("headline"), "Java is installed");
    const auto& languages = report.at("languages");
    ASSERT_EQ(languages.size(), 5u);
    // The first language is python, not found. Its status text is JSON null, not an empty string.
    EXPECT_EQ(languages[0],
              nlohmann::json(
                  {{"language", "python"}, {"detection", "notFound"}, {"statusText", nullptr}}));
}

TEST(CheckCommand, ReadableReportMarksEachDomain) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    const auto run = kelvano({"check", "--root", folder.path()});
    EXPECT_EQ(run.exitCode, 1);
    // rfind with a start position of 0 can only match at the beginning, so this checks that the
    // report opens with its title line.
    EXPECT_EQ(run.stdout.rfind("Kelvano for Claude Code — the Mac at " + folder.path() + "\n", 0),
              0u);
    // The two items must be adjacent and in this order. The action's caption is indented four
    // spaces under the item marked '+'.
    EXPECT_NE(run.stdout.find("\n✓ Homebrew is installed\n+ Claude Code CLI isn't installed\n"
                              "    We'll install it via Homebrew (`claude-code@latest`) and verify "
                              "`claude --version` runs.\n"),
              std::string::npos)
        << run.stdout;
}

TEST(CheckCommand, BrannockGivesTheJavaVerdict) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installJDK("temurin-21.jdk", "21.0.5");
    ASSERT_TRUE(mac.ok());
    const std::string home =
        mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");

    // Without JAVA_HOME, the verdict marked '!' names the installed JDK's version, vendor,
    // architecture and home folder.
    auto unset = brannock({"check", "--root", folder.path()});
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_NE(unset.stdout.find("! JAVA_HOME isn't set\n    Java 21.0.5 (Eclipse Adoptium, arm64) "
                                "is installed at " +
                                home),
              std::string::npos)
        << unset.stdout;

    // Exporting JAVA_HOME in ~/.zprofile is enough for brannock to count Java as set up, so the
    // exit code falls to 0.
    mac.writeFile("~/.zprofile", "export JAVA_HOME=" + home + "\n");
    const auto set = brannock({"check", "--json", "--root", folder.path()});
    EXPECT_EQ(set.exitCode, 0);
    const auto report = nlohmann::json::parse(set.stdout);
    EXPECT_EQ(report.at("java").at("diagnosis"), "D4_ModernHomeSet");
    EXPECT_EQ(report.at("java").at("headline"), "Java is set up correctly");
}

// A JDK that SDKMAN installed is listed as SDKMAN's, and JAVA_HOME naming it is Java set up.
TEST(CheckCommand, AVersionManagersJDKIsListedAsItsOwn) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installSDKMAN().installJDKWithSDKMAN("21.0.1-tem", "21.0.1");
    const std::string home = mac.path("~/.sdkman/candidates/java/21.0.1-tem");
    mac.writeFile("~/.zprofile", "export JAVA_HOME=" + home + "\n");
    ASSERT_TRUE(mac.ok());
    const auto run = brannock({"check", "--json", "--root", folder.path()});
    const auto report = nlohmann::json::parse(run.stdout);
    // This JDK has an empty architecture. The manager fields record that SDKMAN installed it and
    // under which identifier.
    EXPECT_EQ(report.at("profile").at("javaState").at("installedJDKs"),
              nlohmann::json::array({{{"version", "21.0.1"},
                                      {"vendor", "Eclipse Adoptium"},
                                      {"architecture", ""},
                                      {"path", home},
                                      {"manager", "sdkman"},
                                      {"managerVersion", "21.0.1-tem"}}}));
    EXPECT_EQ(report.at("java").at("diagnosis"), "D4_ModernHomeSet");
}

// SDKMAN's hook, in ~/.zshrc where its installer puts it, sets JAVA_HOME to its `current` link:
// a new Terminal window has the JDK that link leads to, and Java counts as set up.
TEST(CheckCommand, SDKMANsJavaHomeInZshrcIsItsCurrentJDK) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installSDKMAN()
        .installJDKWithSDKMAN("21.0.1-tem", "21.0.1", true)
        .writeFile("~/.zshrc", "export JAVA_HOME=\"$HOME/.sdkman/candidates/java/current\"\n");
    ASSERT_TRUE(mac.ok());
    const auto run = brannock({"check", "--json", "--root", folder.path()});
    const auto report = nlohmann::json::parse(run.stdout);
    EXPECT_EQ(report.at("java").at("diagnosis"), "D4_ModernHomeSet") << run.stdout;
}

TEST(CheckCommand, DiagnosticsGoToStandardError) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    std::filesystem::remove(mac.path("/usr/bin/xcode-select"));
    const auto run = kelvano({"check", "--json", "--root", folder.path()});
    ASSERT_EQ(run.exitCode, 1);
    // json::accept succeeds only if all of standard output parses as one JSON value, so a stray
    // diagnostic line there would fail it.
    EXPECT_TRUE(nlohmann::json::accept(run.stdout));
    // Off a Mac the machine has no xcode-select either, so launching it fails and is logged.
    EXPECT_NE(run.stderr.find("Couldn't run `/usr/bin/xcode-select -p`"), std::string::npos);
}

TEST(CheckCommand, BadCommandLinesChangeNothingAndSaySo) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"check", "--root"}, "kelvano: --root needs a folder."},
        {{"check", "--frobnicate"}, "kelvano: unknown argument \"--frobnicate\"."},
        {{"check", "--root", "/no/such/folder"},
         "There is no folder at /no/such/folder to use as the system root."},
        {{"check", "--demo", "--root", "/tmp"},
         "kelvano: --demo and --root can't be used together."},
    };
    // SCOPED_TRACE labels each failure with the case's message, since every case runs in the same
    // loop.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        const auto run = kelvano(testCase.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.stdout, "");
        // Each message must be at the very start of standard error.
        EXPECT_EQ(run.stderr.rfind(testCase.message, 0), 0u) << run.stderr;
    }
}

TEST(CheckCommand, DemoMacIsMadeAndRemoved) {
    TemporaryFolder folder;
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    const auto run = kelvano({"check", "--demo", "--json"});
    const auto text = kelvano({"check", "--demo"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(run.exitCode, 1);
    const auto claude =
        nlohmann::json::parse(run.stdout).at("probes").at("distinctClaudeLocations");
    ASSERT_EQ(claude.size(), 1u);
    // The demo Mac's claude path starts with a kelvano-demo- folder under TMPDIR.
    EXPECT_EQ(claude[0].get<std::string>().rfind(folder.path() + "/kelvano-demo-", 0), 0u);
    EXPECT_EQ(text.stdout.rfind("Kelvano for Claude Code — the demo Mac (simulated; nothing on "
                                "this machine was looked at)\n",
                                0),
              0u)
        << text.stdout;
    // The folder is empty once both runs have finished, so each demo run removed the Mac it made.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

TEST(DriveCommand, ScreensAnswerOneJsonLineACommand) {
    testing::TemporaryFolder folder;
    auto mac = SimulatedMac::demo(folder.path());
    ASSERT_TRUE(mac.ok());
    // A Mac without java_home: the profile's probe of it cannot start, and says so on standard
    // error, never between the JSON lines.
    std::filesystem::remove(mac.path("/usr/libexec/java_home"));
    const char* bin = std::getenv("KELVANO_BIN_DIR");
    // Eight commands are piped in, one per line. Each one, including the invalid ones, must
    // produce exactly one JSON line on standard output.
    const std::string script =
        "printf 'press consent-continue\\nwait\\npress welcome-diagnose-button\\nwait\\n"
        "press nope\\nfrobnicate\\nback\\nback\\n' | " +
        std::string(bin ? bin : "build/bin") + "/kelvano --drive --root " + folder.path();
    LiveProcessRunner runner;
    const auto run = runner.run({.executable = "/bin/sh", .arguments = {"-c", script}});
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->exitCode, 0) << run->stderr;
    std::vector<nlohmann::json> lines;
    for (const auto& line : text::splitLines(run->stdout))
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 8u);

    EXPECT_EQ(lines[0].at("screen").dump().find("welcome-diagnose-button") != std::string::npos,
              true);
    EXPECT_EQ(lines[0].at("events")[0].at("name"), "consent_given");
    EXPECT_EQ(lines[1].at("events")[0].at("name"), "app_launched");
    EXPECT_EQ(lines[2].at("title"), "Kelvano for Claude Code");  // loading
    EXPECT_EQ(lines[3].at("title"), "Diagnosis");
    EXPECT_EQ(lines[3].at("events")[0].at("name"), "diagnosis_reached");
    EXPECT_EQ(lines[4], nlohmann::json({{"error", "No element \"nope\" on this screen."}}));
    EXPECT_EQ(lines[5].at("error").get<std::string>().rfind("Unknown command \"frobnicate\".", 0),
              0u);
    EXPECT_EQ(lines[6].at("title"), "Kelvano for Claude Code");  // back on the welcome screen
    EXPECT_EQ(lines[7], nlohmann::json({{"error", "There is no screen to go back to."}}));
    // The failed java_home probe is reported on standard error. Every standard output line above
    // parsed as JSON, so it never appeared there.
    EXPECT_NE(run->stderr.find("/usr/libexec/java_home"), std::string::npos) << run->stderr;
}

// Bytes that are not UTF-8 in a command end up in the answer (the id it could not find); the
// answer is still a JSON line, with U+FFFD in their place, and the drive goes on.
TEST(DriveCommand, TextThatIsNotUTF8IsAnsweredNotFatal) {
    const char* bin = std::getenv("KELVANO_BIN_DIR");
    LiveProcessRunner runner;
    // \377 in the printf format becomes the byte 0xFF, which can never appear in valid UTF-8.
    const auto run = runner.run({.executable = "/bin/sh",
                                 .arguments = {"-c", "printf 'press bad\\377id\\nback\\n' | " +
                                                         std::string(bin ? bin : "build/bin") +
                                                         "/kelvano --drive --demo"}});
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run->exitCode, 0) << run->stderr;
    const auto lines = text::splitLines(run->stdout);
    ASSERT_EQ(lines.size(), 2u) << run->stdout;
    // The invalid byte comes back as U+FFFD inside the error message, and the back command after
    // it is still answered.
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              nlohmann::json({{"error", "No element \"bad\uFFFDid\" on this screen."}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1]),
              nlohmann::json({{"error", "There is no screen to go back to."}}));
}

}  // namespace
}  // namespace kelvano
