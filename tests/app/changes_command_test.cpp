#include "app/changes_command.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/process_runner.h"
#include "product/change_journal_setup.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;

ProcessResult kelvano(std::vector<std::string> arguments) {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    LiveProcessRunner runner;
    auto result = runner.run({.executable = std::string(folder ? folder : "build/bin") + "/kelvano",
                              .arguments = std::move(arguments)});
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : ProcessResult{};
}

// A lasting demo Mac: set up the shell, list the changes, undo the first: ~/.zprofile is back
// byte for byte.
TEST(ChangesCommand, ADemoMacsShellSetUpIsUndoneByteForByte) {
    TemporaryFolder folder;
    const std::string mac = folder / "mac";
    ASSERT_EQ(kelvano({"demo-mac", mac}).exitCode, 0);
    EXPECT_EQ(kelvano({"demo-mac", mac}).exitCode, 2);  // never over something already there
    const std::string zprofile = SimulatedMac::create(folder / "probe").path("~/.zprofile");
    const std::string path = mac + zprofile.substr((folder / "probe").size());
    const std::string original = readFile(path);

    ASSERT_EQ(kelvano({"apply", "shell-config", "--root", mac}).exitCode, 0);
    ASSERT_NE(readFile(path), original);
    const auto listed = kelvano({"changes", "--json", "--root", mac});
    ASSERT_EQ(listed.exitCode, 0) << listed.stderr;
    const auto changes = nlohmann::json::parse(listed.stdout);
    ASSERT_FALSE(changes.empty());
    const auto& first = changes.back();  // newest first
    EXPECT_EQ(first.at("id"), 1);
    EXPECT_EQ(first.at("file"), "~/.zprofile");
    EXPECT_EQ(first.at("step"), "shell-config");

    const auto restored = kelvano({"restore", "1", "--root", mac});
    EXPECT_EQ(restored.exitCode, 0) << restored.stderr;
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(kelvano({"restore", "one", "--root", mac}).exitCode, 2);
}

// The shared report names nobody and holds no secret, whatever the failed step printed.
TEST(ChangesCommand, TheReportHidesTheUserKeysAndCodes) {
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    ASSERT_TRUE(mac.ok());
    AppServices services = AppServices::live(mac.root());
    services.journal = changeJournal(ProductConfig::claude(), services);
    const std::string home = services.fs->homeDirectory();
    const std::string user = SystemRoot::userName();
    ASSERT_TRUE(services.journal->recordFailure(
        "mcp:brave-search",
        {"Writing " + home + "/.claude.json for " + user, "BRAVE_API_KEY=BSAcanary0123456789abcdef",
         "key sk-ant-api03-canary0123456789", "token ghp_canary0123456789abcdefABCDEF",
         "fine-grained github_pat_11ABCDEFG0123456789_canary0123456789abcdefABCDEF",
         "! First copy your one-time code: CANA-RY42", "/Users/" + user + "/elsewhere"}));
    // A step that ran to its end: its marks are not changes of the report's.
    {
        const auto fs = JournalingFileSystem::forStep(services.fs, services.journal, "notes");
        ASSERT_TRUE(fs->writeTextAtomically(home + "/AGENTS.md", "notes\n"));
    }
    const std::string report = shareableReport(ProductConfig::claude(), services);
    EXPECT_NE(report.find("- 1. "), std::string::npos) << report;
    EXPECT_EQ(report.find("- 0. "), std::string::npos) << report;
    EXPECT_EQ(report.find("stopped before it finished"), std::string::npos) << report;
    for (const std::string& canary :
         {std::string("canary"), std::string("CANA-RY42"), home, "/Users/" + user + "/"})
        EXPECT_EQ(report.find(canary), std::string::npos) << canary << "\n" << report;
    EXPECT_NE(report.find("## The last step that failed"), std::string::npos);
    EXPECT_NE(report.find("mcp:brave-search"), std::string::npos);
    EXPECT_NE(report.find("~/.claude.json"), std::string::npos);
}

// A report written to a file is readable by its owner alone.
TEST(ChangesCommand, TheReportFileIsTheOwnersAlone) {
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    ASSERT_TRUE(mac.ok());
    const AppServices services = AppServices::live(mac.root());
    const std::string file = folder / "report.md";
    std::ostringstream out, err;
    const mode_t mask = ::umask(022);
    const int status = runReport(ProductConfig::claude(), services, file, out, err);
    ::umask(mask);
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_EQ(out.str().rfind("Wrote the report to " + file + ".", 0), 0u);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(testing::readFile(file).find("## "), std::string::npos);
}

}  // namespace
}  // namespace kelvano
