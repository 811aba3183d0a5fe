#include "screens/mac_observer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "screens/recording.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

class Observer : public ::testing::Test, protected RecordedParts {
protected:
    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    AppServices services = AppServices::live(mac.root());
    MacObserver observer{services, work};
};

// A look without the Claude probes brings the profile up to date and keeps the probes it did not
// take; the asker gets its own look.
TEST_F(Observer, ALookOfTheProfileAloneKeepsTheProbesOfTheOneBefore) {
    ASSERT_TRUE(mac.ok());
    Lifetime asker;
    std::vector<MacLook> seen;
    observer.refresh(asker.owner(), LookScope::profileAndClaude,
                     [&](const MacLook& look) { seen.push_back(look); });
    settle();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].claude.has_value());
    EXPECT_FALSE(seen[0].profile.aiTooling.kiro);

    mac.installApplication("Kiro.app");
    observer.refresh(asker.owner(), LookScope::profile,
                     [&](const MacLook& look) { seen.push_back(look); });
    settle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].claude, std::nullopt);
    ASSERT_TRUE(observer.current().has_value());
    EXPECT_TRUE(observer.current()->profile.aiTooling.kiro);
    EXPECT_EQ(observer.current()->claude, seen[0].claude);
}

// A screen left half-way through its look stops it; what the stopped programs did not answer must
// not become what the app believes is on the Mac.
TEST_F(Observer, ALookStoppedHalfWayIsDropped) {
    mac.setDelay(30);
    ASSERT_TRUE(mac.ok());
    auto asker = std::make_unique<Lifetime>();
    bool called = false;
    observer.refresh(asker->owner(), LookScope::profileAndClaude,
                     [&](const MacLook&) { called = true; });
    std::vector<int> groups;
    for (int i = 0; i < 500 && groups.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        groups = testing::groupsOfProcessesRunning(mac.path("/usr/bin/"));
    }
    ASSERT_FALSE(groups.empty());
    asker.reset();
    settle();
    EXPECT_FALSE(called);
    EXPECT_EQ(observer.current(), std::nullopt);
}

}  // namespace
}  // namespace kelvano
