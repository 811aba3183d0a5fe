#include "app/check_command.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/process_runner.h"
#include "host/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

// The built executable, run as a user would run it.
ProcessResult kelvano(std::vector<std::string> arguments) {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    LiveProcessRunner runner;
    auto result = runner.run({.executable = std::string(folder ? folder : "build/bin") + "/kelvano",
                              .arguments = std::move(arguments)});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

TEST(CheckCommand, JsonOfASimulatedMacHoldsOnlyTheReport) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    mac.installHomebrew().installBrewProgram("claude").installCommandLineTools().installApplication(
        "Claude.app");
    ASSERT_TRUE(mac.ok());
    const auto run = kelvano({"check", "--json", "--root", folder.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stderr;
    const auto report = nlohmann::json::parse(run.stdout);
    const auto& profile = report.at("profile");
    EXPECT_EQ(profile.at("architecture"), "appleSilicon");
    EXPECT_EQ(profile.at("macosVersion"), nlohmann::json::array({14, 6, 1}));
    EXPECT_EQ(profile.at("homebrewPrefix"), mac.path("/opt/homebrew/bin/brew"));
    EXPECT_TRUE(profile.at("sdkmanRoot").is_null());
    EXPECT_EQ(profile.at("aiTooling").at("claudeCodeDesktop"), true);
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
}

TEST(CheckCommand, DiagnosticsGoToStandardError) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path());
    ASSERT_TRUE(mac.ok());
    std::filesystem::remove(mac.path("/usr/bin/xcode-select"));
    const auto run = kelvano({"check", "--json", "--root", folder.path()});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NO_THROW((void)nlohmann::json::parse(run.stdout));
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
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        const auto run = kelvano(testCase.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.stdout, "");
        EXPECT_EQ(run.stderr.rfind(testCase.message, 0), 0u) << run.stderr;
    }
}

TEST(CheckCommand, DemoMacIsMadeAndRemoved) {
    TemporaryFolder folder;
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    const auto run = kelvano({"check", "--demo"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.stdout.find("Claude Code: " + folder.path() + "/kelvano-demo-"),
              std::string::npos)
        << run.stdout;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace kelvano
