/*
 * Tests the note that documents the development environment for AI agents on a simulated Mac. note
 * builds the text from a DetectedEnvironment, and detect reads that environment from the Mac.
 * write adds the note to each detected agent's instruction file and reports one message per agent.
 * doc() builds a fresh AgentEnvDoc on each call over the same Mac root, so later calls see what
 * earlier ones wrote.
 */
#include "setup/agent_env_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

// Every written note starts with this line, and the tests check for it as a prefix.
const std::string kMarker =
    "<!-- Kelvano — development environment (managed; you can edit the lines below) -->";

class AgentNote : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());

    AgentEnvDoc doc() {
        EXPECT_TRUE(mac.ok());
        return AgentEnvDoc{AppServices::live(mac.root()).fs, mac.root()};
    }
};

TEST_F(AgentNote, NoteWithoutLanguageToolsHasTwoEmptyLinesTogether) {
    const std::string note = AgentEnvDoc::note(DetectedEnvironment{});
    // rfind with position 0 returns 0 only when the note starts with the given text, so this
    // checks a prefix.
    EXPECT_EQ(note.rfind(kMarker + "\n## Development environment (Kelvano)\n\n", 0), 0u);
    // With no language tools the list between the heading and the PATH section is empty, which
    // leaves two blank lines together.
    EXPECT_NE(note.find("the manager that owns the language:\n\n\nPATH and tool activation"),
              std::string::npos);
    EXPECT_TRUE(note.ends_with("never hardcode a key.\n"));

    // Every one of the seven flags is set, so each tool's line appears under the language heading.
    DetectedEnvironment everything{true, true, true, true, true, true, true};
    const std::string full = AgentEnvDoc::note(everything);
    EXPECT_NE(
        full.find("language:\n\n- Homebrew is the base package manager (`brew`).\n- Python: uv"),
        std::string::npos);
    EXPECT_NE(full.find("(use `-v <N>` to select a version).\n\nPATH"), std::string::npos);
}

TEST_F(AgentNote, OnlyCodexThroughItsAppGetsAGENTSmdInANewFolder) {
    mac.installApplication("Codex.app");
    const auto report = doc().write();
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.messages,
              std::vector<std::string>{"Documented your setup for Codex (~/.codex/AGENTS.md)."});
    const std::string written = testing::readFile(mac.path("~/.codex/AGENTS.md"));
    // A new file holds exactly the note plus one newline, and no backup is made because nothing
    // was there before.
    EXPECT_EQ(written, AgentEnvDoc::note(doc().detect()) + "\n");
    EXPECT_EQ(written.rfind(kMarker + "\n", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.codex/AGENTS.md.bak")));
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.claude")));
    // After writing, isNeeded is false, and a second write reports that there is nothing to do.
    EXPECT_FALSE(doc().isNeeded());

    const auto again = doc().write();
    EXPECT_EQ(again.messages,
              std::vector<std::string>{
                  "Codex (~/.codex/AGENTS.md) already documents the setup — nothing to do."});
}

TEST_F(AgentNote, ExistingNotesAreKeptAndBackedUp) {
    mac.installHomebrew()
        .installBrewProgram("claude")
        .writeFile("~/.claude/CLAUDE.md", "Be terse.")
        .writeFile("~/.zprofile", "# export JAVA_HOME=/old\n")
        .writeFile("~/.codex/AGENTS.md", "Edited by hand: Kelvano — development environment\n");
    const auto environment = doc().detect();
    EXPECT_TRUE(environment.brew);
    EXPECT_TRUE(environment.java);  // "JAVA_HOME" anywhere, a comment included
    EXPECT_TRUE(environment.claudeAgent);
    EXPECT_TRUE(environment.codexAgent);
    const auto report = doc().write();
    // Codex's file counts as already documented because it holds the phrase in a line edited by
    // hand; it is left as it was.
    EXPECT_EQ(report.messages,
              (std::vector<std::string>{
                  "Documented your setup for Claude (~/.claude/CLAUDE.md).",
                  "Codex (~/.codex/AGENTS.md) already documents the setup — nothing to do."}));
    // The existing text is kept, followed by a blank line and then the note, and the .bak holds
    // the file as it was before.
    EXPECT_EQ(testing::readFile(mac.path("~/.claude/CLAUDE.md")),
              "Be terse.\n\n" + AgentEnvDoc::note(environment) + "\n");
    EXPECT_EQ(testing::readFile(mac.path("~/.claude/CLAUDE.md.bak")), "Be terse.");
    EXPECT_NE(AgentEnvDoc::note(environment).find("- Java: Temurin JDK via Homebrew"),
              std::string::npos);
}

TEST_F(AgentNote, NoAgentAndUnreadableFiles) {
    EXPECT_EQ(doc().write().messages,
              std::vector<std::string>{
                  "No AI agent (Claude or Codex) detected — skipping the agent setup note."});

    // A file that isn't valid UTF-8 makes write fail, leaves the file untouched and makes no
    // backup.
    mac.writeFile("~/.claude/CLAUDE.md", "caf\xE9\n");
    const auto report = doc().write();
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.messages,
              std::vector<std::string>{
                  "Couldn't write Claude (~/.claude/CLAUDE.md): The file isn't UTF-8 text."});
    EXPECT_EQ(testing::readFile(mac.path("~/.claude/CLAUDE.md")), "caf\xE9\n");
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.claude/CLAUDE.md.bak")));
}

}  // namespace
}  // namespace kelvano
