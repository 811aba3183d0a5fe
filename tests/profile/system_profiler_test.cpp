#include "profile/system_profiler.h"

#include <gtest/gtest.h>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

TEST(SystemProfile, ShellFromTheShellVariable) {
    const std::pair<const char*, Shell> cases[] = {
        {"", Shell::other("unknown")},
        {"/bin/zsh", Shell::zsh()},
        {"/opt/homebrew/bin/fish", Shell::fish()},
        {"/usr/local/Cellar/bash/5.2/bin/bash", Shell::bash()},
        {"/bin/tcsh", Shell::other("tcsh")},
        {"nu", Shell::other("nu")},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(shellFromEnvironment(value), expected);
    }
    EXPECT_EQ(Shell::other("tcsh").description(), "other:tcsh");
}

TEST(SystemProfile, ArchitectureFromUname) {
    EXPECT_EQ(architectureFromUname("arm64\n"), Architecture::appleSilicon);
    EXPECT_EQ(architectureFromUname(" x86_64 "), Architecture::intel);
    EXPECT_EQ(architectureFromUname("arm64e"), Architecture::unknown);
    EXPECT_EQ(architectureFromUname(""), Architecture::unknown);
}

TEST(SystemProfile, DeveloperToolingSigns) {
    EXPECT_FALSE(hasDeveloperTooling(SystemProfile{}));
    SystemProfile asdfOnly;
    asdfOnly.asdfRoot = "/Users/ada/.asdf";
    asdfOnly.javaState.whichJava = "/usr/bin/java";
    EXPECT_FALSE(hasDeveloperTooling(asdfOnly));
    SystemProfile commandLineToolsOnly;
    commandLineToolsOnly.xcodeCommandLineToolsPath = "/Library/Developer/CommandLineTools";
    EXPECT_TRUE(hasDeveloperTooling(commandLineToolsOnly));
    SystemProfile terminalOnly;
    terminalOnly.terminals.kitty = true;
    EXPECT_TRUE(hasDeveloperTooling(terminalOnly));
}

TEST(SystemProfile, IdentifiersInTelemetryOrder) {
    AITooling tools;
    tools.intellij = tools.claudeCodeCLI = tools.claudeCodeDesktop = tools.warpApp = true;
    EXPECT_EQ(tools.identifiers(),
              (std::vector<std::string>{"claude-desktop", "claude-code-cli", "warp", "intellij"}));
    Terminals terminals;
    terminals.iterm = terminals.wezterm = true;
    EXPECT_EQ(terminals.identifiers(), (std::vector<std::string>{"iterm2", "wezterm"}));
}

class ProfilerOnASimulatedMac : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());

    SystemProfile profile() {
        EXPECT_TRUE(mac.ok());
        const auto services = AppServices::live(mac.root());
        return SystemProfiler{ShellRunner{services.processRunner}, services.fs, mac.root()}
            .profile();
    }
};

TEST_F(ProfilerOnASimulatedMac, BareMac) {
    const SystemProfile found = profile();
    EXPECT_EQ(found.architecture, Architecture::appleSilicon);
    EXPECT_EQ(found.macosVersion, (OperatingSystemVersion{14, 6, 1}));
    EXPECT_EQ(found.homebrewPrefix, std::nullopt);
    EXPECT_EQ(found.xcodeCommandLineToolsPath, std::nullopt);
    EXPECT_EQ(found.aiTooling, AITooling{});
    EXPECT_FALSE(hasDeveloperTooling(found));
}

TEST_F(ProfilerOnASimulatedMac, FindsToolsWhereTheyLive) {
    mac.installHomebrew("/usr/local")
        .installHomebrew("/opt/homebrew")
        .installCommandLineTools()
        .installBrewProgram("mise", "/usr/local")
        .writeFile("~/.sdkman/bin/sdkman-init.sh", "# sdkman\n")
        .makeDirectory("~/.jenv")
        .makeDirectory("~/.asdf")
        .installApplicationForUser("Zed.app")
        .installApplication("IntelliJ IDEA CE.app")
        .installApplication("Warp.app")
        .installApplication("kitty.app");
    mac.writeFile("/.simulated-mac/arch", "x86_64\n");
    const SystemProfile found = profile();
    EXPECT_EQ(found.architecture, Architecture::intel);
    EXPECT_EQ(found.homebrewPrefix, mac.path("/opt/homebrew/bin/brew"));
    EXPECT_EQ(found.miseExecutable, mac.path("/usr/local/bin/mise"));
    EXPECT_EQ(found.sdkmanRoot, mac.path("~/.sdkman"));
    EXPECT_EQ(found.jenvRoot, mac.path("~/.jenv"));
    EXPECT_EQ(found.asdfRoot, mac.path("~/.asdf"));
    EXPECT_EQ(found.xcodeCommandLineToolsPath, mac.path("/Library/Developer/CommandLineTools"));
    EXPECT_TRUE(found.aiTooling.zed);
    EXPECT_TRUE(found.aiTooling.intellij);
    EXPECT_TRUE(found.aiTooling.warpApp);
    EXPECT_TRUE(found.terminals.warp);
    EXPECT_TRUE(found.terminals.kitty);
    EXPECT_FALSE(found.aiTooling.cursor);
}

TEST_F(ProfilerOnASimulatedMac, SdkmanInitThatIsAFolderDoesNotCount) {
    mac.makeDirectory("~/.sdkman/bin/sdkman-init.sh");
    EXPECT_EQ(profile().sdkmanRoot, std::nullopt);
}

TEST_F(ProfilerOnASimulatedMac, UnameAnswersOtherThanTheTwoKnownNames) {
    mac.writeFile("/.simulated-mac/arch", "arm64e\n");
    EXPECT_EQ(profile().architecture, Architecture::unknown);
}

}  // namespace
}  // namespace kelvano
