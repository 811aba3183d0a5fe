#include "mac/macos_version.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_services.h"
#include "host/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

TEST(SystemVersion, ProductVersionOrZero) {
    EXPECT_EQ(parseProductVersion("14.6.1"), (OperatingSystemVersion{14, 6, 1}));
    EXPECT_EQ(parseProductVersion("13.0"), (OperatingSystemVersion{13, 0, 0}));
    EXPECT_EQ(parseProductVersion("garbage"), (OperatingSystemVersion{}));
    // A part is a run of digits: a sign ends the version there.
    EXPECT_EQ(parseProductVersion("15.-5"), (OperatingSystemVersion{15, 0, 0}));
    EXPECT_EQ(parseProductVersion("-14.1"), (OperatingSystemVersion{}));

    TemporaryFolder folder;
    auto mac = SimulatedMac::create(folder.path(), {.macosVersion = "15.1"});
    ASSERT_TRUE(mac.ok());
    const auto services = AppServices::live(mac.root());
    EXPECT_EQ(readSystemVersion(*services.fs, mac.root()), (OperatingSystemVersion{15, 1, 0}));
    std::filesystem::remove(mac.path("/System/Library/CoreServices/SystemVersion.plist"));
    EXPECT_EQ(readSystemVersion(*services.fs, mac.root()), (OperatingSystemVersion{}));
}

}  // namespace
}  // namespace kelvano
