/*
 * Tests how the MCP config writer adds a server table to the TOML config under ~/.codex and how it
 * decides that a server is already added. Each test gets a fresh simulated Mac, live services over
 * its root, and a writer bound to both. Appends keep a fixed separator rule and make a backup only
 * of non-empty content. Existing servers are found by parsing the file as TOML, not by matching
 * text. On any failure the file is left byte for byte as it was. The shell command for adding a
 * server single-quotes both of its arguments.
 */
#include "setup/mcp_config_writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using Outcome = MCPConfigWriter::CodexOutcome;

class Codex : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Members initialise in declaration order, so folder must come before mac, and mac before
    // services and writer.
    SimulatedMac mac = SimulatedMac::create(folder.path());
    AppServices services = AppServices::live(mac.root());
    MCPConfigWriter writer{services.fs, mac.root()};
    std::string config = mac.path("~/.codex/config.toml");
};

TEST_F(Codex, AbsentCodexIsNotHandled) {
    // With no ~/.codex the result equals a default outcome, and the folder is not created as a
    // side effect.
    EXPECT_EQ(writer.addToCodex("notion", "https://mcp.notion.com/mcp"), Outcome{});
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.codex")));
}

// The separator rule, traced through the cases: a missing or empty file gets the table alone. A
// file ending without a line feed gets two line feeds before the table, and one ending with a line
// feed gets one more, so a single blank line always separates them.
TEST_F(Codex, AppendsOneTableWithTheSeparatorRule) {
    const struct {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"missing", std::nullopt, "[mcp_servers.notion]\nurl = \"https://mcp.notion.com/mcp\"\n"},
        {"empty", "", "[mcp_servers.notion]\nurl = \"https://mcp.notion.com/mcp\"\n"},
        {"no final line feed", "model = \"o3\"",
         "model = \"o3\"\n\n[mcp_servers.notion]\nurl = \"https://mcp.notion.com/mcp\"\n"},
        {"one final line feed", "model = \"o3\"\n",
         "model = \"o3\"\n\n[mcp_servers.notion]\nurl = \"https://mcp.notion.com/mcp\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(mac.path("~/.codex"));
        // When there is no prior file, the case installs the program instead of writing one.
        if (c.before)
            mac.writeFile("~/.codex/config.toml", *c.before);
        else
            mac.installBrewProgram("codex");
        ASSERT_TRUE(mac.ok());
        EXPECT_EQ(writer.addToCodex("notion", "https://mcp.notion.com/mcp"),
                  (Outcome{{"Added notion to your Codex config."}, true, true}));
        EXPECT_EQ(readFile(config), c.after);
        // A backup is made only when there was non-empty content to replace, and it holds the old
        // bytes exactly.
        const bool backedUp = c.before && !c.before->empty();
        EXPECT_EQ(std::filesystem::exists(config + ".bak"), backedUp);
        if (backedUp) {
            EXPECT_EQ(readFile(config + ".bak"), *c.before);
        }
    }
}

// The config is read as TOML, so a server is there in whatever form TOML allows, and only then.
TEST_F(Codex, AServerIsThereInAnyTOMLFormAndOnlyThen) {
    // A bare header, a quoted header, a spaced header, an inline table under [mcp_servers] and a
    // dotted key all name the same server, so each one leaves the file unchanged.
    for (const std::string before : {
             "# mine\n[mcp_servers.notion]\nurl = \"https://example.com\"\n",
             "# mine\n[mcp_servers.\"notion\"]\nurl = \"https://example.com\"\n",
             "[ mcp_servers . notion ]\nurl = \"https://example.com\"\n",
             "[mcp_servers]\nnotion = { url = \"https://example.com\" }\n",
             "mcp_servers.notion.url = \"https://example.com\"\n",
         }) {
        SCOPED_TRACE(before);
        mac.writeFile("~/.codex/config.toml", before);
        EXPECT_EQ(writer.addToCodex("notion", "https://mcp.notion.com/mcp"),
                  (Outcome{{"notion is already in your Codex config — left as is."}, true, true}));
        EXPECT_EQ(readFile(config), before);
        EXPECT_TRUE(writer.isAlreadyAdded("notion"));
    }
    // The header's text inside another server's quoted name is not that server.
    const std::string other = "[mcp_servers.\"x[mcp_servers.notion]\"]\nurl = \"https://x\"\n";
    mac.writeFile("~/.codex/config.toml", other);
    EXPECT_FALSE(writer.isAlreadyAdded("notion"));
    // The server is not found, so the table is appended after a blank line as usual.
    EXPECT_EQ(writer.addToCodex("notion", "https://mcp.notion.com/mcp"),
              (Outcome{{"Added notion to your Codex config."}, true, true}));
    EXPECT_EQ(readFile(config),
              other + "\n[mcp_servers.notion]\nurl = \"https://mcp.notion.com/mcp\"\n");
}

TEST_F(Codex, TheURLIsATOMLStringAndTheFileKeepsItsMode) {
    // A key typed by the user could hold a quote or a backslash; the file must stay valid TOML.
    mac.writeFile("~/.codex/config.toml", "[profiles.work]\napi_key = \"secret\"\n", 0600);
    ASSERT_TRUE(mac.ok());
    const auto outcome =
        writer.addToCodex("firecrawl", "https://mcp.firecrawl.dev/a\"b\\c\nd/v2/mcp");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(readFile(config),
              "[profiles.work]\napi_key = \"secret\"\n\n[mcp_servers.firecrawl]\n"
              "url = \"https://mcp.firecrawl.dev/a\\\"b\\\\c\\u000Ad/v2/mcp\"\n");
    // Both the rewritten config and its backup keep mode 0600.
    struct stat info;
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((config + ".bak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Codex, FailuresSayWhyAndChangeNothing) {
    // Not UTF-8: never replaced by a file made without it.
    const std::string latin1 = "# caf\xe9\n";
    mac.writeFile("~/.codex/config.toml", latin1);
    // The file is not valid UTF-8, so the outcome is handled but not ok, with one message, and no
    // backup is written.
    auto outcome = writer.addToCodex("notion", "https://mcp.notion.com/mcp");
    EXPECT_EQ(outcome.handled, true);
    EXPECT_EQ(outcome.ok, false);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_TRUE(outcome.messages[0].starts_with("Couldn't write your Codex config: "))
        << outcome.messages[0];
    EXPECT_EQ(readFile(config), latin1);
    EXPECT_FALSE(std::filesystem::exists(config + ".bak"));

    // Not TOML, or no table can go under `mcp_servers`: Codex could not read what an append
    // would make.
    for (const auto& [before, why] : std::vector<std::pair<std::string, std::string>>{
             {"model = \n", "it isn't valid TOML (line 1: "},
             {"mcp_servers = { slack = { url = \"https://x\" } }\n",
              "its mcp_servers entry isn't a table, so it was left unchanged"},
             {"mcp_servers = \"none\"\n",
              "its mcp_servers entry isn't a table, so it was left unchanged"}}) {
        // A TOML inline table is complete as written and cannot take a later [mcp_servers.x]
        // header, so here it counts as not a table, like a string does. A parse error is reported
        // with its line.
        SCOPED_TRACE(before);
        mac.writeFile("~/.codex/config.toml", before);
        outcome = writer.addToCodex("notion", "https://mcp.notion.com/mcp");
        EXPECT_FALSE(outcome.ok);
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_TRUE(outcome.messages[0].starts_with("Couldn't write your Codex config: " + why))
            << outcome.messages[0];
        EXPECT_EQ(readFile(config), before);
    }

    // A folder where the config should be.
    std::filesystem::remove_all(mac.path("~/.codex"));
    // A folder at the config path makes the write fail with the same message prefix.
    std::filesystem::create_directories(config);
    outcome = writer.addToCodex("notion", "https://mcp.notion.com/mcp");
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.messages[0].starts_with("Couldn't write your Codex config: "));
}

// True only when every agent config present lists the server. No config gives false, and one that
// lists it gives true. A second config without it, or one that cannot be parsed, turns the answer
// back to false.
TEST_F(Codex, AlreadyAddedOnlyWhenEveryConfigListsIt) {
    EXPECT_FALSE(writer.isAlreadyAdded("notion"));  // no agent config at all
    mac.writeFile("~/.claude.json", R"({"mcpServers": {"notion": {"type": "http"}}})");
    EXPECT_TRUE(writer.isAlreadyAdded("notion"));
    mac.writeFile("~/.codex/config.toml", "[mcp_servers.slack]\n");
    EXPECT_FALSE(writer.isAlreadyAdded("notion"));
    mac.writeFile("~/.codex/config.toml", "[mcp_servers.\"notion\"]\n");
    EXPECT_TRUE(writer.isAlreadyAdded("notion"));
    mac.writeFile("~/.claude.json", "not json");
    EXPECT_FALSE(writer.isAlreadyAdded("notion"));
}

TEST(MCPCommand, SlugAndURLAreSingleQuoted) {
    EXPECT_EQ(MCPConfigWriter::claudeAddCommand("notion", "https://mcp.notion.com/mcp"),
              "claude mcp add --transport http 'notion' 'https://mcp.notion.com/mcp' -s user");
    // A single quote inside an argument becomes '\'' : the quote is closed, an escaped quote
    // follows, and the quote is reopened, so the shell reads the original character.
    EXPECT_EQ(MCPConfigWriter::claudeAddCommand("o'k", "https://x/it's"),
              "claude mcp add --transport http 'o'\\''k' 'https://x/it'\\''s' -s user");
}

}  // namespace
}  // namespace kelvano
