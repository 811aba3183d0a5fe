/*
 * Runs the built brannock program's apply command against a SimulatedMac kept in a fresh temporary
 * folder, one process per call. Each test prepares the simulated Mac and names fixes on the
 * command line as "brew:…", "zprofile:…" or "pkg:…". It then checks the exit code, the exact
 * stdout and stderr text, and the files left under the simulated root. The brannock helper
 * launches the program, and the BrannockApply fixture gives every test its own Mac and the
 * matching --root path.
 */
#include "app/java_apply_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/process_runner.h"
#include "host/text.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;

// Takes the program from KELVANO_BIN_DIR, or from build/bin when that is unset. A launch that
// fails is recorded as a test failure and returns an empty ProcessResult, so the caller's checks
// fail on empty output and do not read a missing value.
ProcessResult brannock(std::vector<std::string> arguments) {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    LiveProcessRunner runner;
    auto result =
        runner.run({.executable = std::string(folder ? folder : "build/bin") + "/brannock",
                    .arguments = std::move(arguments)});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

// The members are initialised in declaration order, so folder must come first: mac and root are
// both built from folder / "mac", and root is the same path given to --root.
class BrannockApply : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder / "mac");
    std::string root = folder / "mac";
};

// A dry run prints the change to ~/.zprofile and the commands, and neither writes nor runs.
TEST_F(BrannockApply, ADryRunShowsEverythingAndChangesNothing) {
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    // The dry run's output is compared against this copy, taken before the run, to show the file
    // was not touched.
    const std::string before = readFile(mac.path("~/.zprofile"));
    const auto run = brannock({"apply", "--root", root, "--dry-run", "brew:temurin@21",
                               "zprofile:/Library/Java/JavaVirtualMachines/t.jdk/Contents/Home"});
    EXPECT_EQ(run.exitCode, 0) << run.stderr;
    EXPECT_NE(run.stdout.find("[1/2] Installing Temurin via Homebrew\n"
                              "Would run: brew install --cask temurin@21\n"
                              "[2/2] Set JAVA_HOME\nAppending to ~/.zprofile:\n"),
              std::string::npos)
        << run.stdout;
    EXPECT_NE(
        run.stdout.find("  + export JAVA_HOME=$(" + mac.path("/usr/libexec/java_home") + ")\n"),
        std::string::npos);
    EXPECT_TRUE(run.stdout.ends_with("Nothing was run or written (--dry-run).\n")) << run.stdout;
    EXPECT_EQ(readFile(mac.path("~/.zprofile")), before);
    // No backup file beside ~/.zprofile appears either.
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zprofile.bak")));
    // The simulated Mac records the commands it runs; an empty brew record means the install was
    // only printed.
    EXPECT_TRUE(mac.calls("brew").empty());
}

// The real run: Temurin through Homebrew, then JAVA_HOME in ~/.zprofile, its change printed
// before it is written.
TEST_F(BrannockApply, InstallsThenWritesWithThePreviewFirst) {
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    const auto run = brannock({"apply", "--root", root, "brew:temurin@21",
                               "zprofile:/Library/Java/JavaVirtualMachines/t.jdk/Contents/Home"});
    EXPECT_EQ(run.exitCode, 0) << run.stdout << run.stderr;
    // The expected line calls java_home under the simulated root, not the host's /usr/libexec.
    const std::string javaHome = "export JAVA_HOME=$(" + mac.path("/usr/libexec/java_home") + ")";
    const auto preview = run.stdout.find("  + " + javaHome + "\n");
    const auto done = run.stdout.find("JAVA_HOME set in ~/.zprofile.\n");
    ASSERT_NE(preview, std::string::npos) << run.stdout;
    // The preview offset must come before the completion line, so the change is shown before it is
    // written.
    EXPECT_LT(preview, done);
    EXPECT_NE(run.stdout.find("Temurin installed.\n"), std::string::npos);
    // This release file exists only if the simulated brew install put the temurin-21 JDK in place.
    EXPECT_TRUE(std::filesystem::exists(
        mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/release")));
    EXPECT_NE(readFile(mac.path("~/.zprofile")).find(javaHome), std::string::npos);
    // Again: nothing more to write.
    const auto again = brannock({"apply", "--root", root, "zprofile:/J"});
    // The second run names another path, "/J". The existing line that uses java_home is still
    // taken as already setting JAVA_HOME, so the run has one step and writes nothing.
    EXPECT_EQ(again.stdout,
              "[1/1] Set JAVA_HOME\nYour ~/.zprofile already sets JAVA_HOME via "
              "`$(/usr/libexec/java_home)` — no changes needed.\n");
}

// Adoptium's package, downloaded from the simulated Mac's Adoptium: the step is counted, and
// through a pipe (no terminal) the download prints a line at most at every tenth.
TEST_F(BrannockApply, ThePackagesDownloadIsCountedAndPrintedATenthAtATime) {
    // No Homebrew is installed here; the pkg fix downloads on its own.
    ASSERT_TRUE(mac.ok());
    const auto run = brannock({"apply", "--root", root, "pkg:21"});
    ASSERT_EQ(run.exitCode, 0) << run.stdout << run.stderr;
    EXPECT_TRUE(run.stdout.starts_with("[1/1] Installing Temurin 21 (direct PKG)\n")) << run.stdout;
    std::vector<std::string> progress;
    for (const auto& line : text::splitLines(run.stdout)) {
        if (line.starts_with("  Downloading OpenJDK21U-jdk_"))
            progress.push_back(line);
    }
    // A tenth is printed at most once, from 0% to 100%, which gives at most 11 lines. At least two
    // lines are expected.
    EXPECT_GE(progress.size(), 2u) << run.stdout;
    EXPECT_LE(progress.size(), 11u) << run.stdout;
    ASSERT_FALSE(progress.empty());
    // Each tenth once at most, in order.
    int tenth = -1;
    for (const auto& line : progress) {
        const auto sign = line.find('%');
        ASSERT_NE(sign, std::string::npos) << line;
        // The three characters before '%' hold the right-aligned number. For example, in " 40%"
        // the substring " 40" parses to 40 (stoi skips the space), which is tenth 4.
        const int percent = std::stoi(line.substr(sign - 3, 3));
        // Each tenth must be strictly greater than the previous one. Starting from -1 lets a first
        // line at 0% pass, and no tenth can repeat.
        EXPECT_GT(percent / 10, tenth) << run.stdout;
        tenth = percent / 10;
    }
    EXPECT_NE(progress.back().find("[####################] 100%  "), std::string::npos)
        << progress.back();
    // A pipe gets whole lines, so the bar is never redrawn in place with carriage returns.
    EXPECT_EQ(run.stdout.find('\r'), std::string::npos);
    EXPECT_EQ(run.stdout.find("Downloaded "), std::string::npos);  // the bar says it
    EXPECT_EQ(run.stdout.find("✓"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(
        mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home/release")));
}

TEST_F(BrannockApply, BadInvocationsChangeNothingAndSaySo) {
    ASSERT_TRUE(mac.ok());
    // A single unknown fix rejects the whole command with exit 2, so the valid brew fix before it
    // does not run either, and stdout stays empty.
    auto run = brannock({"apply", "--root", root, "brew:temurin@21", "pkg:abc"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.stderr.starts_with("There is no fix \"pkg:abc\". Fixes: ")) << run.stderr;
    EXPECT_EQ(run.stdout, "");
    // Without --root the command works on the host machine; the test expects it to be refused as
    // not a Mac.
    run = brannock({"apply", "brew:temurin@21"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.stderr.find("isn't a Mac"), std::string::npos) << run.stderr;
    // Passing --git-name with the homebrew fix is a usage error as well.
    run = brannock({"apply", "--root", root, "--git-name", "Ada", "homebrew"});
    EXPECT_EQ(run.exitCode, 2);
    // A failing install ends the run with its code, and nothing after it runs.
    run = brannock({"apply", "--root", root, "brew:temurin@21", "zprofile:/J"});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.stdout,
              "[1/2] Installing Temurin via Homebrew\nHomebrew not found in /opt/homebrew/bin "
              "or /usr/local/bin.\n");
    EXPECT_EQ(run.stderr, "“Installing Temurin via Homebrew” failed (exit code -1).\n");
    // The zprofile step never ran, so no backup of ~/.zprofile exists.
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zprofile.bak")));
}

}  // namespace
}  // namespace kelvano
