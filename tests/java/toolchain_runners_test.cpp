#include "java/toolchain_runners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/stream_events.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

using testing::outputs;
using testing::saw;

TEST(VersionManagers, ValuesThatTheShellWouldReadAreSingleQuoted) {
    EXPECT_EQ(JEnvRunner::registerScript("/Library/Java/It's \"here\"/Home", 21),
              "set -e\njenv enable-plugin export || true\njenv add '/Library/Java/It'\\''s "
              "\"here\"/Home' "
              "|| true\njenv rehash\njenv global 21");
    EXPECT_EQ((MiseRunner{"mise", ShellRunner{}, nullptr}.installCommand("temurin-21$(x)")),
              "mise install 'java@temurin-21$(x)' && mise use -g 'java@temurin-21$(x)'");
    const SDKMANRunner sdkman{"/Users/ada/.sdkman", ShellRunner{}, nullptr};
    EXPECT_EQ(sdkman.command(SDKMANRunner::installArguments("21.0.5-tem")),
              "source '/Users/ada/.sdkman/bin/sdkman-init.sh' && sdk install java 21.0.5-tem y");
    EXPECT_EQ(SDKMANRunner::defaultArguments("21;rm -rf ~"), "default java '21;rm -rf ~'");

    TemporaryFolder folder;
    auto fs = std::make_shared<LiveFileSystem>(folder.path(), folder.path());
    const std::string zshrc = folder / ".zshrc";
    testing::writeFile(folder / ".zshrc",
                       "# eval \"$(jenv init -)\"\nexport PATH=\"$HOME/.jenv/bin:$PATH\"\n");
    EXPECT_EQ((JEnvRunner{folder / ".jenv", ShellRunner{}, fs}.missingZshrcLines(zshrc)),
              std::vector<std::string>{"eval \"$(jenv init -)\""});
    // mise is called by the path it was found at; in the home folder, written with "~".
    EXPECT_EQ((MiseRunner{"/opt/homebrew/bin/mise", ShellRunner{}, fs}.missingZshrcLines(zshrc)),
              std::vector<std::string>{"eval \"$(/opt/homebrew/bin/mise activate zsh)\""});
    const MiseRunner own{folder / ".local/bin/mise", ShellRunner{}, fs};
    EXPECT_EQ(own.missingZshrcLines(zshrc),
              std::vector<std::string>{"eval \"$(~/.local/bin/mise activate zsh)\""});
    EXPECT_EQ(own.useGlobalCommand("temurin-21"), "~/.local/bin/mise use -g java@temurin-21");
    EXPECT_EQ((MiseRunner{"/Users/a b/mise", ShellRunner{}, fs}.useGlobalCommand("21")),
              "'/Users/a b/mise' use -g java@21");
    // Another tool's hook is not mise's; mise's, called by its path, is.
    testing::writeFile(folder / ".zshrc", "eval \"$(proto activate zsh)\"\n");
    EXPECT_EQ(own.missingZshrcLines(zshrc).size(), 1u);
    testing::writeFile(folder / ".zshrc", "eval \"$(~/.local/bin/mise activate zsh)\"\n");
    EXPECT_TRUE(own.missingZshrcLines(zshrc).empty());
    // A mention that is not a PATH entry does not count.
    testing::writeFile(folder / ".zshrc",
                       "eval \"$(jenv init -)\"\n# export PATH=\"$HOME/.jenv/bin:$PATH\"\n"
                       "export PATH=\"$HOME/.jenv/bin2:$PATH\"\n");
    EXPECT_EQ((JEnvRunner{folder / ".jenv", ShellRunner{}, fs}.missingZshrcLines(zshrc)),
              std::vector<std::string>{"export PATH=\"$HOME/.jenv/bin:$PATH\""});
}

TEST(VersionManagers, OutsideValuesReachTheProgramsVerbatimAndNeverRun) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder / "mac");
    mac.installHomebrew().installJEnv().installBrewProgram("mise").installSDKMAN();
    ASSERT_TRUE(mac.ok());
    const auto services = AppServices::live(mac.root());
    const ShellRunner shell{services.processRunner};
    const JEnvRunner jenv{mac.path("~/.jenv"), shell, services.fs};
    const MiseRunner mise{mac.path("/opt/homebrew/bin/mise"), shell, services.fs};
    const SDKMANRunner sdkman{mac.path("~/.sdkman"), shell, services.fs};
    const std::string canary = folder / "CANARY";
    const std::string values[] = {
        "$(touch " + canary + ")",
        "`touch " + canary + "`",
        "it's \"quoted\"; touch " + canary,
        "'; touch " + canary + "; '",
        "\"; touch " + canary + "; \"",
        "two\nlines; touch " + canary,
        " with  spaces ",
    };
    using Call = std::vector<std::string>;
    const auto called = [&](const std::string& program, const Call& call) {
        const auto calls = mac.calls(program);
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        std::filesystem::remove_all(mac.path("/.simulated-mac/calls"));
        (void)jenv.registerJDK(value, 21).collect();
        (void)mise.install(value).collect();
        (void)mise.useGlobal(value).collect();
        (void)sdkman.run(SDKMANRunner::installArguments(value)).collect();
        (void)sdkman.run(SDKMANRunner::defaultArguments(value)).collect();
        EXPECT_FALSE(std::filesystem::exists(canary));
        EXPECT_TRUE(called("jenv", Call{"add", value}));
        EXPECT_TRUE(called("mise", Call{"install", "java@" + value}));
        EXPECT_TRUE(called("mise", Call{"use", "-g", "java@" + value}));
        EXPECT_TRUE(called("sdk", Call{"install", "java", value, "y"}));
    }
}

TEST(VersionManagers, RegisterAndSwitchWithTheRealShell) {
    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder / "mac");
    mac.installHomebrew().installJEnv().installJDK("temurin-21.jdk", "21.0.5").installSDKMAN();
    ASSERT_TRUE(mac.ok());
    const auto services = AppServices::live(mac.root());
    const ShellRunner shell{services.processRunner};

    const auto registered =
        JEnvRunner{mac.path("~/.jenv"), shell, services.fs}
            .registerJDK(mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"),
                         21)
            .collect();
    EXPECT_EQ(registered.back(), StreamEvent::completed(0))
        << ::testing::PrintToString(outputs(registered));
    EXPECT_TRUE(saw(registered, "openjdk64-21.0.5 added"));
    EXPECT_EQ(testing::readFile(mac.path("~/.jenv/version")), "21\n");

    const SDKMANRunner sdkman{mac.path("~/.sdkman"), shell, services.fs};
    const auto installed = sdkman.run(SDKMANRunner::installArguments("21.0.5-tem")).collect();
    EXPECT_EQ(installed.back(), StreamEvent::completed(0))
        << ::testing::PrintToString(outputs(installed));
    EXPECT_TRUE(saw(installed, "Done installing!"));
    EXPECT_TRUE(std::filesystem::is_directory(mac.path("~/.sdkman/candidates/java/current")));
    const auto missing = sdkman.run(SDKMANRunner::defaultArguments("17.0.1-tem")).collect();
    EXPECT_EQ(missing.back(), StreamEvent::completed(1));
    EXPECT_TRUE(saw(missing, "Stop! java 17.0.1-tem is not installed."));
}

}  // namespace
}  // namespace kelvano
