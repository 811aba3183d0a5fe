#include "profile/language_detector.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_services.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::TemporaryFolder;
using D = LanguageDetection;
using L = KelvanoLanguage;

TEST(LanguageDetector, FirstRuleThatHoldsDecides) {
    const struct {
        L language;
        std::vector<const char*>
            folders;  // created empty, or holding one entry when ending in "/*"
        std::vector<const char*> files;
        D expected;
    } cases[] = {
        {L::python, {}, {}, D::notFound()},
        {L::python, {}, {"/usr/bin/python3"}, D::systemInstall()},
        {L::python,
         {"~/.pyenv/versions"},
         {"/usr/bin/python3"},
         D::systemInstall()},  // empty: no manager
        {L::python, {"~/.pyenv/versions/*"}, {}, D::otherManager("pyenv")},
        {L::python, {"~/.local/share/uv/python/*", "~/.pyenv/versions/*"}, {}, D::ours("uv")},
        {L::python, {"~/anaconda3"}, {}, D::otherManager("conda")},
        {L::node, {"~/.nvm/versions/node/*"}, {"/opt/homebrew/bin/node"}, D::otherManager("nvm")},
        {L::node, {"~/Library/Application Support/fnm"}, {}, D::otherManager("fnm")},
        {L::node, {"~/.local/share/mise/installs/node/*"}, {}, D::ours("mise")},
        {L::java, {"/Library/Java/JavaVirtualMachines/temurin-21.jdk"}, {}, D::ours("Temurin")},
        {L::java, {"/Library/Java/JavaVirtualMachines/zulu-17.jdk"}, {}, D::systemInstall()},
        {L::java,
         {"/Library/Java/JavaVirtualMachines/zulu-17.jdk", "~/.jenv/versions/*"},
         {},
         D::otherManager("jenv")},
        {L::java, {"/Library/Java/JavaVirtualMachines/temurin-21"}, {}, D::notFound()},
        {L::ruby, {}, {"/usr/bin/ruby"}, D::systemInstall()},
        {L::ruby, {"~/.rubies/*"}, {"/usr/bin/ruby"}, D::otherManager("chruby")},
        {L::rust, {}, {"~/.cargo/bin/rustc"}, D::ours("rustup")},
        {L::rust, {"~/.rustup/toolchains"}, {"/opt/homebrew/bin/rustc"}, D::systemInstall()},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        auto mac = SimulatedMac::create(folder.path());
        for (std::string path : c.folders) {
            if (path.ends_with("/*")) {
                path.resize(path.size() - 2);
                mac.makeDirectory(path + "/1.0");
            } else {
                mac.makeDirectory(path);
            }
        }
        for (const char* path : c.files)
            mac.writeFile(path, "");
        ASSERT_TRUE(mac.ok());
        const auto services = AppServices::live(mac.root());
        const LanguageDetector detector{services.fs, mac.root()};
        EXPECT_EQ(detector.detect(c.language), c.expected)
            << rawValue(c.language) << " " << ::testing::PrintToString(c.folders);
    }
}

TEST(LanguageDetector, StatusTexts) {
    EXPECT_EQ(D::ours("Temurin").statusText(), "already set up (Temurin)");
    EXPECT_EQ(D::otherManager("nvm").statusText(), "managed by nvm — installing ours may conflict");
    EXPECT_EQ(D::systemInstall().statusText(), "a system install was found");
    EXPECT_EQ(D::notFound().statusText(), std::nullopt);
}

}  // namespace
}  // namespace kelvano
