/*
 * Tests the plan files of kelvano and brannock in two ways. The parser tests call parsePlan,
 * readPlanKeys and loadPlan directly and compare each exact error message, including its
 * file:line:column position. The command tests run the built programs with `plan check` and `plan
 * apply` against SimulatedMac roots. They read the --json output as one JSON object per line: an
 * "item" line per step with id, status, changes, reason and journalIds, and a final "summary" line
 * with counts and exitCode. snapshot records every file's mode and content, so read-only runs can
 * be shown to change nothing, and keys reach the programs only through the Environment a test
 * passes to run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/plan_file.h"
#include "host/process_runner.h"
#include "journal/change_journal.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;
using Json = nlohmann::json;

// Takes the folder from KELVANO_BIN_DIR, falling back to build/bin, and appends the program's
// name.
std::string program(const std::string& name) {
    const char* folder = std::getenv("KELVANO_BIN_DIR");
    return std::string(folder ? folder : "build/bin") + "/" + name;
}

// PATH and TMPDIR are copied from the test's own environment into the variables passed to the
// child, so it can find tools and a temporary folder. Any other variable, such as an API key,
// reaches the child only through environment. A launch failure is recorded and returns an empty
// result.
ProcessResult run(const std::string& name, std::vector<std::string> arguments,
                  Environment environment = {}) {
    LiveProcessRunner runner;
    for (const char* kept : {"PATH", "TMPDIR"}) {
        if (const char* value = std::getenv(kept))
            environment.emplace(kept, value);
    }
    auto result = runner.run({.executable = program(name),
                              .arguments = std::move(arguments),
                              .environment = std::move(environment)});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : ProcessResult{};
}

// Splits the output on newlines and parses each line as one JSON object. A line that is not JSON,
// even an empty one, throws and fails the test.
std::vector<Json> jsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// Keeps only "item" lines and maps id to status. The summary and error lines are ignored, and a
// repeated id keeps its last status.
std::map<std::string, std::string> statuses(const std::vector<Json>& lines) {
    std::map<std::string, std::string> found;
    for (const auto& line : lines) {
        if (line["type"] == "item")
            found[line["id"]] = line["status"];
    }
    return found;
}

// Every file under `folder` with its content and mode, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Symbolic links and anything under the simulator's /.simulated-mac/ folder are left out,
        // so only the Mac's own files are compared.
        if (entry.is_symlink() ||
            entry.path().string().find("/.simulated-mac/") != std::string::npos)
            continue;
        const std::string path = entry.path().string();
        // lstat reads the entry itself, not a link's target. Each value is the mode, plus ":" and
        // the content for regular files, so a chmod, an edit, or an added or removed entry all
        // change the map.
        struct stat status {};
        ::lstat(path.c_str(), &status);
        files[path] = std::to_string(status.st_mode) +
                      (entry.is_regular_file() ? ":" + readFile(path) : std::string());
    }
    return files;
}

TEST(PlanFile, AWrongPlanSaysWhereAndWhatWasExpected) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"product = \"claude\"\nready = [\"homebrew\", \"warpp\"]\n",
         "plan.toml:2:22: unknown step \"warpp\" in ready; expected one of: homebrew, claude-cli, "
         "warp, claude-desktop, codex, project, editor, shell-config, agent-docs"},
        {"product = \"claude\"\ncolour = \"blue\"\n",
         "plan.toml:2:1: unknown key \"colour\"; expected one of: product, ready, editor, "
         "languages, skills, git, project, mcp"},
        {"product = \"claude\"\n[mcp.firecrawl]\nkey = \"fc-123\"\n",
         "plan.toml:3:1: an MCP server's key never stands in the plan; give key_env = "
         "\"VARIABLE\" (an environment variable that holds it) or key_file = \"/path\" (a file "
         "only its owner can read)"},
        {"product = \"claude\"\neditor = 3\n",
         "plan.toml:2:10: editor must be one of \"zed\", \"vscode\", not a whole number"},
        {"product = \"claude\"\nskills = \"avoid-ai-writing\"\n",
         "plan.toml:2:10: skills must be a list of strings, such as [\"avoid-ai-writing\"], not "
         "a string"},
        {"product = \"claude\"\nlanguages = [\"python\", \"cobol\"]\n",
         "plan.toml:2:24: unknown language \"cobol\" in languages; expected one of: python, node, "
         "java, ruby, rust"},
        {"product = \"claude\"\nready = [\"skills\"]\n",
         "plan.toml:2:10: \"skills\" can't be listed in ready: say what goes in it with skills = "
         "[\"SLUG\", …]"},
        {"product = \"claude\"\n[git]\nname = \"Ada\"\n",
         "plan.toml:2:1: [git] needs email = \"…\""},
        // A key pasted where the variable's name goes is not repeated in the message, which
        // ends up in a management tool's logs.
        {"product = \"claude\"\n[mcp.firecrawl]\nkey_env = \"fc-4711-secret\"\n",
         "plan.toml:3:11: mcp.firecrawl.key_env must name an environment variable (letters, "
         "digits and _, such as \"FIRECRAWL_API_KEY\"); the key itself never stands in the plan"},
        {"product = \"claude\"\n[mcp.notion]\nkey_env = \"NOTION\"\n",
         "plan.toml:3:1: Notion signs in itself once it is added; it takes no key"},
        {"product = \"claude\"\nready = [\"homebrew\"\n",
         "plan.toml:2:21: this is not valid TOML: Error while parsing array: encountered "
         "end-of-file"},
        {"product = \"java\"\n[java]\nversion = 25\n",
         "plan.toml:1:11: this plan is for the Java product; run it with brannock"},
        {"ready = [\"homebrew\"]\n",
         "plan.toml:1:1: the plan must say which product it is for: product = \"claude\" "
         "(kelvano) or product = \"java\" (brannock)"},
        {"product = \"claude\"\n",
         "plan.toml:1:1: the plan asks for nothing; expected ready = [\"homebrew\", …] or one of "
         "editor, languages, skills, [git], [project], [mcp.SLUG]"},
    };
    for (const auto& c : cases) {
        // The third argument is the product the calling program expects, so a java plan read as
        // "claude" is rejected with a pointer to brannock.
        const auto plan = parsePlan(c.text, "plan.toml", "claude");
        ASSERT_FALSE(plan.ok()) << c.text;
        EXPECT_EQ(plan.error().message, c.message);
    }
    const auto java = parsePlan("product = \"java\"\n[java]\nversion = 11\n", "j.toml", "java");
    ASSERT_FALSE(java.ok());
    EXPECT_EQ(java.error().message, "j.toml:3:11: java.version is 11; expected one of: 25, 21, 17");
}

// Keys are never written in the plan itself; they come from a file or from an environment
// variable.
TEST(PlanFile, KeysComeFromTheEnvironmentOrAFileOnlyItsOwnerCanRead) {
    TemporaryFolder folder;
    const std::string keyFile = folder / "firecrawl.key";
    writeFile(keyFile, "fc-from-file\n");
    const auto fromFile =
        parsePlan("product = \"claude\"\n[mcp.firecrawl]\nkey_file = \"" + keyFile + "\"\n",
                  "p.toml", "claude");
    ASSERT_TRUE(fromFile.ok()) << fromFile.error().message;

    ::chmod(keyFile.c_str(), 0644);
    auto keys = readPlanKeys(*fromFile);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().message, "p.toml:3:12: the key file " + keyFile +
                                        " can be read by others (mode 0644); it must belong to " +
                                        (::geteuid() == 0 ? "root" : "you") +
                                        " and be readable by its owner only (chmod 600 " + keyFile +
                                        ")");
    ::chmod(keyFile.c_str(), 0600);
    keys = readPlanKeys(*fromFile);
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    // The trailing newline in the file is dropped: "fc-from-file\n" becomes "fc-from-file".
    EXPECT_EQ(*keys, (std::map<std::string, std::string>{{"firecrawl", "fc-from-file"}}));
    // A link is not followed: what was checked is what is read.
    const std::string link = folder / "link.key";
    std::filesystem::create_symlink(keyFile, link);
    const auto linked = parsePlan(
        "product = \"claude\"\n[mcp.firecrawl]\nkey_file = \"" + link + "\"\n", "p.toml", "claude");
    // The link passes parsing and is refused only when the key is read.
    ASSERT_TRUE(linked.ok());
    keys = readPlanKeys(*linked);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().message,
              "p.toml:3:12: the key file " + link + " is a symbolic link; name the file itself");

    const auto fromEnvironment = parsePlan(
        "product = \"claude\"\n[mcp.firecrawl]\nkey_env = \"FC_KEY\"\n", "p.toml", "claude");
    ASSERT_TRUE(fromEnvironment.ok()) << fromEnvironment.error().message;
    // readPlanKeys takes a getenv-style lookup, so the test can supply variables. " fc-123\n" is
    // trimmed at both ends to "fc-123".
    keys = readPlanKeys(*fromEnvironment, [](const char* name) -> const char* {
        return std::string(name) == "FC_KEY" ? " fc-123\n" : nullptr;
    });
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    EXPECT_EQ(*keys, (std::map<std::string, std::string>{{"firecrawl", "fc-123"}}));
    keys = readPlanKeys(*fromEnvironment, [](const char*) -> const char* { return nullptr; });
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().message,
              "p.toml:3:11: the environment variable FC_KEY is not set, and the key of the MCP "
              "server firecrawl comes from it");
}

TEST(PlanFile, TheShippedExamplesAreRightPlans) {
    // KELVANO_SOURCE_DIR is a string literal joined at compile time with "/examples", so the test
    // reads the examples from the source tree.
    const std::string examples = KELVANO_SOURCE_DIR "/examples";
    const auto claude = loadPlan(examples + "/plan.toml", "claude");
    ASSERT_TRUE(claude.ok()) << claude.error().message;
    EXPECT_TRUE(claude->wants("homebrew") && claude->wants("skills") && claude->wants("mcp") &&
                claude->wants("git") && claude->wants("languages") && claude->wants("editor"));
    const auto java = loadPlan(examples + "/java-plan.toml", "java");
    ASSERT_TRUE(java.ok()) << java.error().message;
    EXPECT_EQ(java->java->version, 25);
}

// Lists its ready steps out of catalogue order, and names the Firecrawl key by variable only.
// Seven items follow from it: three ready steps, one skill, one language, git and one MCP server.
const char* kPlan = R"(product = "claude"
ready = ["claude-desktop", "homebrew", "shell-config"]
skills = ["avoid-ai-writing"]
languages = ["python"]

[git]
name = "Grace Hopper"
email = "grace@example.com"

[mcp.firecrawl]
key_env = "FIRECRAWL_API_KEY"
)";

TEST(PlanCommand, CheckChangesNothingApplyRunsWhatDiffersAndASecondApplyChangesNothing) {
    TemporaryFolder folder;
    const std::string root = folder / "mac";
    ASSERT_TRUE(SimulatedMac::demo(root).ok());
    const std::string plan = folder / "plan.toml";
    writeFile(plan, kPlan);
    // The key's value is later searched for in all output to show it never appears there.
    const Environment key{{"FIRECRAWL_API_KEY", "fc-secret-4711"}};

    const auto before = snapshot(root);
    // check exits 1 when anything would change. The demo Mac already has Homebrew, so that item
    // alone is unchanged.
    auto check = run("kelvano", {"plan", "check", plan, "--root", root, "--json"}, key);
    EXPECT_EQ(check.exitCode, 1) << check.stderr;
    auto lines = jsonLines(check.stdout);
    EXPECT_EQ(statuses(lines),
              (std::map<std::string, std::string>{{"homebrew", "unchanged"},
                                                  {"claude-desktop", "wouldChange"},
                                                  {"skill:avoid-ai-writing", "wouldChange"},
                                                  {"mcp:firecrawl", "wouldChange"},
                                                  {"shell-config", "wouldChange"},
                                                  {"language:python", "wouldChange"},
                                                  {"git", "wouldChange"}}));
    // In the catalogue's order, whatever the plan's.
    EXPECT_EQ(lines[0]["id"], "homebrew");
    EXPECT_EQ(lines[1]["id"], "claude-desktop");
    // For an item that would change, changes lists the commands the apply would run.
    EXPECT_EQ(lines[1]["changes"], Json::array({"brew install --cask claude"}));
    EXPECT_EQ(lines.back()["type"], "summary");
    EXPECT_EQ(lines.back()["exitCode"], 1);
    auto dryRun = run("kelvano", {"plan", "apply", plan, "--root", root, "--dry-run"}, key);
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.stderr;
    EXPECT_NE(dryRun.stdout.find("Nothing was run or written (--dry-run)."), std::string::npos);
    // The dry run leaves every mode and every content byte under the root as before.
    EXPECT_EQ(snapshot(root), before);

    auto apply = run("kelvano", {"plan", "apply", plan, "--root", root, "--json"}, key);
    EXPECT_EQ(apply.exitCode, 0) << apply.stdout << apply.stderr;
    lines = jsonLines(apply.stdout);
    const auto applied = statuses(lines);
    // Every item but homebrew is changed on this first apply.
    for (const auto& [id, status] : applied)
        EXPECT_EQ(status, id == "homebrew" ? "unchanged" : "changed") << id;
    // The transcript went to standard error, its key masked.
    EXPECT_NE(apply.stderr.find("[1/6] Install Claude Desktop"), std::string::npos) << apply.stderr;
    // With --json the human transcript goes to stderr, keeping stdout as JSON lines. "[1/6]"
    // counts only the six items that change, since homebrew is already there. The key's value
    // appears in neither stream.
    EXPECT_EQ((apply.stdout + apply.stderr).find("fc-secret-4711"), std::string::npos);
    // Each item names the journal's records of its changes, as `changes` numbers them.
    const auto changes = run("kelvano", {"changes", "--json", "--root", root});
    for (const auto& line : lines) {
        if (line["type"] != "item" || line["status"] != "changed")
            continue;
        EXPECT_FALSE(line["journalIds"].empty()) << line.dump();
        for (const int id : line["journalIds"])
            EXPECT_NE(changes.stdout.find("\"id\": " + std::to_string(id) + ","), std::string::npos)
                << id << changes.stdout;
    }
    // The counts add up to the plan's seven items: 1 unchanged and 6 changed.
    EXPECT_EQ(
        lines.back()["counts"],
        (Json{
            {"unchanged", 1}, {"changed", 6}, {"failed", 0}, {"skipped", 0}, {"wouldChange", 0}}));

    // A second apply finds all seven items already in place, and check then exits 0.
    auto again = run("kelvano", {"plan", "apply", plan, "--root", root}, key);
    EXPECT_EQ(again.exitCode, 0) << again.stderr;
    EXPECT_NE(again.stdout.find("Nothing to change: this Mac already matches the plan (7 items)."),
              std::string::npos)
        << again.stdout;
    check = run("kelvano", {"plan", "check", plan, "--root", root}, key);
    EXPECT_EQ(check.exitCode, 0) << check.stdout;
}

TEST(PlanCommand, AFailureStopsWhatFollowsUnlessItsDomainMovesOn) {
    TemporaryFolder folder;
    const std::string root = folder / "mac";
    auto mac = SimulatedMac::demo(root);
    ASSERT_TRUE(mac.ok());
    const std::string plan = folder / "plan.toml";
    writeFile(plan,
              "product = \"claude\"\nready = [\"claude-desktop\", \"codex\"]\n"
              "skills = [\"avoid-ai-writing\"]\n");

    // A skill that fails lets the run go on; a failed install of Claude Desktop does not.
    mac.setAnswer("brew install --cask claude", 1, "", "Error: Cask 'claude' is unavailable.\n");
    ASSERT_TRUE(mac.ok());
    auto apply = run("kelvano", {"plan", "apply", plan, "--root", root, "--json"});
    EXPECT_EQ(apply.exitCode, 1) << apply.stderr;
    const auto lines = jsonLines(apply.stdout);
    // Claude Desktop fails, and both codex and the skill after it are skipped.
    EXPECT_EQ(statuses(lines),
              (std::map<std::string, std::string>{{"claude-desktop", "failed"},
                                                  {"codex", "skipped"},
                                                  {"skill:avoid-ai-writing", "skipped"}}));
    // The reason joins the step's title, its exit code and the command's trimmed stderr.
    EXPECT_EQ(
        lines[0]["reason"],
        "“Install Claude Desktop” failed (exit code 1). Error: Cask 'claude' is unavailable.");
    EXPECT_EQ(lines[0]["exitCode"], 1);
    // A skipped item's reason names the item that failed before it.
    EXPECT_EQ(lines[1]["reason"], "Not run: “Claude Desktop” failed before it.");
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Codex.app")));

    // A step that needs a person (two `claude` commands) stops the run as a failure does.
    mac.writeFile("~/.local/bin/claude", "#!/bin/sh\n");
    writeFile(plan, "product = \"claude\"\nready = [\"claude-cli\", \"codex\"]\n");
    apply = run("kelvano", {"plan", "apply", plan, "--root", root, "--json"});
    // claude-cli is reported as failed and codex after it is skipped, just as after a failed
    // install.
    EXPECT_EQ(apply.exitCode, 1) << apply.stderr;
    EXPECT_EQ(statuses(jsonLines(apply.stdout)),
              (std::map<std::string, std::string>{{"claude-cli", "failed"}, {"codex", "skipped"}}));
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Codex.app")));
}

TEST(PlanCommand, GitsNameAndEmailNeedGitNotHomebrew) {
    TemporaryFolder folder;
    const std::string plan = folder / "plan.toml";
    writeFile(plan,
              "product = \"claude\"\n[git]\nname = \"Grace Hopper\"\nemail = "
              "\"grace@example.com\"\n");

    // The Command Line Tools' Git, and no Homebrew.
    const std::string root = folder / "mac";
    auto mac = SimulatedMac::create(root);
    // The Mac already has an identity (Ada) that differs from the plan, so git is changed with no
    // Homebrew present.
    mac.installCommandLineTools().installProgram("/usr/bin/git").setGitIdentity("Ada", "a@b.c");
    ASSERT_TRUE(mac.ok());
    auto apply = run("kelvano", {"plan", "apply", plan, "--root", root, "--json"});
    EXPECT_EQ(apply.exitCode, 0) << apply.stdout << apply.stderr;
    EXPECT_EQ(statuses(jsonLines(apply.stdout)),
              (std::map<std::string, std::string>{{"git", "changed"}}));
    // The plan's email now stands in ~/.gitconfig.
    EXPECT_NE(readFile(mac.path("~/.gitconfig")).find("grace@example.com"), std::string::npos);

    // Neither: nothing runs git, which would only make macOS offer the developer tools.
    const std::string bare = folder / "bare";
    ASSERT_TRUE(SimulatedMac::create(bare).ok());
    // With neither Homebrew nor the Command Line Tools, the git item fails with a reason that
    // names the Command Line Tools, and no ~/.gitconfig is written.
    apply = run("kelvano", {"plan", "apply", plan, "--root", bare, "--json"});
    EXPECT_EQ(apply.exitCode, 1) << apply.stdout;
    const auto lines = jsonLines(apply.stdout);
    EXPECT_EQ(lines[0]["status"], "failed");
    EXPECT_NE(lines[0]["reason"].get<std::string>().find("Command Line Tools"), std::string::npos)
        << lines[0].dump();
    EXPECT_FALSE(std::filesystem::exists(SimulatedMac::create(bare).path("~/.gitconfig")));
}

TEST(PlanCommand, LanguagesAnotherToolManagesAreLeftAloneAndASecondApplySaysNothingChanges) {
    TemporaryFolder folder;
    const std::string root = folder / "mac";
    auto mac = SimulatedMac::demo(root);
    // Node under ~/.nvm is managed by another tool, so the node item is skipped rather than
    // failed, and the run still exits 0.
    mac.makeDirectory("~/.nvm/versions/node/v20.11.0/bin");
    ASSERT_TRUE(mac.ok());
    const std::string plan = folder / "plan.toml";
    writeFile(plan,
              "product = \"claude\"\nlanguages = [\"python\", \"node\", \"ruby\", \"rust\"]\n");

    auto apply = run("kelvano", {"plan", "apply", plan, "--root", root, "--json"});
    EXPECT_EQ(apply.exitCode, 0) << apply.stdout << apply.stderr;
    const auto lines = jsonLines(apply.stdout);
    EXPECT_EQ(statuses(lines), (std::map<std::string, std::string>{{"language:python", "changed"},
                                                                   {"language:node", "skipped"},
                                                                   {"language:ruby", "changed"},
                                                                   {"language:rust", "changed"}}));
    // mise comes with the first language installed through it, not with Python.
    for (const auto& line : lines) {
        if (line["type"] != "item")
            continue;
        // Only ruby's changes list the mise install. Python does not need it, node is skipped, and
        // rust, which follows ruby, does not list it again.
        const bool withMise = std::find(line["changes"].begin(), line["changes"].end(),
                                        "Install mise (version manager)") != line["changes"].end();
        EXPECT_EQ(withMise, line["id"] == "language:ruby") << line.dump();
    }

    apply = run("kelvano", {"plan", "apply", plan, "--root", root});
    EXPECT_EQ(apply.exitCode, 0) << apply.stdout;
    // The summary counts all four languages and mentions the skipped node as left as it is.
    EXPECT_NE(apply.stdout.find("Nothing to change: this Mac already matches the plan (4 items, 1 "
                                "left as it is)."),
              std::string::npos)
        << apply.stdout;
}

TEST(PlanCommand, BrannockMakesTheMacMatchItsJavaPlan) {
    TemporaryFolder folder;
    const std::string root = folder / "mac";
    const auto mac = SimulatedMac::demo(root);
    ASSERT_TRUE(mac.ok());
    const std::string plan = folder / "java.toml";
    writeFile(plan, "product = \"java\"\n[java]\nversion = 21\nmethod = \"homebrew\"\n");
    // A java plan gives two items, java and java-home, which brannock runs in that order.
    auto apply = run("brannock", {"plan", "apply", plan, "--root", root, "--json"});
    EXPECT_EQ(apply.exitCode, 0) << apply.stdout << apply.stderr;
    EXPECT_EQ(statuses(jsonLines(apply.stdout)),
              (std::map<std::string, std::string>{{"java", "changed"}, {"java-home", "changed"}}));
    EXPECT_NE(readFile(mac.path("~/.zprofile")).find("JAVA_HOME"), std::string::npos);
    apply = run("brannock", {"plan", "apply", plan, "--root", root});
    EXPECT_EQ(apply.exitCode, 0) << apply.stdout;
    EXPECT_NE(apply.stdout.find("Nothing to change: this Mac already matches the plan (2 items)."),
              std::string::npos)
        << apply.stdout;

    // When Java can't be installed, JAVA_HOME is not run, and nothing is said to have run for it.
    const std::string failing = folder / "failing";
    auto broken = SimulatedMac::demo(failing);
    // Any brew install on this Mac answers exit 1 with a download error.
    broken.setAnswer("brew install", 1, "", "Error: Download failed\n");
    ASSERT_TRUE(broken.ok());
    apply = run("brannock", {"plan", "apply", plan, "--root", failing, "--json"});
    EXPECT_EQ(apply.exitCode, 1) << apply.stdout;
    const auto lines = jsonLines(apply.stdout);
    EXPECT_EQ(lines[0]["status"], "failed");
    EXPECT_EQ(lines[1]["status"], "skipped");
    // The skipped java-home lists no changes, since nothing ran for it.
    EXPECT_EQ(lines[1]["changes"], Json::array()) << lines[1].dump();

    // A bad plan changes nothing and says so as JSON too.
    writeFile(plan, "product = \"java\"\n[java]\nversion = \"21\"\n");
    // This call has no --root. The unknown argument is reported as JSON on stdout with exit 2.
    const auto wrongArgument = run("brannock", {"plan", "apply", plan, "--json", "--colour"});
    EXPECT_EQ(wrongArgument.exitCode, 2);
    EXPECT_EQ(Json::parse(wrongArgument.stdout)["message"],
              "brannock: unknown argument \"--colour\".");
    const auto bad = run("brannock", {"plan", "apply", plan, "--root", root, "--json"});
    EXPECT_EQ(bad.exitCode, 2);
    const auto error = Json::parse(bad.stdout);
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["message"],
              plan + ":3:11: java.version must be a whole number (25, 21, 17), not a string");
}

}  // namespace
}  // namespace kelvano
