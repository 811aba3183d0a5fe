#include "setup/shell_configurator.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/process_runner.h"
#include "host/text.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

unsigned modeOf(const std::string& path) {
    struct stat info;
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

const std::string kZshrcBlock =
    "# Kelvano — interactive shell\n"
    "if type brew >/dev/null 2>&1; then\n"
    "  FPATH=\"$(brew --prefix)/share/zsh/site-functions:$FPATH\"\n"
    "fi\n"
    "autoload -Uz compinit && compinit\n"
    "[ -f \"$HOME/.env\" ] && set -a && source \"$HOME/.env\" && set +a\n";

class Shell : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string home = folder / "home";
    std::shared_ptr<LiveFileSystem> fs;
    ShellConfigurator configurator;

    void SetUp() override {
        std::filesystem::create_directories(home);
        useHome(home);
    }
    void useHome(const std::string& path) {
        home = path;
        fs = std::make_shared<LiveFileSystem>(home, home);
        configurator = ShellConfigurator{fs, ShellMarker{"Kelvano", false}};
    }
    std::string at(const std::string& name) const { return home + "/" + name; }
};

TEST_F(Shell, ConfigureWritesTheThreeFilesByteForByte) {
    testing::writeFile(at(".zprofile"), "export EDITOR=vim");
    const EditReport report = configurator.configure();
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.messages,
              (std::vector<std::string>{
                  "Configured ~/.zprofile (backup at ~/.zprofile.bak).",
                  "Configured ~/.zshrc (backup at ~/.zshrc.bak).",
                  "Created ~/.env (permissions 600) with commented placeholders — add your API "
                  "keys there.",
                  "Shell configuration complete. Open a new terminal for the changes to take "
                  "effect."}));
    EXPECT_EQ(testing::readFile(at(".zprofile")),
              "export EDITOR=vim\n\n# Kelvano — shell environment\ntypeset -U path PATH\n");
    EXPECT_EQ(testing::readFile(at(".zprofile.bak")), "export EDITOR=vim");
    EXPECT_EQ(testing::readFile(at(".zshrc")),
              "# ~/.zshrc — aliases, completions, prompt (interactive shells)\n\n" + kZshrcBlock);
    const std::string env = testing::readFile(at(".env"));
    EXPECT_EQ(env.size(), 277u);
    EXPECT_EQ(env, kEnvTemplate);
    EXPECT_EQ(modeOf(at(".env")), 0600u);
    EXPECT_TRUE(configurator.isConfigured());

    // Again: nothing to do, nothing written, the first backups stay.
    const EditReport again = configurator.configure();
    EXPECT_EQ(again.messages[0], "~/.zprofile is already configured — nothing to do.");
    EXPECT_EQ(again.messages[1], "~/.zshrc is already configured — nothing to do.");
    EXPECT_EQ(again.messages[2],
              "~/.env already exists — leaving it untouched (add keys there yourself).");
    EXPECT_EQ(testing::readFile(at(".zprofile.bak")), "export EDITOR=vim");
}

TEST_F(Shell, BlankZprofileGetsItsHeaderFirst) {
    testing::writeFile(at(".zprofile"), " \n\n");
    configurator.configure();
    EXPECT_EQ(testing::readFile(at(".zprofile")),
              "# ~/.zprofile — PATH + environment, loaded once per login shell\n\n"
              "# Kelvano — shell environment\ntypeset -U path PATH\n");
}

// A detection line counts only where zsh runs it: commented out (`#typeset -U path PATH`, as
// people disable a line), the configuration is written, and check and apply agree.
TEST_F(Shell, ACommentedOutDetectionLineIsNotThere) {
    testing::writeFile(at(".zprofile"), "#typeset -U path PATH\n");
    testing::writeFile(at(".env"), "KEY=1\n");
    ::chmod(at(".env").c_str(), 0640);
    EXPECT_FALSE(configurator.isConfigured());
    const EditReport report = configurator.configure();
    EXPECT_EQ(report.messages[0], "Configured ~/.zprofile (backup at ~/.zprofile.bak).");
    EXPECT_NE(testing::readFile(at(".zprofile")).find("\ntypeset -U path PATH\n"),
              std::string::npos);
    EXPECT_TRUE(configurator.isConfigured());
    // An existing ~/.env keeps its bytes and its permissions.
    EXPECT_EQ(testing::readFile(at(".env")), "KEY=1\n");
    EXPECT_EQ(modeOf(at(".env")), 0640u);
    EXPECT_TRUE(report.success);
}

TEST_F(Shell, FollowUpEdits) {
    testing::writeFile(
        at(".zprofile"),
        "command -v mise >/dev/null 2>&1 && eval \"$(mise activate zsh --shims)\"\n");
    EXPECT_EQ(configurator.configureMise(),
              (std::vector<std::string>{"mise shims (~/.zprofile) is already set — nothing to do.",
                                        "Configured mise activate (~/.zshrc)."}));
    EXPECT_EQ(testing::readFile(at(".zshrc")),
              "# Kelvano — mise (interactive)\n"
              "command -v mise >/dev/null 2>&1 && eval \"$(mise activate zsh)\"\n");
    EXPECT_EQ(configurator.configureUvPath(),
              std::vector<std::string>{"Configured uv on PATH (~/.zprofile)."});
    EXPECT_EQ(configurator.configureUvPath(),
              std::vector<std::string>{"uv on PATH (~/.zprofile) is already set — nothing to do."});
    EXPECT_EQ(configurator.configureCargoPath(),
              std::vector<std::string>{"Configured Rust (cargo) on PATH (~/.zprofile)."});
}

// The PATH repair writes the folder so the login shell reads it as a folder and nothing else,
// refuses a name that would break the line, and counts only a real PATH entry as "already
// there".
TEST_F(Shell, PathRepairQuotesTheFolderAndKnowsARealPathEntry) {
    const std::string canary = folder / "CANARY";
    const std::string hostile = folder / "bin $(touch CANARY) `touch CANARY` \"q\" it's";
    std::filesystem::create_directories(hostile);
    ASSERT_TRUE(configurator.repairPath(hostile).success);
    EXPECT_EQ(testing::readFile(at(".zprofile")), "# Kelvano — Claude Code PATH\nexport PATH=" +
                                                      text::shellQuoted(hostile) + "\":$PATH\"\n");
    // The real zsh reads the line: the folder arrives verbatim at the front of PATH.
    LiveProcessRunner runner;
    const auto shown =
        runner.run({.executable = "/bin/zsh",
                    .arguments = {"-fc", "cd " + text::shellQuoted(folder.path()) + " && source " +
                                             text::shellQuoted(at(".zprofile")) +
                                             " && print -r -- $path[1]"}});
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->stdout, hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(canary));
    EXPECT_FALSE(std::filesystem::exists(folder / "CANARY"));
    // The line it wrote counts as the folder on PATH, so a second repair adds nothing.
    EXPECT_EQ(configurator.repairPath(hostile).message,
              "`" + hostile + "` is already on your PATH in ~/.zprofile — nothing to do.");

    for (const std::string& broken : {std::string("/Users/ada/bin\nrm -rf ~"), std::string("/a\tb"),
                                      std::string("/a\u0085b"), std::string("/a\u2028b")}) {
        const auto refused = configurator.repairPath(broken);
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(refused.message,
                  "Couldn't update ~/.zprofile: the folder's name holds a line break or a control "
                  "character, so it was left unchanged.");
    }
    EXPECT_EQ(configurator.repairPath("/Users/ada/a:b").message,
              "Couldn't update ~/.zprofile: the folder's name holds a colon, which PATH reads as a "
              "separator, so it was left unchanged.");

    // Already there only as a real entry of a PATH assignment that is not a comment.
    struct Case {
        std::string zprofile;
        bool alreadyThere;
    };
    const Case cases[] = {
        {"export PATH=\"/Users/ada/.local/bin:$PATH\"\n", true},
        {"PATH=$HOME/.local/bin:$PATH\n", true},
        {"export PATH=\"${HOME}/.local/bin/:/usr/bin\"\n", true},
        {"  export PATH='/x:/Users/ada/.local/bin'  # mine\n", true},
        {"export PATH=/Users/ada/.local/\\bin:$PATH\n", true},
        {"export PATH=\"/Users/ada/.local/\\bin:$PATH\"\n", false},
        {"# export PATH=\"/Users/ada/.local/bin:$PATH\"\n", false},
        {"export PATH=\"/Users/ada/.local/bin2:$PATH\"\n", false},
        {"alias l='ls /Users/ada/.local/bin'\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textPutsFolderOnPath(c.zprofile, "/Users/ada/.local/bin", "/Users/ada"),
                  c.alreadyThere)
            << c.zprofile;
    }
}

TEST_F(Shell, RunnerEditsOfZprofile) {
    const auto added = configurator.repairPath("/Users/ada/.local/bin");
    EXPECT_TRUE(added.success);
    EXPECT_EQ(
        added.message,
        "Added `/Users/ada/.local/bin` to your PATH in ~/.zprofile (backup at ~/.zprofile.bak).");
    const auto again = configurator.repairPath("/Users/ada/.local/bin");
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.message,
              "`/Users/ada/.local/bin` is already on your PATH in ~/.zprofile — nothing to do.");
    EXPECT_EQ(configurator.enableClaudeAutoUpdate().message,
              "Enabled Claude Code auto-update in ~/.zprofile (backup at ~/.zprofile.bak).");
    EXPECT_EQ(configurator.enableClaudeAutoUpdate().message,
              "Claude Code auto-update is already enabled in ~/.zprofile.");
    EXPECT_EQ(
        configurator.setJavaHome().message,
        "Set JAVA_HOME in ~/.zprofile (macOS finds `java` on its own; backup at ~/.zprofile.bak).");
    EXPECT_EQ(configurator.setJavaHome().message, "JAVA_HOME is already set in ~/.zprofile.");
    EXPECT_EQ(
        testing::readFile(at(".zprofile")),
        "# Kelvano — Claude Code PATH\nexport PATH=\"/Users/ada/.local/bin:$PATH\"\n\n"
        "# Kelvano — Claude Code auto-update\nexport CLAUDE_CODE_PACKAGE_MANAGER_AUTO_UPDATE=1\n\n"
        "# Kelvano — Java configuration\nexport JAVA_HOME=$(/usr/libexec/java_home)\n");
}

// Every fault leaves the file's bytes, mode and link as they were and says what happened.
TEST_F(Shell, FaultsLeaveTheFileAsItWas) {
    // Invalid UTF-8: never overwritten, and no backup replaced by empty text.
    testing::writeFile(at(".zprofile"), "export A=caf\xE9\n");
    testing::writeFile(at(".zprofile.bak"), "older backup\n");
    auto report = configurator.configure();
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.messages[0], "Couldn't update ~/.zprofile: The file isn't UTF-8 text.");
    EXPECT_EQ(testing::readFile(at(".zprofile")), "export A=caf\xE9\n");
    EXPECT_EQ(testing::readFile(at(".zprofile.bak")), "older backup\n");
    // The other files were still configured; no completion line.
    EXPECT_EQ(report.messages[1], "Configured ~/.zshrc (backup at ~/.zshrc.bak).");
    EXPECT_EQ(report.messages.size(), 3u);

    // A folder where the file should be.
    std::filesystem::remove(at(".zprofile"));
    std::filesystem::create_directories(at(".zprofile/keep"));
    report = configurator.configure();
    EXPECT_EQ(report.messages[0], "Couldn't update ~/.zprofile: Is a directory");
    EXPECT_TRUE(std::filesystem::exists(at(".zprofile/keep")));

    // A folder where the backup should be is the user's too.
    std::filesystem::remove_all(at(".zprofile"));
    testing::writeFile(at(".zprofile"), "x\n");
    std::filesystem::remove(at(".zprofile.bak"));
    std::filesystem::create_directories(at(".zprofile.bak/keep"));
    report = configurator.configure();
    EXPECT_EQ(report.messages[0],
              "Couldn't update ~/.zprofile: Couldn't write backup file: Is a directory");
    EXPECT_TRUE(std::filesystem::exists(at(".zprofile.bak/keep")));
    EXPECT_EQ(testing::readFile(at(".zprofile")), "x\n");
}

// A start-up file made read-only (0444) keeps installers out: it is left as it was, mode and all,
// and the user is told the exact lines to add by hand. The step is not done.
TEST_F(Shell, AReadOnlyStartUpFileIsLeftAndTheLinesToAddAreSaid) {
    testing::writeFile(at(".zshrc"), "export KEEP=1\n");
    std::filesystem::permissions(at(".zshrc"), std::filesystem::perms(0444));
    const EditReport report = configurator.configure();
    EXPECT_FALSE(report.success);
    ASSERT_GE(report.messages.size(), 2u);
    EXPECT_EQ(report.messages[0], "Configured ~/.zprofile (backup at ~/.zprofile.bak).");
    const std::string& said = report.messages[1];
    EXPECT_TRUE(
        said.starts_with("~/.zshrc is read-only, so it was left as is. To finish, add:\n"
                         "  # "))
        << said;
    EXPECT_TRUE(
        said.ends_with("\n  [ -f \"$HOME/.env\" ] && set -a && source \"$HOME/.env\" && "
                       "set +a"))
        << said;
    EXPECT_EQ(testing::readFile(at(".zshrc")), "export KEEP=1\n");
    EXPECT_EQ(std::filesystem::status(at(".zshrc")).permissions(), std::filesystem::perms(0444));
    EXPECT_FALSE(std::filesystem::exists(at(".zshrc.bak")));
    EXPECT_FALSE(configurator.isConfigured());
}

TEST_F(Shell, LinkedStartUpFileIsWrittenThroughAndStaysALink) {
    // ~/.zprofile -> ~/.zprofile-link -> dotfiles/zprofile, a file that holds keys (0600).
    const std::string dotfile = folder / "dotfiles/zprofile";
    testing::writeFile(dotfile, "export TOKEN=secret\n");
    ::chmod(dotfile.c_str(), 0600);
    std::filesystem::create_symlink("../dotfiles/zprofile", at(".zprofile-link"));
    std::filesystem::create_symlink(".zprofile-link", at(".zprofile"));

    const auto report = configurator.configure();
    EXPECT_EQ(report.messages[0], "Configured ~/.zprofile (backup at ~/.zprofile.bak).");
    EXPECT_TRUE(std::filesystem::is_symlink(at(".zprofile")));
    EXPECT_EQ(std::filesystem::read_symlink(at(".zprofile")), ".zprofile-link");
    EXPECT_EQ(testing::readFile(dotfile),
              "export TOKEN=secret\n\n# Kelvano — shell environment\ntypeset -U path PATH\n");
    EXPECT_EQ(modeOf(dotfile), 0600u);
    // The backup sits beside the link's name, as a plain file with the file's own bits.
    EXPECT_FALSE(std::filesystem::is_symlink(at(".zprofile.bak")));
    EXPECT_EQ(testing::readFile(at(".zprofile.bak")), "export TOKEN=secret\n");
    EXPECT_EQ(modeOf(at(".zprofile.bak")), 0600u);
    // Nothing left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "dotfiles"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Shell, ReadOnlyFolderForAUser) {
    if (::getuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; ReadOnlyAndFullFileSystems covers it";
    testing::writeFile(at(".zprofile"), "export A=1\n");
    ::chmod(home.c_str(), 0555);
    const auto report = configurator.configure();
    ::chmod(home.c_str(), 0755);
    EXPECT_EQ(report.messages[0],
              "Couldn't update ~/.zprofile: Couldn't write backup file: Permission denied");
    EXPECT_EQ(testing::readFile(at(".zprofile")), "export A=1\n");
}

TEST_F(Shell, ReadOnlyAndFullFileSystems) {
    const std::string mounted = folder / "mounted";
    std::filesystem::create_directories(mounted);
    testing::ScratchMount mount(mounted, "256k");
    if (!mount.available())
        GTEST_SKIP() << testing::ScratchMount::skipReason;
    useHome(mounted);
    testing::writeFile(at(".zprofile"), "export A=1\n");
    testing::writeFile(at(".zshrc"), "alias ll='ls -l'\n");

    // Full: a file takes what is left.
    {
        std::ofstream filler(at("filler"), std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()))
            ;
    }
    auto report = configurator.configure();
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.messages[0],
              "Couldn't update ~/.zprofile: Couldn't write backup file: No space left on device");
    EXPECT_EQ(report.messages[2], "Couldn't create ~/.env: No space left on device");
    EXPECT_EQ(testing::readFile(at(".zprofile")), "export A=1\n");
    EXPECT_EQ(testing::readFile(at(".zshrc")), "alias ll='ls -l'\n");
    EXPECT_FALSE(std::filesystem::exists(at(".env")));

    // Read-only.
    std::filesystem::remove(at("filler"));
    ASSERT_TRUE(mount.makeReadOnly());
    report = configurator.configure();
    EXPECT_EQ(report.messages[0],
              "Couldn't update ~/.zprofile: Couldn't write backup file: Read-only file system");
    EXPECT_EQ(testing::readFile(at(".zprofile")), "export A=1\n");
    // Whatever failed, no temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(mounted))
        EXPECT_EQ(entry.path().filename().string().find(".kelvano-tmp-"), std::string::npos);
}

}  // namespace
}  // namespace kelvano
