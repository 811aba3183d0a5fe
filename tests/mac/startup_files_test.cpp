#include "mac/startup_files.h"

#include <gtest/gtest.h>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

// Where the user's own zsh reads .zprofile and .zshrc, for the layouts people's dotfiles use.
TEST(StartupFiles, FoundWhereZshReadsThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        const char* zprofile;
        const char* zshrc;
    };
    const Case cases[] = {
        {"no ZDOTDIR", {{"~/.zprofile", "export A=1\n"}}, "~/.zprofile", "~/.zshrc"},
        {"ZDOTDIR set in ~/.zshenv",
         {{"~/.zshenv", "export ZDOTDIR=\"$HOME/.config/zsh\"\n"}, {"~/.config/zsh/.zprofile", ""}},
         "~/.config/zsh/.zprofile",
         "~/.config/zsh/.zshrc"},
        {"with a tilde, a trailing slash and output of its own",
         {{"~/.zshenv", "echo hello\nZDOTDIR=~/.config/zsh/\n"}},
         "~/.config/zsh/.zprofile",
         "~/.config/zsh/.zshrc"},
        {"ZDOTDIR set in ~/.zprofile moves .zshrc alone",
         {{"~/.zprofile", "export ZDOTDIR=\"$HOME/.zsh\"\n"}},
         "~/.zprofile",
         "~/.zsh/.zshrc"},
        {"a relative ZDOTDIR is not a folder the app can name",
         {{"~/.zshenv", "ZDOTDIR=zsh\n"}},
         "~/.zprofile",
         "~/.zshrc"},
        {"a ~/.zshenv that fails", {{"~/.zshenv", "exit 3\n"}}, "~/.zprofile", "~/.zshrc"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        auto mac = SimulatedMac::create(folder.path());
        for (const auto& [path, contents] : c.files)
            mac.writeFile(path, contents);
        ASSERT_TRUE(mac.ok()) << c.name;
        const auto services = AppServices::live(mac.root());
        const StartupFiles found =
            StartupFilesProbe{ShellRunner{services.processRunner}, services.fs, mac.root().home()}
                .find();
        EXPECT_EQ(found, (StartupFiles{mac.path(c.zprofile), mac.path(c.zshrc)})) << c.name;
    }
}

}  // namespace
}  // namespace kelvano
