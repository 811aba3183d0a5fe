// The Java screen walked through `brannock --drive` on simulated Macs, as a newcomer would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/process_runner.h"
#include "host/text.h"
#include "product/product_config.h"
#include "screens/java_diagnose.h"
#include "screens/recording.h"
#include "simulated/simulated_mac.h"
#include "tests/support/process_groups.h"
#include "tests/support/screen_harness.h"
#include "tests/support/snapshot_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using nlohmann::json;
using testing::readFile;
using testing::TemporaryFolder;

class JavaScreen : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder.path());

    // One JSON answer a command; the first two commands get past consent to the diagnosis.
    std::vector<json> drive(const std::vector<std::string>& commands) {
        std::string script = "press consent-continue\nwait\npress welcome-diagnose-button\nwait\n";
        for (const auto& command : commands)
            script += command + "\n";
        const std::string input = folder / "commands";
        testing::writeFile(input, script);
        const char* bin = std::getenv("KELVANO_BIN_DIR");
        LiveProcessRunner runner;
        const auto run = runner.run(
            {.executable = "/bin/sh",
             .arguments = {
                 "-c", std::string(bin ? bin : "build/bin") + "/brannock --drive --root " +
                           text::shellQuoted(folder.path()) + " < " + text::shellQuoted(input)}});
        EXPECT_TRUE(run.ok());
        std::vector<json> lines;
        for (const auto& line : text::splitLines(run->stdout))
            lines.push_back(json::parse(line));
        EXPECT_EQ(lines.size(), commands.size() + 4) << run->stdout << run->stderr;
        return lines;
    }
    static std::vector<std::string> eventNames(const std::vector<json>& lines) {
        std::vector<std::string> names;
        for (const auto& line : lines) {
            for (const auto& event : line.value("events", json::array()))
                names.push_back(event.at("name"));
        }
        return names;
    }
    static bool shows(const json& line, const std::string& id) {
        return line.at("screen").dump().find("\"id\":\"" + id + "\"") != std::string::npos;
    }
    static std::string textOf(const json& element, const std::string& id) {
        if (element.value("id", "") == id)
            return element.value("text", element.value("label", ""));
        for (const auto& child : element.value("children", json::array())) {
            if (auto found = textOf(child, id); !found.empty())
                return found;
        }
        return {};
    }
    // The states of the user's place on the Java screen: "Diagnose=done Fix=current …".
    static std::string place(const json& element) {
        if (element.value("id", "") == "where-am-i-java" ||
            element.value("id", "") == "where-am-i-audit") {
            std::string states;
            for (const auto& step : element.at("steps"))
                states += std::string(step.at("name")) + "=" + std::string(step.at("state")) + " ";
            return states;
        }
        for (const auto& child : element.value("children", json::array())) {
            if (auto found = place(child); !found.empty())
                return found;
        }
        return {};
    }
    static size_t count(const std::vector<std::string>& names, const std::string& name) {
        return std::count(names.begin(), names.end(), name);
    }
};

// No Java: pick 21, install through Homebrew, verify (installed, JAVA_HOME unset), take the
// follow-up, review and apply ~/.zprofile, verify again: configured, then on to the audit.
TEST_F(JavaScreen, D1InstallThenTheFollowUpConfiguresJava) {
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    const auto lines = drive(
        {"press diagnosis-d1-pick-java-21", "press diagnosis-d1-install-chosen", "wait",
         "press remediation-continue", "wait", "press verify-set-java-home", "wait",
         "press zprofile-apply", "press remediation-continue", "wait", "press continue-to-audit"});
    EXPECT_EQ(textOf(lines[3].at("screen"), "diagnose-headline"), "Java is not installed");
    EXPECT_EQ(textOf(lines[5].at("screen"), "remediation-title"),
              "Installing Temurin via Homebrew");
    EXPECT_TRUE(shows(lines[6], "remediation-continue"));
    EXPECT_EQ(textOf(lines[8].at("screen"), "verify-title"), "Java installed");
    EXPECT_TRUE(shows(lines[8], "verify-followup"));
    EXPECT_TRUE(shows(lines[10], "zprofile-sheet"));
    // Applied: the review confirms the write instead of asking for it.
    EXPECT_TRUE(shows(lines[11], "zprofile-written"));
    EXPECT_EQ(lines[11].at("screen").dump().find("Review the change"), std::string::npos);
    EXPECT_EQ(textOf(lines[13].at("screen"), "verify-title"), "Java configured");
    EXPECT_TRUE(shows(lines[13], "verify-result-pass"));
    EXPECT_NE(textOf(lines[13].at("screen"), "verify-java-version").find("21.0.5"),
              std::string::npos);
    EXPECT_EQ(textOf(lines[14].at("screen"), ""), "System check");  // the audit takes over
    EXPECT_EQ(place(lines[3].at("screen")),
              "Diagnose=done Fix=current Verify=todo System audit=todo ");
    EXPECT_EQ(place(lines[5].at("screen")),
              "Diagnose=done Fix=current Verify=todo System audit=todo ");
    EXPECT_EQ(place(lines[8].at("screen")),
              "Diagnose=done Fix=done Verify=needs-you System audit=todo ");
    // The JAVA_HOME follow-up is part of the verification, not a new fix.
    EXPECT_EQ(place(lines[10].at("screen")),
              "Diagnose=done Fix=done Verify=current System audit=todo ");
    EXPECT_EQ(place(lines[13].at("screen")),
              "Diagnose=done Fix=done Verify=done System audit=todo ");
    EXPECT_EQ(place(lines[14].at("screen")),
              "Diagnose=done Fix=done Verify=done System audit=current ");

    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "chooser_shown"), 1u);
    EXPECT_EQ(count(names, "remediation_applied"), 2u);
    EXPECT_EQ(count(names, "remediation_completed"), 2u);
    EXPECT_EQ(count(names, "verify_offered_followup"), 1u);
    EXPECT_EQ(count(names, "verify_passed"), 2u);
    for (const auto& line : lines) {
        for (const auto& event : line.at("events")) {
            if (event.at("name") == "remediation_applied") {
                EXPECT_TRUE(event.at("data").at("method") == "brew" ||
                            event.at("data").at("method") == "zprofile_write")
                    << event;
            }
            if (event.at("name") == "chooser_shown") {
                EXPECT_EQ(event.at("data"), json({{"screen", "d1"}, {"default_offered", 25}}));
            }
        }
    }
    EXPECT_NE(readFile(mac.path("~/.zprofile")).find("export JAVA_HOME=$("), std::string::npos);
}

// No Java and no Homebrew: Temurin's package, looked up and downloaded from the Adoptium the
// simulated Mac answers itself, checked against its SHA-256 and installed; the installed JDK is
// the package's version.
TEST_F(JavaScreen, D1InstallsThePackageFromTheMacsOwnAdoptium) {
    const auto lines =
        drive({"press diagnosis-d1-pick-java-21", "press diagnosis-d1-install-chosen", "wait",
               "press remediation-continue", "wait", "press verify-set-java-home", "wait",
               "press zprofile-apply", "press remediation-continue", "wait"});
    EXPECT_EQ(textOf(lines[5].at("screen"), "remediation-title"),
              "Installing Temurin 21 (direct PKG)");
    const std::string transcript = lines[6].at("screen").dump();
    for (const char* step : {"Looking up Temurin 21 on Adoptium", "Downloaded 3.0 MB of 3.0 MB",
                             "Verifying SHA256 checksum", "Installer completed."})
        EXPECT_NE(transcript.find(step), std::string::npos) << step;
    EXPECT_EQ(textOf(lines[8].at("screen"), "verify-title"), "Java installed");
    EXPECT_EQ(textOf(lines[13].at("screen"), "verify-title"), "Java configured");
    EXPECT_NE(textOf(lines[13].at("screen"), "verify-java-version").find("21.0.9"),
              std::string::npos);
    EXPECT_EQ(mac.calls("installer").size(), 1u);
    for (const auto& line : lines) {
        for (const auto& event : line.at("events")) {
            if (event.at("name") == "remediation_applied" &&
                event.at("data").at("remediation_id") == "pkg:21") {
                EXPECT_EQ(event.at("data").at("method"), "pkg");
            }
        }
    }
}

// From the Java screen's Continue through both audit stages: the foundations stage names the
// missing Command Line Tools and its guide; Warp installs in the sheet and the audit moves on; the
// report closes the audit ("Java is working", the build-intent card), and its Done goes home.
TEST_F(JavaScreen, TheAuditWalksBothStagesToTheReportAndHome) {
    const std::string home =
        mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    mac.installHomebrew().installJDK("temurin-21.jdk", "21.0.5");
    mac.appendFile("~/.zprofile", "export JAVA_HOME=" + text::shellQuoted(home) + "\n");
    ASSERT_TRUE(mac.ok());
    const auto lines =
        drive({"press continue-to-audit", "wait", "press audit-clt-guide", "press audit-stage-skip",
               "press audit-install-warp", "press audit-install-warp", "wait",
               "press remediation-continue", "wait", "press audit-report-done"});
    EXPECT_TRUE(shows(lines[5], "audit-stage-foundations"));
    const std::string guide = ProductConfig::java().urls().commandLineTools;
    EXPECT_EQ(lines[6].at("platform").at(0).at("url"), guide);
    EXPECT_TRUE(shows(lines[7], "audit-stage-terminal"));
    EXPECT_TRUE(shows(lines[8], "remediation-sheet"));
    EXPECT_TRUE(lines[9].contains("error")) << lines[9];  // the second press finds it disabled
    EXPECT_TRUE(shows(lines[12], "audit-final-report"));
    EXPECT_TRUE(shows(lines[12], "completion-build-intent-prompt"));
    EXPECT_EQ(textOf(lines[12].at("screen"), "completion-title"), "Java is working");
    EXPECT_EQ(textOf(lines[12].at("screen"), "audit-report-done"), "Done — back to home");
    EXPECT_TRUE(shows(lines[13], "welcome-diagnose-button"));
    EXPECT_TRUE(std::filesystem::exists(mac.path("/Applications/Warp.app")));

    std::vector<std::string> audit;  // the audit's own events, in order
    for (const auto& line : lines) {
        for (const auto& event : line.value("events", json::array())) {
            const std::string name = event.at("name");
            if (name.starts_with("audit_") || name.starts_with("build_intent") ||
                name.starts_with("remediation_"))
                audit.push_back(name + " " + event.at("data").dump());
        }
    }
    EXPECT_EQ(
        audit,
        (std::vector<std::string>{
            R"(audit_reached {"ai_tool_count":0,"ai_tools":[],"entry":"heuristic","terminal_count":0,"terminals":[]})",
            R"(audit_gated {"likely_developer":true})",
            R"(audit_stage_outcome {"outcome":"rendered","stage_id":"stage_1_foundations"})",
            R"(audit_outbound_clicked {"tool":"Xcode CLT install guide","url":")" + guide + R"("})",
            R"(audit_stage_outcome {"outcome":"rendered","stage_id":"stage_2_terminal"})",
            R"(remediation_applied {"method":"brew","remediation_id":"brew:warp"})",
            R"(remediation_completed {"exit_code":0,"remediation_id":"brew:warp"})",
            R"(build_intent_prompt_shown {"surface":"modern_home_set"})",
        }));
}

// A Mac without Homebrew: the install fails and the audit still moves on; a cancelled one keeps
// the stage to choose again.
TEST_F(JavaScreen, AFailedAuditInstallAdvancesAndACancelledOneStays) {
    const std::string home =
        mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    mac.installJDK("temurin-21.jdk", "21.0.5")
        .appendFile("~/.zprofile", "export JAVA_HOME=" + text::shellQuoted(home) + "\n")
        .setAnswer("curl", 22, "", "curl: (22) The requested URL returned error: 404\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press continue-to-audit", "wait", "press audit-install-homebrew",
                              "wait", "press remediation-close", "press audit-install-warp",
                              "press remediation-cancel", "wait", "press audit-terminal-later"});
    EXPECT_TRUE(shows(lines[7], "remediation-failure"));
    EXPECT_TRUE(shows(lines[8], "audit-stage-terminal"));   // the failure advanced the audit
    EXPECT_TRUE(shows(lines[11], "audit-stage-terminal"));  // the cancel kept it
    EXPECT_FALSE(shows(lines[11], "remediation-sheet"));
    EXPECT_TRUE(shows(lines[12], "audit-final-report"));
    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "remediation_failed"), 1u);
    EXPECT_EQ(count(names, "remediation_canceled"), 1u);
    EXPECT_EQ(count(names, "audit_stage_skipped_by_user"), 1u);
}

// The verification's result lists what the visit changed; Undo, once confirmed, takes back the
// ~/.zprofile the fix created.
TEST_F(JavaScreen, WhatChangedCanBeShownAndUndone) {
    mac.installJDK("temurin-21.jdk", "21.0.5");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press remediation-primary-button", "press zprofile-apply",
                              "press remediation-continue", "wait", "press change-1-show", "wait",
                              "press change-1-undo", "press change-1-confirm", "wait"});
    EXPECT_TRUE(shows(lines[7], "changes-section"));
    // Reading and comparing the files, and the undo, run in the background.
    EXPECT_NE(textOf(lines[9].at("screen"), "change-1-difference").find("+ export JAVA_HOME="),
              std::string::npos);
    EXPECT_EQ(textOf(lines[10].at("screen"), "change-1-question"),
              "Remove ~/.zprofile, which the app created?");
    EXPECT_EQ(textOf(lines[12].at("screen"), "changes-message"),
              "Removed ~/.zprofile, which the app created.");
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zprofile")));
}

// A shown change never puts a key back on screen: the lines around the change are masked too.
TEST_F(JavaScreen, AShownChangeKeepsTheKeysInTheFileMasked) {
    mac.installJDK("temurin-21.jdk", "21.0.5");
    testing::writeFile(mac.path("~/.zprofile"),
                       "export OPENAI_API_KEY=sk-proj-CANARY0123456789abcdef\n"
                       "export MCP_URL=https://mcp.example.com/Zx81Qw7Lp2CANARY9Io3Pa6Sd/mcp\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press remediation-primary-button", "press zprofile-apply",
                              "press remediation-continue", "wait", "press change-1-show", "wait"});
    const std::string shown = textOf(lines[9].at("screen"), "change-1-difference");
    EXPECT_NE(shown.find("+ export JAVA_HOME="), std::string::npos) << shown;
    EXPECT_NE(shown.find("export OPENAI_API_KEY=••••"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("CANARY"), std::string::npos) << shown;
}

// A JDK without JAVA_HOME and no version manager: the ~/.zprofile plan, previewed first; Cancel
// writes nothing and returns to the same diagnosis; Apply writes, and the check passes.
TEST_F(JavaScreen, D2ReviewsTheZprofileChangeAndCancelWritesNothing) {
    mac.installJDK("temurin-21.jdk", "21.0.5");
    ASSERT_TRUE(mac.ok());
    const auto lines =
        drive({"press remediation-primary-button", "select zprofile-diff-mode Show full file",
               "press zprofile-cancel", "press remediation-primary-button", "press zprofile-apply",
               "press remediation-continue", "wait"});
    EXPECT_EQ(textOf(lines[3].at("screen"), "remediation-primary-button"),
              "Set JAVA_HOME in ~/.zprofile (recommended)");
    EXPECT_TRUE(shows(lines[4], "zprofile-diff"));
    EXPECT_EQ(lines[6].at("screen"), lines[3].at("screen"));  // the same diagnosis and plan
    EXPECT_EQ(textOf(lines[10].at("screen"), "verify-title"), "Java configured");
    // Cancel wrote nothing; Apply wrote the block once.
    const std::string zprofile = readFile(mac.path("~/.zprofile"));
    EXPECT_EQ(zprofile.find("export JAVA_HOME="), zprofile.rfind("export JAVA_HOME=")) << zprofile;
    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "remediation_canceled"), 1u);
    EXPECT_EQ(count(names, "remediation_completed"), 1u);
}

// The JAVA_HOME follow-up's review cancelled: back on the verification it was offered on, which
// still leads on to the audit. "Show full file" marks the lines the edit adds.
TEST_F(JavaScreen, CancellingTheFollowUpReturnsToTheVerification) {
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    const auto lines =
        drive({"press diagnosis-d1-install-chosen", "wait", "press remediation-continue", "wait",
               "press verify-set-java-home", "wait", "select zprofile-diff-mode Show full file",
               "press zprofile-cancel"});
    ASSERT_TRUE(shows(lines[9], "zprofile-sheet"));
    std::function<json(const json&)> diff = [&](const json& element) -> json {
        if (element.value("id", "") == "zprofile-diff")
            return element;
        for (const auto& child : element.value("children", json::array())) {
            if (auto found = diff(child); !found.is_null())
                return found;
        }
        return nullptr;
    };
    const json shownLines = diff(lines[10].at("screen")).at("lines");
    ASSERT_FALSE(shownLines.empty());
    // What the file had (Homebrew's line) is indented; the block the edit appends is marked.
    EXPECT_TRUE(std::string(shownLines.front()).starts_with("  eval ")) << shownLines;
    EXPECT_TRUE(std::string(shownLines[shownLines.size() - 2]).starts_with("+ export JAVA_HOME="))
        << shownLines;
    EXPECT_TRUE(shows(lines[11], "continue-to-audit")) << lines[11].dump();
    EXPECT_TRUE(shows(lines[11], "verify-followup"));
    EXPECT_EQ(place(lines[11].at("screen")),
              "Diagnose=done Fix=done Verify=needs-you System audit=todo ");
}

// A ~/.zprofile that is not UTF-8 text is never rewritten: the sheet says why, and Close ends on
// the error frame, from where Back looks at the Mac again and returns to the diagnosis.
TEST_F(JavaScreen, AZprofileThatIsNotTextIsLeftAloneAndSaysSo) {
    mac.installJDK("temurin-21.jdk", "21.0.5").writeFile("~/.zprofile", "# caf\xe9\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press remediation-primary-button", "press remediation-close",
                              "press error-back", "wait"});
    EXPECT_TRUE(
        textOf(lines[4].at("screen"), "zprofile-error").starts_with("Couldn't read ~/.zprofile: "))
        << lines[4].dump();
    EXPECT_FALSE(shows(lines[4], "zprofile-apply"));
    EXPECT_NE(lines[5].at("screen").dump().find("Something went wrong"), std::string::npos);
    EXPECT_EQ(textOf(lines[7].at("screen"), "remediation-primary-button"),
              "Set JAVA_HOME in ~/.zprofile (recommended)");
    EXPECT_EQ(readFile(mac.path("~/.zprofile")), "# caf\xe9\n");
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zprofile.bak")));
}

// The remediation ids the run applied, in order.
std::vector<std::string> appliedIDs(const std::vector<json>& lines) {
    std::vector<std::string> ids;
    for (const auto& line : lines) {
        for (const auto& event : line.at("events")) {
            if (event.at("name") == "remediation_applied")
                ids.push_back(event.at("data").at("remediation_id"));
        }
    }
    return ids;
}

// mise, where its own installer puts it, with Java 17: Java is installed (too old), and keeping it
// points JAVA_HOME at it through mise, by the version mise knows.
TEST_F(JavaScreen, AJavaThatMiseInstalledCountsAndIsKeptThroughMise) {
    mac.installProgram("~/.local/bin/mise").installJDKWithMise("17.0.2", "17.0.2");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d3-keep-legacy", "wait"});
    EXPECT_EQ(textOf(lines[3].at("screen"), "diagnose-headline"),
              "Java is installed, but it's too old");
    EXPECT_NE(lines[3].at("screen").dump().find(
                  "We found Java 17 on your Mac (at `" +
                  mac.path("~/.local/share/mise/installs/java/17.0.2") + "`)"),
              std::string::npos);
    EXPECT_EQ(textOf(lines[4].at("screen"), "remediation-title"), "Setting JAVA_HOME via Mise");
    EXPECT_NE(lines[5].at("screen").dump().find("Running: ~/.local/bin/mise use -g java@17.0.2"),
              std::string::npos)
        << lines[5].dump();
    EXPECT_EQ(appliedIDs(lines), std::vector<std::string>{"mise-home:17.0.2"});
    const auto calls = mac.calls("mise");
    EXPECT_NE(
        std::find(calls.begin(), calls.end(), std::vector<std::string>{"use", "-g", "java@17.0.2"}),
        calls.end());
}

// mise where its own installer puts it (~/.local/bin, not on the login shell's PATH), its hook in
// ~/.zshrc, and a Java it installed but no global choice: "Set JAVA_HOME via Mise" chooses it,
// and the check, made as a new Terminal window sees it, finds JAVA_HOME set by that hook.
TEST_F(JavaScreen, AMiseUserWithItsHookInZshrcEndsWithJavaConfigured) {
    const std::string hook = "eval \"$(~/.local/bin/mise activate zsh)\"\n";
    mac.installProgram("~/.local/bin/mise")
        .installJDKWithMise("temurin-21.0.5+11.0.LTS", "21.0.5")
        .writeFile("~/.zshrc", hook);
    ASSERT_TRUE(mac.ok());
    const auto lines =
        drive({"press remediation-primary-button", "wait", "press remediation-continue", "wait"});
    EXPECT_EQ(textOf(lines[3].at("screen"), "diagnose-headline"), "JAVA_HOME isn't set");
    EXPECT_EQ(appliedIDs(lines), std::vector<std::string>{"mise-home:temurin-21.0.5+11.0.LTS"});
    const json& last = lines.back().at("screen");
    EXPECT_EQ(textOf(last, "verify-title"), "Java configured") << last.dump();
    EXPECT_EQ(textOf(last, "verify-java-home"),
              mac.path("~/.local/share/mise/installs/java/temurin-21.0.5+11.0.LTS"));
    EXPECT_EQ(readFile(mac.path("~/.zshrc")), hook);
}

// A modern Java that mise installed: JAVA_HOME is offered through mise.
TEST_F(JavaScreen, AModernJavaThatMiseInstalledIsOfferedThroughMise) {
    mac.installProgram("~/.local/bin/mise")
        .installJDKWithMise("temurin-21.0.5+11.0.LTS", "21.0.5")
        .makeLink("~/.local/share/mise/installs/java/latest", "temurin-21.0.5+11.0.LTS");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press remediation-primary-button"});
    EXPECT_EQ(textOf(lines[3].at("screen"), "diagnose-headline"), "JAVA_HOME isn't set");
    EXPECT_EQ(textOf(lines[3].at("screen"), "remediation-primary-button"),
              "Set JAVA_HOME via Mise (recommended)");
    EXPECT_EQ(appliedIDs(lines), std::vector<std::string>{"mise-home:temurin-21.0.5+11.0.LTS"});
}

// SDKMAN with Java 17 as its default (`current`): counted once, and kept through SDKMAN.
TEST_F(JavaScreen, AJavaThatSDKMANInstalledCountsAndIsKeptThroughSDKMAN) {
    mac.installSDKMAN().installJDKWithSDKMAN("17.0.9-tem", "17.0.9");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d3-keep-legacy", "wait"});
    EXPECT_EQ(textOf(lines[3].at("screen"), "diagnose-headline"),
              "Java is installed, but it's too old");
    EXPECT_NE(lines[3].at("screen").dump().find(
                  "(at `" + mac.path("~/.sdkman/candidates/java/17.0.9-tem") + "`)"),
              std::string::npos);
    EXPECT_EQ(textOf(lines[4].at("screen"), "remediation-title"), "Setting JAVA_HOME via SDKMAN");
    EXPECT_NE(lines[5].at("screen").dump().find("Default java version set to 17.0.9-tem"),
              std::string::npos)
        << lines[5].dump();
    EXPECT_EQ(appliedIDs(lines), std::vector<std::string>{"sdkman-home:17.0.9-tem"});
}

// Java runs, but the fresh look finds no JDK to point JAVA_HOME at: the screen says so and offers
// the install, instead of moving on to the audit.
TEST_F(JavaScreen, TheFollowUpThatFindsNoJavaSaysSo) {
    mac.installHomebrew()
        .setAnswer("brew install --cask temurin@25", 0, "==> Installing Cask temurin@25\n")
        .setAnswer("java -version", 0, "", "openjdk version \"25.0.1\" 2025-10-21\n");
    ASSERT_TRUE(mac.ok());
    const auto lines =
        drive({"press diagnosis-d1-install-chosen", "wait", "press remediation-continue", "wait",
               "press verify-set-java-home", "wait"});
    EXPECT_TRUE(shows(lines[7], "verify-followup"));
    const auto& after = lines[9].at("screen");
    EXPECT_EQ(textOf(after, "diagnose-headline"), "Java is not installed");
    EXPECT_EQ(textOf(after, "diagnosis-no-jdk-for-java-home"),
              "We couldn't find a Java installation to point JAVA_HOME at, so JAVA_HOME is still "
              "unset.");
    EXPECT_TRUE(shows(lines[9], "diagnosis-d1-install-chosen"));
    EXPECT_EQ(appliedIDs(lines), std::vector<std::string>{"brew:temurin@25"});
}

// On an Intel Mac, Homebrew's package fallback asks the Mac's Adoptium for Intel's package.
TEST_F(JavaScreen, AnIntelMacGetsIntelsPackage) {
    mac = SimulatedMac::create(folder.path(), {.architecture = "x86_64"});
    mac.installHomebrew("/usr/local")
        .setAnswer("brew install --cask temurin@25", 1, "",
                   "sudo: a terminal is required to read the password\n"
                   "sudo: a password is required\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d1-install-chosen", "wait"});
    const std::string transcript = lines[5].at("screen").dump();
    EXPECT_NE(transcript.find("Looking up Temurin 25 (x64) on Adoptium…"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("Installer completed."), std::string::npos) << transcript;
    const auto installed = mac.calls("osascript");
    ASSERT_EQ(installed.size(), 1u);
    ASSERT_GE(installed[0].size(), 2u);
    EXPECT_EQ(std::filesystem::path(installed[0][installed[0].size() - 2]).filename(),
              "temurin-25-x64.pkg");
}

// Only Java 8: keep it; JAVA_HOME points at it, with the warning that newer software won't run.
TEST_F(JavaScreen, D3KeepsTheLegacyJavaWithAWarning) {
    mac.installJDK("zulu-8.jdk", "1.8.0_392", "Azul Systems, Inc.");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d3-keep-legacy", "press zprofile-apply",
                              "press remediation-continue", "wait"});
    EXPECT_TRUE(shows(lines[3], "diagnosis-d3-pick-java-25"));
    EXPECT_EQ(textOf(lines[7].at("screen"), "verify-title"), "Java configured");
    EXPECT_EQ(textOf(lines[7].at("screen"), "verify-legacy-warning"),
              "JAVA_HOME is now set, but Java 8 cannot run software that requires a newer Java.");
    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "verify_passed_with_legacy"), 1u);
    for (const auto& line : lines) {
        for (const auto& event : line.at("events")) {
            if (event.at("name") == "remediation_applied") {
                EXPECT_EQ(event.at("data").at("method"), "zprofile_write_legacy");
            }
        }
    }
}

// A failing install shows its code and the article, reports the failure once, and Back looks at
// the Mac again and returns to the same diagnosis with the same plans.
TEST_F(JavaScreen, AFailedInstallSaysSoAndBackReturnsToTheDiagnosis) {
    mac.installHomebrew().setAnswer("brew install --cask temurin@25", 1, "",
                                    "Error: Download failed on Cask 'temurin@25'\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d1-install-chosen", "wait", "press copy-report",
                              "wait", "press remediation-close", "press error-back", "wait"});
    // The failed step's transcript goes into the report the user can share.
    const auto copied = lines[7].at("platform").at(0);
    EXPECT_EQ(copied.at("action"), "copyToClipboard");
    const std::string report = copied.at("text");
    EXPECT_NE(report.find("## The last step that failed"), std::string::npos);
    EXPECT_NE(report.find("Error: Download failed on Cask 'temurin@25'"), std::string::npos);
    EXPECT_TRUE(shows(lines[7], "copy-report-done"));
    EXPECT_EQ(textOf(lines[5].at("screen"), "remediation-failure"),
              "Install failed (exit code 1). The article at "
              "[Tallowby](https://tallowby.com/java/unable-to-locate) may help.");
    EXPECT_TRUE(shows(lines[5], "remediation-article-link"));
    EXPECT_EQ(lines[8].at("screen").dump().find("Something went wrong") != std::string::npos, true);
    EXPECT_TRUE(shows(lines[8], "copy-report"));
    EXPECT_TRUE(shows(lines[9], "java-progress"));
    EXPECT_EQ(textOf(lines[10].at("screen"), "diagnose-headline"), "Java is not installed");
    EXPECT_TRUE(shows(lines[10], "diagnosis-d1-install-chosen"));
    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "remediation_failed"), 1u);
    EXPECT_EQ(count(names, "remediation_completed"), 0u);
    // The diagnosis made again is the same visit: its chooser was reported once.
    EXPECT_EQ(count(names, "chooser_shown"), 1u);
}

// Installed, yet `java -version` fails in a new shell: the failure says what to run in a new
// Terminal window, copies a report that holds the verification's answer, checks again on request,
// and Back looks at the Mac again, so the diagnosis shows what the install left behind.
TEST_F(JavaScreen, AFailedVerificationOffersAWayForwardAndBackLooksAgain) {
    // The home folder as the app names it, as a shell on the Mac would print it.
    const std::string home = AppServices::live(mac.root()).fs->homeDirectory();
    mac.installHomebrew().setAnswer(
        "java -version", 1, "",
        home +
            "/.zshrc:3: command not found: jenv\n"
            "The operation couldn’t be completed. Unable to locate a Java Runtime.\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d1-install-chosen", "wait",
                              "press remediation-continue", "wait", "press copy-report", "wait",
                              "press verify-try-again", "wait", "press verify-back", "wait"});
    const json& failed = lines[7].at("screen");
    EXPECT_EQ(textOf(failed, "verify-title"), "Java install incomplete");
    EXPECT_TRUE(shows(lines[7], "verify-result-fail"));
    EXPECT_EQ(textOf(failed, "verify-terminal-command"), "java -version; echo $JAVA_HOME");
    EXPECT_TRUE(shows(lines[7], "verify-try-again"));
    EXPECT_TRUE(shows(lines[7], "copy-report"));
    EXPECT_TRUE(shows(lines[7], "verify-back"));
    EXPECT_FALSE(shows(lines[7], "verify-problem"));  // the shell answered; Java didn't
    EXPECT_EQ(place(failed), "Diagnose=done Fix=done Verify=needs-you System audit=todo ");

    // The report on the clipboard holds what the check saw, the home folder masked.
    const auto copied = lines[9].at("platform").at(0);
    EXPECT_EQ(copied.at("action"), "copyToClipboard");
    const std::string report = copied.at("text");
    const auto section = report.find("## The verification after the fix");
    ASSERT_NE(section, std::string::npos) << report;
    EXPECT_NE(report.find("After brew:temurin@25, a new login shell", section), std::string::npos);
    EXPECT_NE(report.find("- java -version exit code: 1", section), std::string::npos);
    EXPECT_NE(report.find("- JAVA_HOME: (unset)", section), std::string::npos);
    EXPECT_NE(report.find("Unable to locate a Java Runtime", section), std::string::npos);
    EXPECT_NE(report.find("~/.zshrc:3: command not found: jenv", section), std::string::npos);
    EXPECT_EQ(report.find(home, section), std::string::npos) << report.substr(section);

    // Try again checks again.
    EXPECT_NE(lines[10].at("screen").dump().find("Verifying…"), std::string::npos);
    EXPECT_TRUE(shows(lines[11], "verify-result-fail"));

    // Back: the Mac is looked at again, as on arriving, and the diagnosis is the one after the
    // install (a JDK there), not "Java is not installed" from before it.
    EXPECT_TRUE(shows(lines[12], "java-progress"));
    EXPECT_EQ(place(lines[12].at("screen")),
              "Diagnose=current Fix=todo Verify=todo System audit=todo ");
    EXPECT_EQ(textOf(lines[13].at("screen"), "diagnose-headline"), "JAVA_HOME isn't set");
    EXPECT_TRUE(shows(lines[13], "remediation-primary-button"));

    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "verify_failed"), 2u);
    EXPECT_EQ(count(names, "diagnosis_reached"), 2u);
    EXPECT_EQ(count(names, "chooser_shown"), 1u);
}

// What the failure says of a shell that gave no answer: the verifier's reason, in its words, above
// what to do next; nothing of the kind when the shell ran.
TEST(JavaVerificationFailure, SaysWhyTheShellGaveNoAnswerWhenItKnows) {
    const std::string why =
        "Your ~/.zshrc didn't finish within 20 seconds, so the new shell never answered.";
    struct Case {
        const char* what;
        std::string problem;
        std::vector<std::string> texts;  // the help's texts, in order
    };
    const std::string firstStep =
        "Open a new Terminal window and run this command. It shows what a new shell says about "
        "Java, with any error your start-up files print; a window opened before the fix still has "
        "the old settings.";
    const std::string lastStep =
        "If Java answers there, try the check again. If it doesn't, copy the report and share it "
        "when you ask for help.";
    const Case cases[] = {
        {"the shell ran",
         "",
         {"What to do next", firstStep, "java -version; echo $JAVA_HOME", lastStep}},
        {"the shell gave no answer",
         why,
         {why, "What to do next", firstStep, "java -version; echo $JAVA_HOME", lastStep}},
    };
    for (const auto& c : cases) {
        JavaVerifier::Result result;
        result.problem = c.problem;
        std::vector<std::string> texts;
        for (const auto& element : verificationFailureHelp(result))
            texts.push_back(element.text);
        EXPECT_EQ(texts, c.texts) << c.what;
        const std::string section =
            verificationReportSection(Remediation::installTemurinViaBrew("temurin@25"), result);
        EXPECT_EQ(section.find(why) != std::string::npos, !c.problem.empty()) << c.what;
        EXPECT_NE(section.find("(no output)"), std::string::npos) << c.what;
        EXPECT_NE(section.find("- java -version exit code: -1"), std::string::npos) << c.what;
    }
}

// A password prompt the user dismissed is a cancel, not a failed install, on the Homebrew path and
// on the package path alike: the screen is back on its diagnosis and reports the cancel once.
TEST_F(JavaScreen, ADismissedPasswordPromptIsACancel) {
    struct Case {
        const char* path;
        std::function<void(SimulatedMac&)> prepare;
        const char* method;
    };
    const Case cases[] = {
        {"the package (no Homebrew)",
         [](SimulatedMac& m) {
             m.setAnswer("osascript", 1, "", "0:46: execution error: User canceled. (-128)\n");
         },
         "pkg"},
        {"Homebrew",
         [](SimulatedMac& m) {
             m.installHomebrew().setAnswer("brew install --cask temurin@25", 1, "",
                                           "0:46: execution error: User canceled. (-128)\n");
         },
         "brew"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        c.prepare(mac);
        ASSERT_TRUE(mac.ok());
        const auto lines = drive({"press diagnosis-d1-install-chosen", "wait"});
        EXPECT_FALSE(shows(lines[5], "remediation-sheet")) << lines[5].dump();
        EXPECT_FALSE(shows(lines[5], "remediation-failure"));
        EXPECT_EQ(textOf(lines[5].at("screen"), "diagnose-headline"), "Java is not installed");
        const auto names = eventNames(lines);
        EXPECT_EQ(count(names, "remediation_canceled"), 1u);
        EXPECT_EQ(count(names, "remediation_failed"), 0u);
        for (const auto& line : lines) {
            for (const auto& event : line.value("events", json::array())) {
                if (event.at("name") == "remediation_applied") {
                    EXPECT_EQ(event.at("data").at("method"), c.method);
                }
            }
        }
        EXPECT_FALSE(
            std::filesystem::exists(mac.path("/Library/Java/JavaVirtualMachines/temurin-25.jdk")));
    }
}

// Homebrew says the cask is there while its JDK is not: the sheet calls out the retry.
TEST_F(JavaScreen, TheReinstallRetryIsCalledOut) {
    mac.installHomebrew().setAnswer(
        "brew install --cask temurin@25", 0,
        "Warning: Not upgrading temurin@25, the latest version is already installed\n");
    ASSERT_TRUE(mac.ok());
    const auto lines = drive({"press diagnosis-d1-install-chosen", "wait"});
    EXPECT_TRUE(textOf(lines[5].at("screen"), "remediation-retry-line")
                    .starts_with("Homebrew reports temurin@25 is already installed, but the JDK is "
                                 "missing"))
        << lines[5].dump();
}

// Cancel while the install runs: its program stops, the cancel is reported once, and the screen
// is back on the diagnosis.
TEST_F(JavaScreen, CancelStopsTheRunAndReturnsToTheDiagnosis) {
    mac.installHomebrew();
    testing::writeFile(mac.path("/.simulated-mac/answers/brew install/delay"), "30\n");
    ASSERT_TRUE(mac.ok());
    const auto started = std::chrono::steady_clock::now();
    const auto lines =
        drive({"press diagnosis-d1-install-chosen", "press remediation-cancel", "wait"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(textOf(lines[5].at("screen"), "diagnose-headline"), "Java is not installed");
    const auto names = eventNames(lines);
    EXPECT_EQ(count(names, "remediation_canceled"), 1u);
    EXPECT_EQ(count(names, "remediation_failed"), 0u);
    // Back on the same diagnosis is the same visit: its chooser was reported once.
    EXPECT_EQ(count(names, "chooser_shown"), 1u);
    EXPECT_FALSE(
        std::filesystem::exists(mac.path("/Library/Java/JavaVirtualMachines/temurin-25.jdk")));
}

// Cancel while brew runs and ignores SIGTERM, as a stuck installer may: the sheet says
// "Canceling…" and stays over the diagnosis until brew has been stopped; only then is the user back
// on the diagnosis, with nothing left running.
TEST_F(JavaScreen, CancelKeepsTheSheetUntilTheFixsProgramHasEnded) {
    mac.installHomebrew();
    testing::writeFile(mac.path("/.simulated-mac/answers/brew install/delay"), "30\n");
    testing::writeFile(mac.path("/.simulated-mac/answers/brew install/ignore-term"), "");
    ASSERT_TRUE(mac.ok());
    // This Mac's brew, not another test's.
    const std::string brewInstall =
        mac.path("/opt/homebrew/bin/brew") + " install --cask temurin@25";
    AppServices services = AppServices::live(mac.root());
    MacLook look;
    look.profile.homebrewPrefix = mac.path("/opt/homebrew");
    RecordedParts parts;
    AppContext context = parts.context(services, ProductConfig::java());
    context.mac = std::make_shared<testing::SnapshotMac>(parts.main, look);
    JavaDiagnoseScreen screen(context);
    screen.appear();
    parts.main.drain();
    findElement(screen.render(), "diagnosis-d1-install-chosen")->onPress();
    std::vector<int> groups;
    for (int i = 0; i < 1000 && groups.empty(); ++i) {
        parts.main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        groups = testing::groupsOfProcessesRunning(brewInstall);
    }
    ASSERT_FALSE(groups.empty());
    findElement(screen.render(), "remediation-cancel")->onPress();
    const Element canceling = screen.render();
    ASSERT_NE(findElement(canceling, "remediation-sheet"), nullptr);
    EXPECT_EQ(findElement(canceling, "remediation-cancel")->text, "Canceling…");
    EXPECT_FALSE(findElement(canceling, "remediation-cancel")->enabled);
    // The sheet goes in the turn of the main queue that hands the cancel back: brew is gone then.
    std::vector<int> aliveWhenGone = {-1};
    while (parts.work.pending() > 0 || screen.sheet()) {
        parts.main.waitForWork();
        parts.main.drain();
        if (!screen.sheet() && aliveWhenGone == std::vector<int>{-1})
            aliveWhenGone = testing::livingMembersOfGroup(groups.front());
    }
    EXPECT_EQ(aliveWhenGone, std::vector<int>{});
    EXPECT_TRUE(std::holds_alternative<JavaDiagnoseScreen::Diagnosed>(screen.state()));
    EXPECT_EQ(parts.telemetry.events().back().name, "remediation_canceled");
}

// Leaving the screen while a fix runs stops the fix's programs at once, and its thread with them.
TEST_F(JavaScreen, LeavingTheScreenStopsTheRunningFix) {
    mac.installHomebrew();
    testing::writeFile(mac.path("/.simulated-mac/answers/brew install/delay"), "30\n");
    testing::writeFile(mac.path("/.simulated-mac/answers/brew install/ignore-term"), "");
    ASSERT_TRUE(mac.ok());
    // This Mac's brew, not another test's.
    const std::string brewInstall =
        mac.path("/opt/homebrew/bin/brew") + " install --cask temurin@25";
    AppServices services = AppServices::live(mac.root());
    MacLook look;
    look.profile.homebrewPrefix = mac.path("/opt/homebrew");
    RecordedParts parts;
    AppContext context = parts.context(services, ProductConfig::java());
    context.mac = std::make_shared<testing::SnapshotMac>(parts.main, look);
    auto screen = std::make_unique<JavaDiagnoseScreen>(context);
    screen->appear();
    parts.main.drain();
    const Element tree = screen->render();
    findElement(tree, "diagnosis-d1-install-chosen")->onPress();
    // Until brew's install (the one that hangs) runs.
    std::vector<int> groups;
    for (int i = 0; i < 1000 && groups.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        groups = testing::groupsOfProcessesRunning(brewInstall);
    }
    ASSERT_FALSE(groups.empty());
    const auto leaving = std::chrono::steady_clock::now();
    screen.reset();
    while (parts.work.pending() > 0 &&
           std::chrono::steady_clock::now() - leaving < std::chrono::seconds(10)) {
        parts.main.waitForWork();
        parts.main.drain();
    }
    EXPECT_EQ(parts.work.pending(), 0);
    // The program ignores SIGTERM: it is killed after the grace a stop gives, well within 5 s.
    while (!testing::groupsOfProcessesRunning(brewInstall).empty() &&
           std::chrono::steady_clock::now() - leaving < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - leaving, std::chrono::seconds(5));
    EXPECT_TRUE(testing::groupsOfProcessesRunning(brewInstall).empty());
}

// "Set JAVA_HOME" looks at the Mac before it starts its fix. Meanwhile nothing on the screen leads
// away from it (a press the window still held from before does nothing), and a screen opened over
// it keeps the fix from starting: jEnv's global Java is left alone until the user is back and asks
// again.
TEST(JavaFollowUp, StartsNoFixOnceTheUserHasLeft) {
    testing::ScreenHarness java(
        ProductConfig::java(), testing::ScreenHarness::Mac::bare,
        [](SimulatedMac& mac, AppServices&) { mac.installHomebrew().installJEnv(); });
    ASSERT_TRUE(java.mac.ok());
    for (const char* id :
         {"welcome-diagnose-button", "diagnosis-d1-install-chosen", "remediation-continue"}) {
        ASSERT_TRUE(java.press(id)) << id;
        java.settle();
    }
    ASSERT_NE(findElement(java.render(), "verify-followup"), nullptr);
    const auto jenvGlobal = [&] {
        for (const auto& call : java.mac.calls("jenv")) {
            if (!call.empty() && call.front() == "global")
                return true;
        }
        return false;
    };
    const auto fixesStarted = [&] {
        size_t started = 0;
        for (const auto& event : java.driver->telemetry().events())
            started += event.name == "remediation_applied";
        return started;
    };
    const size_t installs = fixesStarted();

    // What a window that has not redrawn yet still holds, then the look at the Mac begins; its
    // answer comes only through the main queue, which nothing runs until the screen is left.
    const Element before = java.render();
    findElement(before, "verify-set-java-home")->onPress();
    const Element probing = java.render();
    EXPECT_FALSE(findElement(probing, "continue-to-audit")->enabled);
    EXPECT_FALSE(findElement(probing, "verify-set-java-home")->enabled);
    findElement(before, "continue-to-audit")->onPress();
    EXPECT_EQ(java.driver->navigation().path().size(), 1u);

    // The audit opened over the screen while the look is out.
    EXPECT_FALSE(java.drive("open audit").contains("error"));
    java.settle();
    EXPECT_EQ(fixesStarted(), installs);
    EXPECT_FALSE(jenvGlobal());
    EXPECT_EQ(findElement(java.render(), "remediation-sheet"), nullptr);

    // Back on the Java screen, the follow-up is there to take, and runs on it.
    EXPECT_FALSE(java.drive("back").contains("error"));
    const Element back = java.render();
    ASSERT_NE(findElement(back, "verify-set-java-home"), nullptr);
    EXPECT_TRUE(findElement(back, "verify-set-java-home")->enabled);
    EXPECT_TRUE(findElement(back, "continue-to-audit")->enabled);
    ASSERT_TRUE(java.press("verify-set-java-home"));
    java.settle();
    EXPECT_EQ(fixesStarted(), installs + 1);
    EXPECT_NE(findElement(java.render(), "remediation-sheet"), nullptr);
}

}  // namespace
}  // namespace kelvano
