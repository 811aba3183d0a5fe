#include "profile/java_probes.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;

TEST(ParseMajorVersion, BareAndJavaVersionTexts) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"1.8.0_392", 8},
        {"21.0.2", 21},
        {"25", 25},
        {"1", 1},
        {"1.x", 1},
        {"abc", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"openjdk version \"17.0.9\" 2023-10-17", 17},
        {"java version \"1.8.0_392\"", 8},
        {"no number here", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(parseMajorVersion(input), expected);
    }
}

TEST(ParseJavaHomeList, ReadsJDKLinesAndSkipsTheRest) {
    const std::string output =
        "Matching Java Virtual Machines (3):\n"
        "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
        "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home  \n"
        "    1.8.0_392 (x86_64) \"Amazon.com Inc.\" - \"Amazon Corretto 8\" "
        "/Users/ada/Library/Java/JavaVirtualMachines/corretto-1.8.0_392/Contents/Home\r\n"
        "    17 (arm64) \"\" - \"OpenJDK 17\" relative/path\n"
        "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home\n";
    const auto jdks = parseJavaHomeList(output);
    ASSERT_EQ(jdks.size(), 2u);
    EXPECT_EQ(jdks[0], (JDKInfo{"21.0.2", "Eclipse Adoptium", "arm64",
                                "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"}));
    EXPECT_EQ(jdks[1].version, "1.8.0_392");
    EXPECT_EQ(jdks[1].architecture, "x86_64");
    EXPECT_EQ(jdks[1].vendor, "Amazon.com Inc.");

    EXPECT_TRUE(parseJavaHomeList("Unable to find any JVMs matching version \"(null)\".\n"
                                  "No Java runtime present, try --request to install.\n")
                    .empty());
}

TEST(ParseReleaseFile, UnquotesAndLaterKeysWin) {
    const auto table = parseReleaseFile(
        "IMPLEMENTOR=\"Eclipse Adoptium\"\n"
        "JAVA_VERSION = \"1.8.0_392\"\n"
        "no equals sign\n"
        "=orphan\n"
        "SHORT=\"\n"
        "JAVA_VERSION=\"21.0.1\"\n");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"IMPLEMENTOR", "Eclipse Adoptium"}, {"JAVA_VERSION", "21.0.1"}, {"SHORT", "\""}};
    EXPECT_EQ(table, expected);
}

TEST(InfoPlist, ReadsJVMVersionFromXMLAndBinary) {
    plist_t root = plist_new_dict();
    plist_t javaVM = plist_new_dict();
    plist_dict_set_item(javaVM, "JVMVersion", plist_new_string("1.8.0_392"));
    plist_dict_set_item(root, "JavaVM", javaVM);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    EXPECT_EQ(jvmVersionFromInfoPlist(std::string_view(data, length)), "1.8.0_392");
    std::free(data);
    plist_to_xml(root, &data, &length);
    EXPECT_EQ(jvmVersionFromInfoPlist(std::string_view(data, length)), "1.8.0_392");
    std::free(data);
    plist_free(root);

    EXPECT_EQ(jvmVersionFromInfoPlist("not a plist"), std::nullopt);
    EXPECT_EQ(jvmVersionFromInfoPlist(""), std::nullopt);
}

class JavaProbesOnASimulatedMac : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());

    ProbeBundle probe() {
        EXPECT_TRUE(mac.ok());
        const auto services = AppServices::live(mac.root());
        return Probes{ShellRunner{services.processRunner}, services.fs, mac.root()}.run();
    }
};

TEST_F(JavaProbesOnASimulatedMac, DirectoryScanAddsWhatJavaHomeMissed) {
    const std::string system = mac.path("/Library/Java/JavaVirtualMachines");
    // java_home reports one JDK in the system folder and one in the user's own folder whose
    // bundle name also exists in the system folder.
    mac.setAnswer("java_home -V", 0, "",
                  "Matching Java Virtual Machines (2):\n"
                  "    21.0.5 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.5\" " +
                      system +
                      "/temurin-21.jdk/Contents/Home\n"
                      "    17.0.9 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 17.0.9\" " +
                      mac.path("~/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home") +
                      "\n");
    mac.installJDK("temurin-21.jdk", "21.0.5")
        .installJDK("temurin-17.jdk", "17.0.9")
        .installJDK("zulu-8.jdk", "1.8.0_392", "Azul Systems, Inc.")
        .writeFile("/Library/Java/JavaVirtualMachines/broken.jdk/Contents/Home/release",
                   "JAVA_VERSION=\"abc\"\n")
        .writeFile("/Library/Java/JavaVirtualMachines/broken.jdk/Contents/Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JavaVM</key><dict>"
                   "<key>JVMVersion</key><string>11.0.1</string></dict></dict></plist>")
        .writeFile("/Library/Java/JavaVirtualMachines/plist-only.jdk/Contents/Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JavaVM</key><dict>"
                   "<key>JVMVersion</key><string>11.0.22</string></dict></dict></plist>")
        .writeFile("/Library/Java/JavaVirtualMachines/.DS_Store", "");

    const ProbeBundle bundle = probe();
    std::vector<std::string> versions;
    for (const auto& jdk : bundle.installedJDKs)
        versions.push_back(jdk.version + "|" + jdk.vendor + "|" + jdk.architecture);
    std::vector<std::string> scanned(versions.begin() + 2, versions.end());
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(std::vector<std::string>(versions.begin(), versions.begin() + 2),
              (std::vector<std::string>{"21.0.5|Eclipse Adoptium|arm64",
                                        "17.0.9|Eclipse Adoptium|arm64"}));
    EXPECT_EQ(scanned, (std::vector<std::string>{"1.8.0_392|Azul Systems, Inc.|", "11.0.22||",
                                                 "17.0.9|Eclipse Adoptium|"}));
    EXPECT_EQ(bundle.jvmDirContents.size(), 6u);
    EXPECT_NE(std::find(bundle.jvmDirContents.begin(), bundle.jvmDirContents.end(), ".DS_Store"),
              bundle.jvmDirContents.end());
}

TEST_F(JavaProbesOnASimulatedMac, NoJDKsAtAll) {
    const ProbeBundle bundle = probe();
    EXPECT_TRUE(bundle.installedJDKs.empty());
    EXPECT_TRUE(bundle.jvmDirContents.empty());
    EXPECT_EQ(bundle.javaHomeInActiveShell, std::nullopt);
}

TEST_F(JavaProbesOnASimulatedMac, JavaHomeOfTheLoginShellLastMarkerWins) {
    mac.writeFile(
        "~/.zprofile",
        "echo 'Welcome back'\n"
        "echo '__BRK_JAVA_HOME__:/decoy'\n"
        "export JAVA_HOME=/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home\n");
    EXPECT_EQ(probe().javaHomeInActiveShell,
              "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");

    mac.writeFile("~/.zprofile", "export JAVA_HOME=\n");
    EXPECT_EQ(probe().javaHomeInActiveShell, std::nullopt);
}

// JDKs that mise and SDKMAN installed live in their own folders, where java_home never looks:
// each counts once, under the name its manager knows it by, with its release file's version.
TEST_F(JavaProbesOnASimulatedMac, JDKsThatMiseAndSDKMANInstalledCountOnce) {
    const std::string installs = "~/.local/share/mise/installs/java/";
    mac.installJDK("temurin-21.jdk", "21.0.5")
        .installJDKWithMise("temurin-21.0.5+11.0.LTS", "21.0.5")
        .installJDKWithMise("17.0.2", "17.0.2", "Oracle Corporation")
        // mise's aliases of versions it has.
        .makeLink(installs + "17", "17.0.2")
        .makeLink(installs + "latest", "temurin-21.0.5+11.0.LTS")
        // A JDK left as its archive had it: its home is Contents/Home.
        .writeFile(installs + "temurin-11/Contents/Home/release", "JAVA_VERSION=\"11.0.2\"\n")
        .installProgram(installs + "temurin-11/Contents/Home/bin/java")
        // An archive that is no macOS bundle: the JDK's home is the folder itself.
        .writeFile(installs + "zulu-11.72.19/release", "JAVA_VERSION=\"11.0.23\"\n")
        .installProgram(installs + "zulu-11.72.19/bin/java")
        // A download mise never finished, and what the Finder leaves behind.
        .makeDirectory(installs + "22.0.1/Contents/Home/lib")
        .writeFile(installs + ".DS_Store", "")
        .installJDKWithSDKMAN("17.0.9-tem", "17.0.9", true)
        .installJDKWithSDKMAN("21.0.1-zulu", "21.0.1", false, "Azul Systems, Inc.")
        // No release file: the version is in SDKMAN's name for it.
        .installProgram("~/.sdkman/candidates/java/8.0.392-amzn/bin/java");
    const std::string sdkman = mac.path("~/.sdkman/candidates/java/");
    const std::string mise = mac.path(installs);

    std::vector<std::string> found;
    for (const auto& jdk : probe().installedJDKs)
        found.push_back(jdk.version + "|" + jdk.vendor + "|" + jdkManagerName(jdk.manager) + "|" +
                        jdk.managerVersion + "|" + jdk.path);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "21.0.5|Eclipse Adoptium|||" +
                             mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/"
                                      "Contents/Home"),
                         "17.0.2|Oracle Corporation|mise|17.0.2|" + mise + "17.0.2",
                         "11.0.2||mise|temurin-11|" + mise + "temurin-11/Contents/Home",
                         "21.0.5|Eclipse Adoptium|mise|temurin-21.0.5+11.0.LTS|" + mise +
                             "temurin-21.0.5+11.0.LTS",
                         "11.0.23||mise|zulu-11.72.19|" + mise + "zulu-11.72.19",
                         "17.0.9|Eclipse Adoptium|sdkman|17.0.9-tem|" + sdkman + "17.0.9-tem",
                         "21.0.1|Azul Systems, Inc.|sdkman|21.0.1-zulu|" + sdkman + "21.0.1-zulu",
                         "8.0.392||sdkman|8.0.392-amzn|" + sdkman + "8.0.392-amzn",
                     }));
}

// mise keeps its installs where the login shell's MISE_DATA_DIR (or XDG_DATA_HOME) says.
TEST_F(JavaProbesOnASimulatedMac, MiseInstallsWhereTheLoginShellSays) {
    mac.writeFile("~/tools/mise/installs/java/21.0.2/release", "JAVA_VERSION=\"21.0.2\"\n")
        .installProgram("~/tools/mise/installs/java/21.0.2/bin/java")
        .installJDKWithMise("17.0.2", "17.0.2")
        .writeFile("~/.zshenv", "export MISE_DATA_DIR=\"$HOME/tools/mise\"\n");
    auto jdks = probe().installedJDKs;
    ASSERT_EQ(jdks.size(), 1u);
    EXPECT_EQ(jdks[0].path, mac.path("~/tools/mise/installs/java/21.0.2"));

    mac.writeFile("~/.zshenv", "export XDG_DATA_HOME=\"$HOME/tools\"\n");
    jdks = probe().installedJDKs;
    ASSERT_EQ(jdks.size(), 1u);
    EXPECT_EQ(jdks[0].managerVersion, "21.0.2");

    const auto services = AppServices::live(mac.root());
    const Probes probes{ShellRunner{services.processRunner}, services.fs, mac.root()};
    const std::pair<std::optional<std::string>, std::string> answers[] = {
        {std::nullopt, mac.path("~/.local/share/mise")},
        {"/Volumes/Work/mise", "/Volumes/Work/mise"},
        {"~/mise", mac.path("~/mise")},
        {"relative/mise", mac.path("~/.local/share/mise")},
    };
    for (const auto& [answer, folder] : answers)
        EXPECT_EQ(probes.miseDataDir(answer), folder) << answer.value_or("(none)");
}

TEST_F(JavaProbesOnASimulatedMac, WhichJava) {
    mac.installProgram("/usr/bin/which");
    mac.setAnswer("which java", 0, "  /usr/bin/java\n");
    EXPECT_EQ(probe().whichJava, "/usr/bin/java");
    mac.setAnswer("which java", 0, " \n");
    EXPECT_EQ(probe().whichJava, std::nullopt);
    mac.setAnswer("which java", 1, "/usr/bin/java\n");
    EXPECT_EQ(probe().whichJava, std::nullopt);
}

}  // namespace
}  // namespace kelvano
