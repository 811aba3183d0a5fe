#include "mac/macos_version.h"
#include "mac/property_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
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

// A binary plist whose ProductVersion holds NUL bytes (found by fuzzing): libplist's copying
// getter stops at an assertion for it; the reader takes the string with its length.
TEST(SystemVersion, AStringWithANulByteIsReadWhole) {
    const std::string bytes(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x04\x5b\x50\x72\x6f\x64\x75\x63\x74\x4e"
        "\x61\x6d\x65\x5e\x50\x72\x6f\x64\x75\x63\x74\x56\x65\x72\x73\x69\x6f\x6e\x55\x6d\x61\x5a"
        "\x00\x00\x00\x31\x34\x2e\x2d\x2e\x31\x08\x0d\x19\x28\x17\x00\x00\x00\x00\x00\x00\x01\x01"
        "\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x35",
        90);
    const auto version = propertyListText(bytes, {"ProductVersion"});
    ASSERT_TRUE(version.has_value());
    const auto nul = version->find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_LT(nul + 1, version->size()) << "the string goes on after its NUL byte";
    EXPECT_EQ(parseProductVersion(*version), (OperatingSystemVersion{}));
}

}  // namespace
}  // namespace kelvano
