#include "java/java_fix_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app_services.h"
#include "host/text.h"
#include "java/java_verifier.h"
#include "simulated/simulated_mac.h"
#include "tests/support/stream_events.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using testing::outputs;
using testing::saw;
using testing::TemporaryFolder;

class JavaFix : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder / "mac");
    AppServices services = AppServices::live(mac.root());

    JavaFixRunner runner() const {
        MacInstallKit kit =
            MacInstallKit::forMac(services, {"Brannock", true}, "Brannock for Java", "Brannock");
        kit.temporaryFolder = folder.path();
        return JavaFixRunner{kit};
    }
    std::vector<StepEvent> run(const Remediation& fix) const { return runner().run(fix).collect(); }
    // The code the run ended with: 0 for success; none when it did not end or was cancelled.
    static std::optional<int32_t> exitCode(const std::vector<StepEvent>& events) {
        if (events.empty() || events.back().kind != StepEvent::Kind::ended)
            return std::nullopt;
        const StepOutcome& outcome = events.back().outcome;
        return outcome.succeededFully() ? std::optional(0) : outcome.exitCode;
    }
};

// Each plan's run on a simulated Mac: what it says first, what it runs, and how it ends.
TEST_F(JavaFix, EachPlanRunsItsStepsAndEndsWithOneCode) {
    struct Case {
        const char* name;
        std::function<void(SimulatedMac&)> prepare;
        Remediation fix;
        std::vector<std::string> lines;  // in this order among the output
        int32_t exitCode;
    };
    const Case cases[] = {
        {"Homebrew only under /usr/local",
         [](SimulatedMac& m) { m.installHomebrew("/usr/local"); },
         Remediation::installTemurinViaBrew("temurin@21"),
         {"Running: brew install --cask temurin@21"},
         0},
        {"no Homebrew",
         [](SimulatedMac&) {},
         Remediation::installTemurinViaBrew("temurin@21"),
         {"Homebrew not found in /opt/homebrew/bin or /usr/local/bin."},
         -1},
        {"Warp",
         [](SimulatedMac& m) { m.installHomebrew(); },
         Remediation::installWarpViaBrew("warp"),
         {"Running: brew install --cask warp"},
         0},
        {"no SDKMAN",
         [](SimulatedMac&) {},
         Remediation::installViaSDKMAN("21-tem"),
         {"SDKMAN init script not found at ~/.sdkman/bin/sdkman-init.sh."},
         -1},
        {"SDKMAN install",
         [](SimulatedMac& m) { m.installSDKMAN(); },
         Remediation::installViaSDKMAN("21-tem"),
         {"Running: sdk install java 21-tem y"},
         0},
        {"SDKMAN default of a Java it doesn't have",
         [](SimulatedMac& m) { m.installSDKMAN(); },
         Remediation::setJavaHomeViaSDKMAN("21.0.2-tem"),
         {"Running: sdk default java 21.0.2-tem", "Stop! java 21.0.2-tem is not installed."},
         1},
        {"mise",
         [](SimulatedMac& m) { m.installHomebrew().installBrewProgram("mise"); },
         Remediation::installViaMise("temurin-21"),
         {"Running: {root}/opt/homebrew/bin/mise install java@temurin-21 && "
          "{root}/opt/homebrew/bin/mise use -g java@temurin-21"},
         0},
        // Its own installer puts mise in ~/.local/bin, which the login shell's PATH may lack:
        // called by name it would be "command not found".
        {"mise in ~/.local/bin, not on PATH",
         [](SimulatedMac& m) { m.installProgram("~/.local/bin/mise"); },
         Remediation::installViaMise("temurin-21"),
         {"Running: ~/.local/bin/mise install java@temurin-21 && ~/.local/bin/mise use -g "
          "java@temurin-21"},
         0},
        {"the ~/.zprofile plans are not run here",
         [](SimulatedMac&) {},
         Remediation::writeJavaHomeToZprofile("/x"),
         {"This fix edits ~/.zprofile and is reviewed before it is applied."},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder fresh;
        mac = SimulatedMac::create(fresh / "mac");
        services = AppServices::live(mac.root());
        c.prepare(mac);
        ASSERT_TRUE(mac.ok());
        const auto events = run(c.fix);
        const auto lines = outputs(events);
        auto at = lines.begin();
        for (const auto& line : c.lines) {
            const std::string expected = text::replacingAll(line, "{root}", mac.path(""));
            at = std::find(at, lines.end(), expected);
            EXPECT_NE(at, lines.end()) << expected << "\n" << ::testing::PrintToString(lines);
        }
        EXPECT_EQ(exitCode(events), c.exitCode) << ::testing::PrintToString(lines);
        EXPECT_EQ(
            std::count_if(events.begin(), events.end(),
                          [](const StepEvent& e) { return e.kind != StepEvent::Kind::output; }),
            1);
    }
}

// The transcript's "Running: …" line is the command the Mac then ran: the same program, the same
// arguments, one command a program run.
TEST_F(JavaFix, TheRunningLineIsTheCommandThatRan) {
    struct Case {
        const char* name;
        std::function<void(SimulatedMac&)> prepare;
        Remediation fix;
        std::string program;  // the stand-in that records what it was given
        std::string shownAs;  // how the line names it
    };
    const Case cases[] = {
        {"Temurin through Homebrew", [](SimulatedMac& m) { m.installHomebrew(); },
         Remediation::installTemurinViaBrew("temurin@21"), "brew", "brew"},
        {"Warp, a cask", [](SimulatedMac& m) { m.installHomebrew(); },
         Remediation::installWarpViaBrew("warp"), "brew", "brew"},
        {"SDKMAN install", [](SimulatedMac& m) { m.installSDKMAN(); },
         Remediation::installViaSDKMAN("21-tem"), "sdk", "sdk"},
        {"mise install and use",
         [](SimulatedMac& m) { m.installHomebrew().installBrewProgram("mise"); },
         Remediation::installViaMise("temurin-21"), "mise", "{root}/opt/homebrew/bin/mise"},
        {"mise use", [](SimulatedMac& m) { m.installHomebrew().installBrewProgram("mise"); },
         Remediation::setJavaHomeViaMise("temurin-21"), "mise", "{root}/opt/homebrew/bin/mise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder fresh;
        mac = SimulatedMac::create(fresh / "mac");
        services = AppServices::live(mac.root());
        c.prepare(mac);
        ASSERT_TRUE(mac.ok());
        const auto lines = outputs(run(c.fix));
        std::vector<std::string> shown;
        for (const auto& line : lines) {
            if (text::startsWith(line, "Running: "))
                shown.push_back(line.substr(9));
        }
        std::string ran;
        for (const auto& call : mac.calls(c.program)) {
            if (!call.empty() && call.front() == "--version")
                continue;  // a look at which version is there, not part of the fix
            ran += (ran.empty() ? "" : " && ") +
                   text::replacingAll(c.shownAs, "{root}", mac.path("")) + " " +
                   text::join(call, " ");
        }
        EXPECT_EQ(shown, std::vector<std::string>{ran}) << ::testing::PrintToString(lines);
    }
}

TEST_F(JavaFix, PackageEventsReadAsLines) {
    const auto line = [](PKGEvent event) { return JavaFixRunner::packageEventLine(event, 21); };
    EXPECT_EQ(line({PKGEvent::Kind::fetching}), "Looking up Temurin 21 on Adoptium…");
    EXPECT_EQ(line({PKGEvent::Kind::downloading, 1572864, 3145728}), "Downloaded 1.5 MB of 3.0 MB");
    EXPECT_EQ(line({PKGEvent::Kind::downloading, 1572864, std::nullopt}), "Downloaded 1.5 MB");
    EXPECT_EQ(line({PKGEvent::Kind::downloading, 1572864, 0}), "Downloaded 1.5 MB");
    EXPECT_EQ(line({PKGEvent::Kind::error, 0, {}, "no network"}), "Error: no network");
    EXPECT_EQ(line({PKGEvent::Kind::canceled}), std::nullopt);
}

TEST_F(JavaFix, TheJDKRegisteredWithJEnvAfterAPackageInstall) {
    const JDKInfo zulu17{"17.0.9", "Azul", "arm64", "/J/zulu-17.jdk/Contents/Home"};
    const JDKInfo temurin21{"21.0.5", "Eclipse Adoptium", "arm64",
                            "/J/temurin-21.jdk/Contents/Home"};
    const JDKInfo byFolder{"", "", "", "/J/temurin-21-odd.jdk/Contents/Home"};
    EXPECT_EQ(JavaFixRunner::pickInstalledJDK({zulu17, temurin21}, 21), temurin21);
    EXPECT_EQ(JavaFixRunner::pickInstalledJDK({zulu17, byFolder}, 21), byFolder);
    // None matches: the first one found, even of another major.
    EXPECT_EQ(JavaFixRunner::pickInstalledJDK({zulu17}, 21), zulu17);
    EXPECT_EQ(JavaFixRunner::pickInstalledJDK({}, 21), std::nullopt);
}

// jEnv and mise set JAVA_HOME from ~/.zshrc: the lines still missing are offered afterwards, and
// none when both are already there.
TEST_F(JavaFix, TheZshrcFollowUpOffersOnlyWhatIsMissing) {
    const auto jenv = Remediation::setJavaHomeViaJenv("/J/temurin-21.jdk/Contents/Home", 21);
    auto followUp = runner().zshrcFollowUp(jenv);
    ASSERT_TRUE(followUp.ok());
    ASSERT_TRUE(followUp->has_value());
    EXPECT_EQ((*followUp)->path, mac.path("~/.zshrc"));
    EXPECT_EQ(std::vector<std::string>((*followUp)->linesAdded.begin() + 1,
                                       (*followUp)->linesAdded.end()),
              (std::vector<std::string>{"export PATH=\"$HOME/.jenv/bin:$PATH\"",
                                        "eval \"$(jenv init -)\""}));
    mac.writeFile("~/.zshrc", "export PATH=\"$HOME/.jenv/bin:$PATH\"\neval \"$(jenv init -)\"\n");
    followUp = runner().zshrcFollowUp(jenv);
    ASSERT_TRUE(followUp.ok());
    EXPECT_FALSE(followUp->has_value());
    EXPECT_FALSE(
        runner().zshrcFollowUp(Remediation::installTemurinViaBrew("temurin@21"))->has_value());
}

// jEnv registers the JDK; one whose folder name holds spaces, quotes or $(…) reaches jEnv as one
// argument, verbatim.
TEST_F(JavaFix, AHostileJDKPathReachesJEnvQuotedAndNeverRuns) {
    const std::string jdk = mac.path("/Library/Java/JavaVirtualMachines") +
                            "/odd $(touch CANARY) `touch CANARY` \"q\" it's.jdk/Contents/Home";
    mac.installHomebrew().installJEnv();
    std::filesystem::create_directories(jdk);
    testing::writeFile(jdk + "/release", "JAVA_VERSION=\"21.0.5\"\n");
    ASSERT_TRUE(mac.ok());
    const auto events = run(Remediation::setJavaHomeViaJenv(jdk, 21));
    EXPECT_EQ(exitCode(events), 0) << ::testing::PrintToString(outputs(events));
    EXPECT_TRUE(saw(events, "Registering " + jdk + " with jEnv (major 21)…"));
    bool added = false;
    for (const auto& call : mac.calls("jenv"))
        added = added || (call.size() == 2 && call[0] == "add" && call[1] == jdk);
    EXPECT_TRUE(added);
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder.path()))
        EXPECT_NE(file.path().filename(), "CANARY") << file.path();
}

// The verification: `java -version` and JAVA_HOME as a new Terminal window sees them, and what they
// mean for each kind of fix.
TEST_F(JavaFix, VerificationOutcomes) {
    const auto brew = Remediation::installTemurinViaBrew("temurin@21");
    const auto zprofile = Remediation::writeJavaHomeToZprofile("/J");
    struct Case {
        const char* name;
        JavaVerifier::Result result;
        Remediation fix;
        VerifyOutcome outcome;
    };
    const std::string version = "openjdk version \"21.0.5\" 2024-10-15\n";
    const Case cases[] = {
        {"home written but unset in a fresh shell",
         {version, 0, std::nullopt},
         zprofile,
         VerifyOutcome::fail},
        {"home set", {version, 0, "/J"}, zprofile, VerifyOutcome::pass},
        {"installed, home unset",
         {version, 0, std::nullopt},
         brew,
         VerifyOutcome::installedWithoutHome},
        {"installed, home set", {version, 0, "/J"}, brew, VerifyOutcome::pass},
        {"the macOS stub",
         {"The operation couldn’t be completed. Unable to locate a Java Runtime.\n", 1, {}},
         brew,
         VerifyOutcome::fail},
        {"no word version", {"openjdk 21\n", 0, "/J"}, brew, VerifyOutcome::fail},
        {"VERSION in capitals", {"JAVA VERSION 21\n", 0, "/J"}, brew, VerifyOutcome::pass},
        {"no shell", {"", -1, std::nullopt}, brew, VerifyOutcome::fail},
        {"a version printed by a java that then fails",
         {version, 1, "/J"},
         brew,
         VerifyOutcome::fail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verifyOutcome(c.fix, c.result), c.outcome) << c.name;

    // On the simulated Mac: a JDK, and a ~/.zprofile that sets JAVA_HOME.
    mac.installJDK("temurin-21.jdk", "21.0.5")
        .writeFile("~/.zprofile",
                   "export JAVA_HOME=$(" + mac.path("/usr/libexec/java_home") + ")\n");
    ASSERT_TRUE(mac.ok());
    const auto result = JavaVerifier{ShellRunner{services.processRunner}}.run();
    EXPECT_EQ(result.javaVersionExitCode, 0) << result.javaVersionOutput;
    EXPECT_NE(result.javaVersionOutput.find("21.0.5"), std::string::npos)
        << result.javaVersionOutput;
    EXPECT_EQ(result.javaHomeValue,
              mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"));
    EXPECT_EQ(verifyOutcome(zprofile, result), VerifyOutcome::pass);
}

// A version manager's fix puts its hook in ~/.zshrc, which a new Terminal window reads: the
// verification sees what that window sees, and says in plain words when ~/.zshrc keeps it from
// seeing anything.
TEST_F(JavaFix, VerificationSeesWhatANewTerminalWindowSees) {
    const auto mise = Remediation::setJavaHomeViaMise("21");
    const std::string jdk =
        mac.path("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    mac.installJDK("temurin-21.jdk", "21.0.5")
        .writeFile("~/.zshrc", "export JAVA_HOME=" + jdk + "\n");
    ASSERT_TRUE(mac.ok());
    auto result = JavaVerifier{ShellRunner{services.processRunner}}.run();
    EXPECT_EQ(result.javaHomeValue, jdk);
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(verifyOutcome(mise, result), VerifyOutcome::pass);

    struct Case {
        const char* zshrc;
        std::string problem;
    };
    const Case cases[] = {
        {"exec false\n",
         "A new zsh ended before it got to check Java. ~/.config/zsh/.zshrc may need a terminal "
         "(to start tmux or another shell, say)."},
        {"sleep 60\n",
         "A new zsh didn't finish starting within 1 second without a terminal, so Java couldn't "
         "be checked the way a new Terminal window sees it. Something in ~/.config/zsh/.zshrc may "
         "be waiting for input or for the network."},
    };
    for (const auto& c : cases) {
        mac.writeFile("~/.zshrc", c.zshrc);
        ASSERT_TRUE(mac.ok());
        result = JavaVerifier{.shell = ShellRunner{services.processRunner},
                              .timeLimit = std::chrono::milliseconds(1000),
                              .zshrcShown = "~/.config/zsh/.zshrc"}
                     .run();
        EXPECT_EQ(result.problem, c.problem) << c.zshrc;
        EXPECT_EQ(verifyOutcome(mise, result), VerifyOutcome::fail) << c.zshrc;
    }
}

}  // namespace
}  // namespace kelvano
