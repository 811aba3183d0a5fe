// Both programs run as root for the person at the Mac (`--user NAME`), as management tools run
// them: everything made in the home folder is theirs, their login shell runs wholly as them, and
// the administrator steps run as root without a dialog. These tests need root (CI runs them as
// root) and the account `nobody`.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "host/process_runner.h"
#include "host/run_as.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;

std::string programPath(const std::string& name) {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    return std::string(folder ? folder : "build/bin") + "/" + name;
}

ProcessResult run(const std::string& program, std::vector<std::string> arguments,
                  std::optional<Environment> environment = std::nullopt) {
    LiveProcessRunner runner;
    auto result = runner.run({.executable = programPath(program),
                              .arguments = std::move(arguments),
                              .environment = std::move(environment)});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

// Whether every folder on the way to `path` lets others through.
bool othersCanReach(std::filesystem::path path) {
    for (; path.has_relative_path(); path = path.parent_path()) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// Every path under `folder` (itself included) whose owner is not `uid`.
std::vector<std::string> notOwnedBy(const std::string& folder, uid_t uid) {
    std::vector<std::string> found;
    const auto check = [&](const std::filesystem::path& path) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && info.st_uid != uid)
            found.push_back(path.string() + " (owner " + std::to_string(info.st_uid) + ")");
    };
    check(folder);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entries(folder, error), end;
         !error && entries != end; entries.increment(error))
        check(entries->path());
    return found;
}

std::set<std::string> words(const std::string& line) {
    std::istringstream stream(line);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

// A simulated Mac whose person is `nobody`, in a folder `nobody` can reach. Its ~/.zprofile
// writes down who the login shell runs as.
class RunAsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // A sanitizer build's LeakSanitizer stops the program's threads through /proc at its
        // end, which a process whose effective user changed may not do (it is no longer
        // dumpable): the programs run here leave leak checks to the other tests.
        const char* options = std::getenv("ASAN_OPTIONS");
        ::setenv(
            "ASAN_OPTIONS",
            ((options && *options ? std::string(options) + ":" : std::string()) + "detect_leaks=0")
                .c_str(),
            1);
        if (::geteuid() != 0)
            GTEST_SKIP() << "--user is for a program run as root; run these tests as root.";
        auto user = runAs::lookUp("nobody");
        if (!user)
            GTEST_SKIP() << "This machine has no user named nobody.";
        nobody = std::move(user).value();
        ::chmod(folder.path().c_str(), 0755);
        if (!othersCanReach(folder.path()))
            GTEST_SKIP() << "The user nobody can't reach " << folder.path()
                         << " (TMPDIR), where the simulated Mac is made.";
        mac.emplace(SimulatedMac::demo(folder / "mac"));
        mac->appendFile("~/.zprofile",
                        "{ id -u; id -G; id -ru; id -rg; echo \"$USER $LOGNAME $HOME\"; pwd; } "
                        ">\"$HOME/login-shell-ids\"\n");
        ASSERT_TRUE(mac->ok()) << mac->error()->message;
        home = mac->root().home();
    }

    void handToNobody() {
        mac->handTo(nobody.uid, nobody.gid);
        ASSERT_TRUE(mac->ok()) << mac->error()->message;
    }

    TemporaryFolder folder;
    std::optional<SimulatedMac> mac;
    UserIdentity nobody;
    std::string home;
};

TEST_F(RunAsCommand, ApplyAsRootForAUserLeavesNothingOfRootsInTheirHome) {
    handToNobody();
    // Start-up files, an install script run through the login shell, a Homebrew formula.
    const auto applied = run("kelvano", {"apply", "shell-config", "uv", "brew:mise", "--root",
                                         folder / "mac", "--user", "nobody"});
    ASSERT_EQ(applied.exitCode, 0) << applied.stdout << applied.stderr;
    EXPECT_TRUE(std::filesystem::exists(home + "/.local/bin/uv"));
    EXPECT_TRUE(std::filesystem::exists(mac->path("/opt/homebrew/bin/mise")));
    const std::string journal = home + "/Library/Application Support/Kelvano for Claude Code";
    EXPECT_TRUE(std::filesystem::exists(journal + "/changes.jsonl"));
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());
    EXPECT_EQ(notOwnedBy(mac->path("/opt/homebrew"), nobody.uid), std::vector<std::string>());

    // The login shell ran wholly as nobody: its real ids too, so nothing could take root back.
    std::istringstream ids(readFile(home + "/login-shell-ids"));
    std::string uid, groups, realUID, realGID, names;
    std::getline(ids, uid);
    std::getline(ids, groups);
    std::getline(ids, realUID);
    std::getline(ids, realGID);
    std::getline(ids, names);
    std::string workingFolder;
    std::getline(ids, workingFolder);
    EXPECT_EQ(uid, std::to_string(nobody.uid));
    EXPECT_EQ(realUID, std::to_string(nobody.uid));
    EXPECT_EQ(realGID, std::to_string(nobody.gid));
    std::set<std::string> expectedGroups;
    for (const gid_t group : nobody.groups)
        expectedGroups.insert(std::to_string(group));
    EXPECT_EQ(words(groups), expectedGroups);
    EXPECT_EQ(names, "nobody nobody " + home);
    // It starts in their home folder, not in root's working folder.
    EXPECT_EQ(workingFolder, home);

    // The journal is theirs and reads back for them.
    const auto changes = run("kelvano", {"changes", "--root", folder / "mac", "--user", "nobody"});
    EXPECT_EQ(changes.exitCode, 0) << changes.stderr;
    EXPECT_NE(changes.stdout.find(".zprofile"), std::string::npos) << changes.stdout;
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());
}

// A change made in a folder the user chose, outside the home, is theirs to put back: the folder
// is theirs, not root's.
TEST_F(RunAsCommand, RestoresAChangeInAFolderTheUserChose) {
    handToNobody();
    const std::string project = folder / "project";
    std::filesystem::create_directory(project);
    ASSERT_EQ(::chown(project.c_str(), nobody.uid, nobody.gid), 0);
    const auto applied = run("kelvano", {"apply", "example:simple", "--project-folder", project,
                                         "--root", folder / "mac", "--user", "nobody"});
    ASSERT_EQ(applied.exitCode, 0) << applied.stdout << applied.stderr;
    ASSERT_TRUE(std::filesystem::exists(project + "/README.md"));
    const auto changes =
        run("kelvano", {"changes", "--json", "--root", folder / "mac", "--user", "nobody"});
    ASSERT_EQ(changes.exitCode, 0) << changes.stderr;
    // The number of the change that created README.md.
    const size_t file = changes.stdout.find(project + "/README.md");
    ASSERT_NE(file, std::string::npos) << changes.stdout;
    const std::string key = "\"id\": ";
    const size_t id = changes.stdout.rfind(key, file);
    ASSERT_NE(id, std::string::npos) << changes.stdout;
    const std::string number = std::to_string(std::stoi(changes.stdout.substr(id + key.size())));

    const auto restored =
        run("kelvano", {"restore", number, "--root", folder / "mac", "--user", "nobody"});
    EXPECT_EQ(restored.exitCode, 0) << restored.stdout << restored.stderr;
    EXPECT_FALSE(std::filesystem::exists(project + "/README.md"));
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());
}

// On this machine's own Mac the environment is root's: the shell checked is the user's login
// shell, whose start-up files the setup changes, not root's SHELL.
TEST_F(RunAsCommand, TheShellIsTheUsersLoginShell) {
    ASSERT_FALSE(nobody.shell.empty());
    const std::string expected = std::filesystem::path(nobody.shell).filename().string();
    for (const std::string rootsShell : {"/bin/bash", "/bin/zsh"}) {
        if (std::filesystem::path(rootsShell).filename() == expected)
            continue;
        Environment environment = currentEnvironment();
        environment["SHELL"] = rootsShell;
        const auto checked = run("kelvano", {"check", "--json", "--user", "nobody"}, environment);
        const std::string key = "\"shell\": \"";
        const size_t at = checked.stdout.find(key);
        ASSERT_NE(at, std::string::npos) << checked.stdout << checked.stderr;
        std::string shell = checked.stdout.substr(at + key.size());
        shell = shell.substr(0, shell.find('"'));
        // zsh, bash and fish by name, any other as other:NAME.
        EXPECT_TRUE(shell == expected || shell == "other:" + expected)
            << rootsShell << ": " << shell;
    }
}

TEST_F(RunAsCommand, ThePackageInstallRunsAsRootWithoutADialog) {
    handToNobody();
    const auto applied =
        run("brannock", {"apply", "pkg:25", "--root", folder / "mac", "--user", "nobody"});
    ASSERT_EQ(applied.exitCode, 0) << applied.stdout << applied.stderr;
    EXPECT_NE(applied.stdout.find("Running /usr/sbin/installer as root…"), std::string::npos)
        << applied.stdout;
    EXPECT_TRUE(mac->calls("osascript").empty());  // no password dialog
    const auto installs = mac->calls("installer");
    ASSERT_EQ(installs.size(), 1u);
    // The installer had a copy only root could change, not the download in the user's caches.
    ASSERT_GE(installs[0].size(), 2u);
    EXPECT_EQ(installs[0][1].rfind(home, 0), std::string::npos) << installs[0][1];
    struct stat jdk;
    ASSERT_EQ(::stat(mac->path("/Library/Java/JavaVirtualMachines/temurin-25.jdk").c_str(), &jdk),
              0);
    EXPECT_EQ(jdk.st_uid, 0u);
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());
}

// The plan and its key file are read as root; what the plan makes in the home is the user's.
TEST_F(RunAsCommand, PlanApplyAsRootForAUserLeavesNothingOfRootsInTheirHome) {
    handToNobody();
    const std::string keyFile = folder / "firecrawl.key";
    testing::writeFile(keyFile, "fc-secret-4711\n");
    ::chmod(keyFile.c_str(), 0600);  // root's alone
    const std::string plan = folder / "plan.toml";
    testing::writeFile(plan,
                       "product = \"claude\"\n"
                       "ready = [\"homebrew\", \"shell-config\"]\n"
                       "skills = [\"avoid-ai-writing\"]\n"
                       "languages = [\"python\"]\n"
                       "[git]\nname = \"Grace Hopper\"\nemail = \"grace@example.com\"\n"
                       "[mcp.firecrawl]\nkey_file = \"" +
                           keyFile + "\"\n");
    const auto applied = run(
        "kelvano", {"plan", "apply", plan, "--root", folder / "mac", "--user", "nobody", "--json"});
    ASSERT_EQ(applied.exitCode, 0) << applied.stdout << applied.stderr;
    EXPECT_NE(applied.stdout.find("\"failed\":false"), std::string::npos) << applied.stdout;
    EXPECT_NE(readFile(home + "/.gitconfig").find("Grace Hopper"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home + "/.local/bin/uv"));
    EXPECT_EQ(readFile(home + "/login-shell-ids").substr(0, std::to_string(nobody.uid).size()),
              std::to_string(nobody.uid));
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());
}

// The device-management script acts for the owner of the console, refuses while root owns it
// (nobody is logged in), and passes the exit code of `plan apply` through.
TEST_F(RunAsCommand, TheManagementScriptActsForThePersonAtTheConsole) {
    handToNobody();
    const std::string plan = folder / "plan.toml";
    testing::writeFile(plan, "product = \"claude\"\nready = [\"shell-config\"]\n");
    const std::string console = folder / "console";
    testing::writeFile(console, "");
    Environment environment = currentEnvironment();
    environment["KELVANO"] = programPath("kelvano");
    environment["PLAN"] = plan;
    environment["KELVANO_CONSOLE"] = console;
    const auto script = [&] {
        return LiveProcessRunner().run(
            {.executable = "/bin/sh",
             .arguments = {KELVANO_SOURCE_DIR "/integrations/mdm/kelvano-plan.sh", "--root",
                           folder / "mac"},
             .environment = environment});
    };
    const std::string zprofile = readFile(home + "/.zprofile");

    auto result = script();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->exitCode, 75);
    EXPECT_EQ(result->stderr,
              "Nobody is logged in at this Mac, so there is no one to set it up for yet; run this "
              "again later.\n");
    EXPECT_EQ(result->stdout, "");
    EXPECT_EQ(readFile(home + "/.zprofile"), zprofile);

    ASSERT_EQ(::chown(console.c_str(), nobody.uid, nobody.gid), 0);
    result = script();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->exitCode, 0) << result->stdout << result->stderr;
    EXPECT_NE(result->stdout.find("\"id\":\"shell-config\",\"title\":\"zsh start-up files\","
                                  "\"status\":\"changed\""),
              std::string::npos)
        << result->stdout;
    EXPECT_EQ(readFile(home + "/login-shell-ids").substr(0, std::to_string(nobody.uid).size()),
              std::to_string(nobody.uid));
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());

    testing::writeFile(plan, "product = \"claude\"\ncolour = 1\n");
    result = script();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->exitCode, 2) << result->stdout << result->stderr;
}

// The demo Mac made for a run as root for a user is theirs, and goes again afterwards.
TEST_F(RunAsCommand, TheDemoMacIsTheUsersAndGoesAfterwards) {
    TemporaryFolder temporary;
    ::chmod(temporary.path().c_str(), 0755);
    Environment environment = currentEnvironment();
    environment["TMPDIR"] = temporary.path();
    const auto applied =
        run("kelvano", {"apply", "shell-config", "--demo", "--user", "nobody"}, environment);
    EXPECT_EQ(applied.exitCode, 0) << applied.stdout << applied.stderr;
    EXPECT_NE(applied.stdout.find("Configured ~/.zprofile"), std::string::npos) << applied.stdout;
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(RunAsCommand, RefusesWhatWouldLeaveRootsFilesOrNoOneToActFor) {
    const std::string root = folder / "mac";
    const std::string zprofile = readFile(home + "/.zprofile");
    struct Case {
        std::string what;
        std::string program;
        std::vector<std::string> arguments;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"root on this machine's own Mac",
         "kelvano",
         {"check"},
         "kelvano: This program runs as root. Homebrew refuses to run as root, and what this "
         "program makes in a home folder must belong to the person at the Mac. Name them with "
         "--user NAME (on a Mac the person at the Mac is the owner of /dev/console: `stat -f "
         "%Su /dev/console`).\n"},
        {"root on this machine's own Mac", "brannock", {"changes"}, "Name them with --user NAME"},
        {"root on this machine's own Mac", "kelvano", {"report"}, "Name them with --user NAME"},
        {"a user that doesn't exist",
         "kelvano",
         {"apply", "shell-config", "--root", root, "--user", "no-such-user-here"},
         "kelvano: There is no user named \"no-such-user-here\" on this machine. Name the "
         "person at the Mac with --user.\n"},
        {"the window, which would open links as root",
         "kelvano",
         {"--root", root, "--user", "nobody"},
         "kelvano: the window doesn't take --user: it would open links as root. Run it as the "
         "person at the Mac, or use check, apply or plan with --user.\n"},
        {"--user without a name",
         "brannock",
         {"check", "--root", root, "--user"},
         "brannock: --user needs the name of a user."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refused = run(c.program, c.arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.stdout << refused.stderr;
        EXPECT_NE(refused.stderr.find(c.said), std::string::npos) << refused.stderr;
    }

    // A simulated Mac whose home is the user's: without --user, root would leave its files there.
    handToNobody();
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"apply", "shell-config", "--root", root}, {"check", "--root", root}}) {
        const auto refused = run("kelvano", arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.stdout << refused.stderr;
        EXPECT_NE(refused.stderr.find("kelvano: This program runs as root, and the home folder of "
                                      "the Mac at " +
                                      root + " (" + home + ") belongs to nobody."),
                  std::string::npos)
            << refused.stderr;
    }
    EXPECT_EQ(readFile(home + "/.zprofile"), zprofile);
    EXPECT_FALSE(std::filesystem::exists(home + "/.zprofile.bak"));
    EXPECT_EQ(notOwnedBy(home, nobody.uid), std::vector<std::string>());
}

// --user from a program that is not root: run as nobody.
TEST_F(RunAsCommand, RefusesUserWhenNotRoot) {
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is needed to run the program as another user.";
    if (!othersCanReach(std::filesystem::absolute(programPath("kelvano"))))
        GTEST_SKIP() << "The user nobody can't reach " << programPath("kelvano") << ".";
    const auto asNobody = [&](std::vector<std::string> arguments) {
        std::vector<std::string> all = {"--reuid=nobody", "--regid=" + std::to_string(nobody.gid),
                                        "--clear-groups", programPath("kelvano")};
        all.insert(all.end(), arguments.begin(), arguments.end());
        LiveProcessRunner runner;
        auto result = runner.run({.executable = "/usr/bin/setpriv", .arguments = all});
        EXPECT_TRUE(result.ok());
        return result.ok() ? *result : ProcessResult{};
    };
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"check", "--root", folder / "mac", "--user", "nobody"},
             {"apply", "shell-config", "--root", folder / "mac", "--user", "root"}}) {
        const auto refused = asNobody(arguments);
        EXPECT_EQ(refused.exitCode, 2) << refused.stdout << refused.stderr;
        EXPECT_NE(refused.stderr.find("kelvano: --user is for running as root (from a device "
                                      "management tool, say) on behalf of the person at the "
                                      "Mac; this program runs as nobody. Leave --user out."),
                  std::string::npos)
            << refused.stderr;
    }
}

}  // namespace
}  // namespace kelvano
