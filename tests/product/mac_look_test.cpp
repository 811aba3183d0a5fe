#include "product/mac_look.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "profile/system_profiler.h"
#include "simulated/simulated_mac.h"
#include "tests/support/recording_process_runner.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

size_t loginShells(const std::vector<std::string>& launches) {
    return std::count_if(launches.begin(), launches.end(), [](const std::string& launch) {
        return launch.rfind(std::string(ShellRunner::shellPath) + " -lc", 0) == 0;
    });
}

// A look asks the login shell once, whatever it asks, and sees what the probes see one by one.
TEST(MacLook, AsksOneLoginShellAndSeesWhatEachProbeSeesAlone) {
    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    mac.writeFile("~/.zprofile", "export JAVA_HOME=/Library/Java/Home\n")
        .installHomebrew()
        .installBrewProgram("gh");
    ASSERT_TRUE(mac.ok());
    AppServices services = AppServices::live(mac.root());
    const ShellRunner alone{services.processRunner};
    const SystemProfile profile = SystemProfiler{alone, services.fs, mac.root()}.profile();
    const ClaudeProbeBundle claude = ClaudeProbes{alone, services.fs, mac.root()}.gather();
    ASSERT_EQ(profile.javaState.javaHomeInActiveShell, "/Library/Java/Home");

    for (const auto scope : {LookScope::profile, LookScope::profileAndClaude}) {
        auto recorder = std::make_shared<testing::RecordingProcessRunner>(services.processRunner);
        AppServices recorded = services;
        recorded.processRunner = recorder;
        const MacLook look = lookAtMac(recorded, scope);
        EXPECT_EQ(loginShells(recorder->launches()), 1u);
        EXPECT_EQ(look.profile, profile);
        if (scope == LookScope::profileAndClaude) {
            EXPECT_EQ(look.claude, claude);
        } else {
            EXPECT_EQ(look.claude, std::nullopt);
            EXPECT_FALSE(recorder->ranAnythingContaining("gh auth status"));
        }
    }
}

}  // namespace
}  // namespace kelvano
