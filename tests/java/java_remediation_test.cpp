#include "java/java_remediation.h"

#include <gtest/gtest.h>

namespace kelvano {
namespace {

using R = Remediation;

SystemProfile profileWith(std::vector<std::string> tools) {
    SystemProfile profile;
    for (const auto& tool : tools) {
        if (tool == "brew")
            profile.homebrewPrefix = "/opt/homebrew/bin/brew";
        if (tool == "sdkman")
            profile.sdkmanRoot = "/Users/ada/.sdkman";
        if (tool == "mise")
            profile.miseExecutable = "/opt/homebrew/bin/mise";
        if (tool == "jenv")
            profile.jenvRoot = "/Users/ada/.jenv";
        if (tool == "cursor")
            profile.aiTooling.cursor = true;
    }
    return profile;
}

TEST(JavaRemediation, InstallChoicePrefersTheToolsAlreadyThere) {
    const struct {
        std::vector<std::string> tools;
        int major;
        R expected;
    } cases[] = {
        {{"sdkman", "brew"}, 21, R::installTemurinViaBrew("temurin@21")},
        {{"mise", "sdkman"}, 21, R::installViaSDKMAN("21-tem")},
        {{"jenv", "mise"}, 17, R::installViaMise("temurin-17")},
        {{"jenv"}, 25, R::installViaPKGThenJEnv(25)},
        {{"cursor"}, 25, R::installHomebrewThenTemurin("temurin@25")},
        {{}, 25, R::installViaPKG(25)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::installChoice(c.major, profileWith(c.tools)).id(), c.expected.id());
}

TEST(JavaRemediation, JavaHomeChoiceNeverAsksHomebrew) {
    const JDKInfo jdk{.version = "21.0.2",
                      .path = "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"};
    EXPECT_EQ(R::javaHomeChoice(jdk, profileWith({"brew"})), R::writeJavaHomeToZprofile(jdk.path));
    EXPECT_EQ(R::javaHomeChoice(jdk, profileWith({"sdkman", "mise"})),
              R::setJavaHomeViaSDKMAN("21.0.2-tem"));
    EXPECT_EQ(R::javaHomeChoice(jdk, profileWith({"mise", "jenv"})),
              R::setJavaHomeViaMise("temurin-21.0.2"));
    EXPECT_EQ(R::javaHomeChoice(jdk, profileWith({"jenv"})), R::setJavaHomeViaJenv(jdk.path, 21));
    EXPECT_EQ(R::setJavaHomeViaJenv("/J", 21).id(), "jenv-home:21:/J");
}

// A JDK that mise or SDKMAN installed is pointed at through that manager, by the name it knows the
// JDK by, whatever else is on the Mac; kept as it is, too, since java_home never finds it.
TEST(JavaRemediation, AVersionManagersJDKGoesThroughThatManager) {
    const JDKInfo mise{.version = "21.0.5",
                       .path =
                           "/Users/ada/.local/share/mise/installs/java/"
                           "temurin-21.0.5+11.0.LTS/Contents/Home",
                       .manager = JDKManager::mise,
                       .managerVersion = "temurin-21.0.5+11.0.LTS"};
    const JDKInfo sdkman{.version = "17.0.9",
                         .path = "/Users/ada/.sdkman/candidates/java/17.0.9-tem",
                         .manager = JDKManager::sdkman,
                         .managerVersion = "17.0.9-tem"};
    const JDKInfo system{.version = "1.8.0_392",
                         .path = "/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home"};
    const struct {
        JDKInfo jdk;
        std::vector<std::string> tools;
        const char* javaHome;
        const char* keepLegacy;
    } cases[] = {
        {mise,
         {"sdkman", "mise", "jenv"},
         "mise-home:temurin-21.0.5+11.0.LTS",
         "mise-home:temurin-21.0.5+11.0.LTS"},
        // mise where the profile did not find it: the JDK is still mise's.
        {mise, {}, "mise-home:temurin-21.0.5+11.0.LTS", "mise-home:temurin-21.0.5+11.0.LTS"},
        {sdkman, {"mise"}, "sdkman-home:17.0.9-tem", "sdkman-home:17.0.9-tem"},
        {system,
         {"mise"},
         "mise-home:temurin-1.8.0_392",
         "keep-legacy:/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jdk.path);
        EXPECT_EQ(R::javaHomeChoice(c.jdk, profileWith(c.tools)).id(), c.javaHome);
        EXPECT_EQ(R::keepLegacyChoice(c.jdk).id(), c.keepLegacy);
    }
}

TEST(JavaRemediation, JEnvMajor) {
    const std::pair<const char*, int> cases[] = {
        {"21.0.2", 21}, {"25", 25},       {"abc", 25}, {".17.0.1", 17},
        {"+11.0", 11},  {"1.8.0_392", 1}, {"", 25},    {"x.5", 25},
    };
    for (const auto& [version, major] : cases)
        EXPECT_EQ(R::jenvMajor(version), major) << version;
}

TEST(JavaRemediation, IdsAndTexts) {
    const struct {
        R remediation;
        const char* id;
        const char* label;
        const char* progressTitle;
    } cases[] = {
        {R::installTemurinViaBrew("temurin@25"), "brew:temurin@25",
         "Install Temurin via Homebrew (recommended)", "Installing Temurin via Homebrew"},
        {R::installViaPKG(21), "pkg:21", "Install Temurin (recommended)",
         "Installing Temurin 21 (direct PKG)"},
        {R::installViaPKGThenJEnv(17), "pkg-jenv:17",
         "Install Temurin and register with jEnv (recommended)",
         "Installing Temurin 17 and registering with jEnv"},
        {R::keepCurrentLegacyJava("/J"), "keep-legacy:/J", "Keep my current Java (set JAVA_HOME)",
         "Set JAVA_HOME to current Java"},
        {R::installHomebrewThenWarp("warp"), "homebrew+warp:warp", "Install Warp (recommended)",
         "Installing Homebrew + Warp"},
        {R::installHomebrew(), "homebrew", "Install Homebrew (recommended)", "Installing Homebrew"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.remediation.id(), c.id);
        EXPECT_EQ(c.remediation.label(), c.label);
        EXPECT_EQ(c.remediation.progressTitle(), c.progressTitle);
        EXPECT_FALSE(c.remediation.description().empty());
        EXPECT_FALSE(c.remediation.successMessage().empty());
    }
    EXPECT_EQ(
        R::installViaSDKMAN("25-tem").description(),
        "We detected SDKMAN. We'll run `sdk install java 25-tem` and set it as your default Java.");
    EXPECT_EQ(R::setJavaHomeViaMise("temurin-21").description(),
              "Runs `mise use -g java@<version>` and ensures Mise's activate hook is in your "
              "`~/.zshrc` so JAVA_HOME "
              "gets set.");
    EXPECT_EQ(R::writeJavaHomeToZprofile("/J").progressExplainer(), "");
    EXPECT_EQ(javaMajorLabel(25), "Java 25 (recommended)");
    EXPECT_EQ(javaMajorLabel(21), "Java 21");
    EXPECT_EQ(javaMajorExplanation(11), "");
}

}  // namespace
}  // namespace kelvano
