#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_services.h"
#include "setup/skill_folder_installer.h"
#include "setup/template_tree_copier.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::readFile;
using testing::TemporaryFolder;

class Skills : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder / "mac");
    AppServices services = AppServices::live(mac.root());
    SkillFolderInstaller installer{services.fs};
    std::string skill = folder / "tidy";

    void SetUp() override {
        testing::writeFile(skill + "/SKILL.md", "---\nname: tidy\n---\n");
        std::filesystem::create_directories(skill + "/scripts");
        testing::writeFile(skill + "/scripts/run.sh", "#!/bin/sh\n");
        ::chmod((skill + "/scripts/run.sh").c_str(), 0755);
    }
};

TEST_F(Skills, InstalledForEachAgentPresentAndNeverOverwritten) {
    const struct {
        const char* name;
        std::vector<const char*> agents;
        std::vector<const char*> alreadyThere;
        std::vector<std::string> messages;
        bool success;
    } cases[] = {
        {"none", {}, {}, {"No AI agent is set up yet — nothing to install tidy into."}, false},
        {"Claude only", {"~/.claude"}, {}, {"Installed tidy for Claude."}, true},
        {"Claude had it, Codex gets it",
         {"~/.claude", "~/.codex"},
         {"~/.claude"},
         {"Installed tidy for Codex.", "Claude already had tidy — left as is."},
         true},
        {"all three",
         {"~/.agents", "~/.codex", "~/.claude"},
         {},
         {"Installed tidy for Claude, Codex, Zed."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* agent : {"~/.claude", "~/.codex", "~/.agents"})
            std::filesystem::remove_all(mac.path(agent));
        for (const char* agent : c.agents)
            mac.makeDirectory(agent);
        for (const char* agent : c.alreadyThere)
            mac.writeFile(std::string(agent) + "/skills/tidy/SKILL.md", "mine\n");
        ASSERT_TRUE(mac.ok());
        const auto report = installer.install(skill, "tidy");
        EXPECT_EQ(report.messages, c.messages);
        EXPECT_EQ(report.success, c.success);
        for (const char* agent : c.agents) {
            const std::string installed = mac.path(std::string(agent) + "/skills/tidy");
            const bool had = std::find(c.alreadyThere.begin(), c.alreadyThere.end(),
                                       std::string_view(agent)) != c.alreadyThere.end();
            EXPECT_EQ(readFile(installed + "/SKILL.md"), had ? "mine\n" : "---\nname: tidy\n---\n");
            if (!had) {
                struct stat info;
                ASSERT_EQ(::stat((installed + "/scripts/run.sh").c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 0777, 0755u);  // scripts stay runnable
            }
        }
        EXPECT_EQ(installer.isInstalled("tidy"), c.success);
    }
    EXPECT_EQ(installer.install(folder / "missing", "tidy").messages,
              std::vector<std::string>{"Couldn't find the skill files for tidy."});
}

// Claude Code installed and never run has no ~/.claude yet: the skill goes where it will look.
TEST_F(Skills, AnAgentInstalledButNeverRunGetsItsFolderMade) {
    mac.installHomebrew().installBrewProgram("claude");
    ASSERT_TRUE(mac.ok());
    ASSERT_FALSE(std::filesystem::exists(mac.path("~/.claude")));
    const SkillFolderInstaller found = SkillFolderInstaller::on(services.fs, mac.root());
    EXPECT_EQ(found.agentsHere(), std::vector<std::string>{"Claude"});
    EXPECT_EQ(found.install(skill, "tidy").messages,
              std::vector<std::string>{"Installed tidy for Claude."});
    EXPECT_EQ(readFile(mac.path("~/.claude/skills/tidy/SKILL.md")), "---\nname: tidy\n---\n");
    EXPECT_TRUE(found.isInstalled("tidy"));
}

TEST_F(Skills, LinksInASkillFolderAreNotFollowed) {
    std::filesystem::create_symlink("/etc/hostname", skill + "/leak");
    mac.makeDirectory("~/.claude");
    EXPECT_TRUE(installer.install(skill, "tidy").success);
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.claude/skills/tidy/leak")));
    EXPECT_TRUE(std::filesystem::exists(mac.path("~/.claude/skills/tidy/SKILL.md")));
}

class Projects : public Skills {
protected:
    TemplateTreeCopier copier{services.fs};
    std::string project = folder / "AI-Simple-Project";

    void SetUp() override {
        testing::writeFile(project + "/CLAUDE.md", "template claude\n");
        testing::writeFile(project + "/AGENTS.md", "template agents\n");
        testing::writeFile(project + "/notes/try.md", "try this\n");
    }
};

TEST_F(Projects, DefaultFolderIsCreatedOnceAndShownFromHome) {
    const std::string destination = mac.path("~/Documents/AI-Simple-Project");
    auto report = copier.copy(project, destination, false);
    EXPECT_EQ(report.messages,
              std::vector<std::string>{"Created your project at ~/Documents/AI-Simple-Project."});
    EXPECT_TRUE(report.success);
    EXPECT_EQ(readFile(destination + "/notes/try.md"), "try this\n");

    testing::writeFile(destination + "/CLAUDE.md", "edited\n");
    report = copier.copy(project, destination, false);
    EXPECT_EQ(report.messages,
              std::vector<std::string>{
                  "A project already exists at ~/Documents/AI-Simple-Project — leaving it as is."});
    EXPECT_TRUE(report.success);
    EXPECT_EQ(readFile(destination + "/CLAUDE.md"), "edited\n");

    EXPECT_EQ(copier.copy(folder / "nope", destination, false).messages,
              std::vector<std::string>{"Couldn't find the bundled project template at " +
                                       folder / "nope" + "."});
}

// A project an earlier run was stopped in the middle of making is not taken for the user's own.
TEST_F(Projects, AProjectLeftHalfMadeIsSaidToBeSo) {
    const std::string destination = mac.path("~/Documents/AI-Simple-Project");
    const auto journal = std::make_shared<ChangeJournal>(
        mac.path("~/Library/Application Support/Kelvano"), "kelvano", services.fs->homeDirectory());
    {
        // What a kill in the middle of the copy leaves: the folder and its start mark, no end.
        const auto stopped = JournalingFileSystem::forStep(services.fs, journal, "example:simple");
        ASSERT_TRUE(stopped->createDirectory(destination));
        ASSERT_TRUE(std::filesystem::exists(destination));
        const TemplateTreeCopier withJournal{services.fs, journal};
        const auto report = withJournal.copy(project, destination, false);
        EXPECT_EQ(report.messages,
                  std::vector<std::string>{
                      "The app began making a project at ~/Documents/AI-Simple-Project and was "
                      "stopped before it finished, so it was left as it is. Move it to the Trash, "
                      "then try again."});
        EXPECT_FALSE(report.success);
    }
    // Once the step that made it ended, the folder is a project like any other.
    const TemplateTreeCopier afterwards{services.fs, journal};
    EXPECT_TRUE(afterwards.copy(project, destination, false).success);
}

TEST_F(Projects, ChosenFolderKeepsTheUsersFiles) {
    const std::string chosen = folder / "work";  // outside the home folder: shown as it is
    testing::writeFile(chosen + "/CLAUDE.md", "my claude\n");
    testing::writeFile(chosen + "/AGENTS.md", "my agents\n");
    testing::writeFile(chosen + "/notes/try.md", "my notes\n");
    const auto report = copier.copy(project, chosen, true);
    EXPECT_EQ(report.messages,
              (std::vector<std::string>{
                  "Added the example files to " + chosen + ".",
                  "You already had CLAUDE.md and AGENTS.md — wrote CLAUDE-example.md and "
                  "AGENTS-example.md instead (your files are untouched)."}));
    EXPECT_TRUE(report.success);
    EXPECT_EQ(readFile(chosen + "/CLAUDE.md"), "my claude\n");
    EXPECT_EQ(readFile(chosen + "/AGENTS.md"), "my agents\n");
    EXPECT_EQ(readFile(chosen + "/CLAUDE-example.md"), "template claude\n");
    EXPECT_EQ(readFile(chosen + "/AGENTS-example.md"), "template agents\n");
    EXPECT_EQ(readFile(chosen + "/notes/try.md"), "my notes\n");

    // A second run finds the examples there already and leaves them too.
    testing::writeFile(chosen + "/CLAUDE-example.md", "my example\n");
    EXPECT_EQ(copier.copy(project, chosen, true).messages,
              std::vector<std::string>{"Added the example files to " + chosen + "."});
    EXPECT_EQ(readFile(chosen + "/CLAUDE-example.md"), "my example\n");

    const std::string fresh = mac.path("~/Projects/new");
    EXPECT_EQ(copier.copy(project, fresh, true).messages,
              std::vector<std::string>{"Added the example files to ~/Projects/new."});
    EXPECT_EQ(readFile(fresh + "/CLAUDE.md"), "template claude\n");
}

TEST(ProjectNames, ExampleNameAndDisplayPath) {
    EXPECT_EQ(exampleName("CLAUDE.md"), "CLAUDE-example.md");
    EXPECT_EQ(exampleName("archive.tar.gz"), "archive.tar-example.gz");
    EXPECT_EQ(exampleName("Makefile"), "Makefile-example");
    EXPECT_EQ(displayPath("/Users/ada/Documents/x", "/Users/ada"), "~/Documents/x");
    EXPECT_EQ(displayPath("/Users/ada", "/Users/ada"), "~");
    EXPECT_EQ(displayPath("/Users/adam/x", "/Users/ada"), "/Users/adam/x");
}

}  // namespace
}  // namespace kelvano
