/*
 * Exercises ClaudeRemediationRunner end to end on a simulated Mac inside a temporary folder, with
 * live app services rooted there, so each remediation really starts processes, writes files and
 * speaks HTTP. The Runner fixture builds a runner from those services and from whatever Homebrew
 * HomebrewLocator finds at that moment. Its run helpers drain the step's event stream into a
 * vector. Each test places canned command answers or files on the Mac, runs a remediation, then
 * compares the output lines, browser requests, final event and files left behind. The folder and
 * Mac last for the whole test, so later runs in a test see the edits of earlier ones.
 */
#include "setup/claude_remediation_runner.h"
#include "mac/homebrew.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/app_services.h"
#include "host/text.h"
#include "setup/mcp_config_writer.h"
#include "simulated/loopback_http_server.h"
#include "simulated/simulated_mac.h"
#include "tests/support/stream_events.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {

namespace {

using testing::readFile;
using testing::TemporaryFolder;
using Kind = ClaudeRemediation::Kind;

// Keeps only the text of output events, in stream order, and drops every other kind so tests can
// search the printed lines.
std::vector<std::string> outputs(const std::vector<StepEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        if (event.kind == StepEvent::Kind::output)
            lines.push_back(event.text);
    }
    return lines;
}

// Returns the openBrowser events whole, so a test can compare both the address and the device code
// each one carries.
std::vector<StepEvent> browserRequests(const std::vector<StepEvent>& events) {
    std::vector<StepEvent> found;
    for (const auto& event : events) {
        if (event.kind == StepEvent::Kind::openBrowser)
            found.push_back(event);
    }
    return found;
}

// Matches whole lines only; a line that merely contains the text as a substring does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Members are initialized in declaration order, so folder must stay first and mac must come before
// services, which roots its live services at mac.root().
class Runner : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::create(folder / "mac");
    AppServices services = AppServices::live(mac.root());

    // A new runner is built on each call, so brewPath reflects whatever Homebrew the test has
    // installed by then, and is nullopt when none is found; the test folder itself serves as the
    // runner's temporary folder, which the fetched-skill test scans for leftovers.
    ClaudeRemediationRunner runner(InstallAddresses addresses = {}) const {
        return ClaudeRemediationRunner{.brewPath = HomebrewLocator{*services.fs, mac.root()}.brew(),
                                       .process = services.processRunner,
                                       .fs = services.fs,
                                       .http = services.http,
                                       .root = mac.root(),
                                       .marker = ShellMarker{"Kelvano"},
                                       .productName = "Kelvano for Claude Code",
                                       .cacheFolder = folder / "cache",
                                       .temporaryFolder = folder.path(),
                                       .addresses = std::move(addresses)};
    }
    // Runs one remediation under the batch title and blocks in collect until the stream ends, so
    // the vector holds the whole step and tests read its last event as the result.
    std::vector<StepEvent> run(const ClaudeRemediation& remediation,
                               InstallAddresses addresses = {}) const {
        return runner(std::move(addresses)).run(remediation, "Set up Claude Code").collect();
    }
    // Shorthand for the payload-free kinds.
    std::vector<StepEvent> run(Kind kind) const { return run(ClaudeRemediation::simple(kind)); }
};

// Every brew-based kind checks for Homebrew before doing anything and ends with -1 rather than a
// process exit code, because nothing ran; the missing Zed.app confirms no install happened another
// way.
TEST_F(Runner, WithoutHomebrewTheBrewCasesSayItAndAttemptNothing) {
    ASSERT_TRUE(mac.ok());
    for (Kind kind : {Kind::installZed, Kind::installClaudeCLI, Kind::installTemurin,
                      Kind::installMise, Kind::installGh}) {
        EXPECT_EQ(run(kind),
                  (std::vector{
                      StepEvent::output("Homebrew isn't available yet — install Homebrew first."),
                      StepEvent::completed(-1)}))
            << ClaudeRemediation::simple(kind).id();
    }
    EXPECT_FALSE(std::filesystem::exists(mac.path("/Applications/Zed.app")));
}

// The lookup order matters: a non-executable file (mode 0644) at the /opt/homebrew path is passed
// over for the working /usr/local brew, and once /opt/homebrew holds a real brew it is preferred
// over /usr/local.
TEST_F(Runner, HomebrewIsLookedForInBothPlacesAndMustBeExecutable) {
    EXPECT_EQ((HomebrewLocator{*services.fs, mac.root()}.brew()), std::nullopt);
    mac.writeFile("/opt/homebrew/bin/brew", "not a program", 0644);
    mac.installHomebrew("/usr/local");
    ASSERT_TRUE(mac.ok());
    EXPECT_EQ((HomebrewLocator{*services.fs, mac.root()}.brew()), mac.path("/usr/local/bin/brew"));
    mac.installHomebrew();
    EXPECT_EQ((HomebrewLocator{*services.fs, mac.root()}.brew()),
              mac.path("/opt/homebrew/bin/brew"));
}

TEST_F(Runner, CaskInstallsAndTheirFollowUpEdits) {
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    // Captured before any run, so the file after the failed install can be compared byte for byte.
    const std::string zprofile = readFile(mac.path("~/.zprofile"));

    // A failed Claude Code install leaves ~/.zprofile alone.
    mac.setAnswer("brew install --cask claude-code@latest", 1, "", "Error: Download failed.\n");
    auto events = run(Kind::installClaudeCLI);
    // The step's code is brew's own exit code, and brew's stderr reaches the output without its
    // trailing newline.
    EXPECT_EQ(events.back(), StepEvent::completed(1));
    EXPECT_TRUE(contains(outputs(events), "Error: Download failed."));
    EXPECT_EQ(readFile(mac.path("~/.zprofile")), zprofile);
    EXPECT_FALSE(std::filesystem::exists(mac.path("~/.zprofile.bak")));

    // Clearing the stored answers lets brew's default behaviour apply, so the same install now
    // succeeds.
    std::filesystem::remove_all(mac.path("/.simulated-mac/answers"));
    events = run(Kind::installClaudeCLI);
    EXPECT_EQ(events.back(), StepEvent::completed(0));
    const auto lines = outputs(events);
    ASSERT_FALSE(lines.empty());
    // The auto-update edit is the last thing the step reports, and it happens only after a
    // successful install.
    EXPECT_EQ(lines.back(),
              "Enabled Claude Code auto-update in ~/.zprofile (backup at ~/.zprofile.bak).");
    EXPECT_NE(readFile(mac.path("~/.zprofile"))
                  .find("export CLAUDE_CODE_PACKAGE_MANAGER_AUTO_UPDATE=1\n"),
              std::string::npos);

    events = run(Kind::installWarp);
    EXPECT_EQ(events.back(), StepEvent::completed(0));
    // Brew's stdout passes through line by line, and the cask leaves Warp.app in /Applications.
    EXPECT_TRUE(contains(outputs(events), "🍺  warp was successfully installed!"));
    EXPECT_TRUE(std::filesystem::is_directory(mac.path("/Applications/Warp.app")));

    // A cancelled password dialog ends the step as cancelled, not as a failure.
    mac.setAnswer("brew install --cask zed", 1, "",
                  "0:46: execution error: User canceled. (-128)\n");
    // The exit code is 1 here as well; only the -128 cancellation text in stderr turns the result
    // into canceled().
    EXPECT_EQ(run(Kind::installZed).back(), StepEvent::canceled());
}

TEST_F(Runner, FormulaInstallsAndMise) {
    mac.installHomebrew();
    ASSERT_TRUE(mac.ok());
    // Installing mise also writes its shim setup to ~/.zprofile and its activate line to ~/.zshrc.
    auto events = run(Kind::installMise);
    EXPECT_EQ(events.back(), StepEvent::completed(0));
    const auto lines = outputs(events);
    EXPECT_TRUE(contains(lines, "Configured mise shims (~/.zprofile)."));
    EXPECT_TRUE(contains(lines, "Configured mise activate (~/.zshrc)."));

    // The mise cases run in a login shell, so the mise Homebrew put on PATH is found.
    events = run(Kind::installNodeViaMise);
    // The list is exact: one announcement, mise's own output, then code 0, with no file edits
    // reported.
    EXPECT_EQ(events,
              (std::vector{StepEvent::output("Running mise use -g node@lts…"),
                           StepEvent::output("mise ~/.config/mise/config.toml tools: node@lts"),
                           StepEvent::completed(0)}));
    // The Ruby step runs this settings command before `mise use`; when it fails, its stderr and
    // its exit code 3 end the step, and no further mise output follows.
    mac.setAnswer("mise settings ruby.compile=false", 3, "", "mise ERROR settings are read-only\n");
    EXPECT_EQ(run(Kind::installRubyViaMise),
              (std::vector{StepEvent::output("Running mise use -g ruby@latest…"),
                           StepEvent::output("mise ERROR settings are read-only"),
                           StepEvent::completed(3)}));

    // A formula failure is reported like a cask failure: brew's stderr, then brew's own exit code.
    mac.setAnswer("brew install gh", 1, "", "Error: gh: no bottle available!\n");
    EXPECT_EQ(run(Kind::installGh),
              (std::vector{StepEvent::output("Error: gh: no bottle available!"),
                           StepEvent::completed(1)}));
}

// Neither Homebrew nor mise is installed here, yet the step still announces and runs the command,
// and the login shell's failure decides the result.
TEST_F(Runner, MiseCasesDoNotCheckForMiseThemselves) {
    const auto events = run(Kind::installRustViaMise);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), StepEvent::output("Running mise use -g rust…"));
    EXPECT_NE(events[1].text.find("mise"), std::string::npos);  // the shell's own "not found"
    // 127 is the shell's status for a command it cannot find, and it is passed through unchanged.
    EXPECT_EQ(events.back(), StepEvent::completed(127));
}

TEST_F(Runner, ScriptInstallersRunThroughTheLoginShellAndPutTheirFoldersOnPath) {
    // The served installers behave like the real ones: they drop the tool into the home folder.
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request& request) {
        // Only the uv path is served. Its script writes a uv program that prints one line, then
        // echoes its own arguments so the test can see which flags the runner passed.
        if (request.target == "/uv/install.sh") {
            return LoopbackHTTPServer::Response{
                .body =
                    "mkdir -p \"$HOME/.local/bin\"\n"
                    "printf '#!/bin/sh\\necho \"Installed Python 3.13.1 in 1.2s\"\\n' > "
                    "\"$HOME/.local/bin/uv\"\n"
                    "chmod 755 \"$HOME/.local/bin/uv\"\n"
                    "echo \"installing to $HOME/.local/bin ($*)\"\n"};
        }
        // Every other path, rustup.sh included, gets a 404.
        return LoopbackHTTPServer::Response{.status = 404, .body = "not found"};
    });
    // Both script addresses are overridden, so neither installer leaves the loopback server.
    const InstallAddresses addresses{.uvInstallScript = server.url("/uv/install.sh"),
                                     .rustupInstallScript = server.url("/rustup.sh")};

    auto events = run(ClaudeRemediation::simple(Kind::installUv), addresses);
    // The script gets --no-modify-path, so the runner adds ~/.local/bin to PATH itself; it then
    // runs the uv the script left behind to install Python, and the last output line comes from
    // that uv.
    EXPECT_EQ(
        events,
        (std::vector{
            StepEvent::output("Installing uv (Astral's installer)…"),
            StepEvent::output("installing to " + mac.path("~/.local/bin") + " (--no-modify-path)"),
            StepEvent::output("Configured uv on PATH (~/.zprofile)."),
            StepEvent::output("Installing the latest Python with uv…"),
            StepEvent::output("Installed Python 3.13.1 in 1.2s"), StepEvent::completed(0)}));

    // A download that fails is the step's failure, not an empty script that "succeeds". (rustup's
    // command takes only HTTPS, which this server does not speak; uv's gets a 404.)
    const std::string zprofile = readFile(mac.path("~/.zprofile"));
    // Only the announcement and a nonzero end are pinned for rustup.
    events = run(ClaudeRemediation::simple(Kind::installRustup), addresses);
    EXPECT_EQ(events.front(),
              StepEvent::output("Installing rustup and the stable Rust toolchain…"));
    EXPECT_NE(events.back(), StepEvent::completed(0));
    // This designated initializer leaves every other address at its default.
    events = run(ClaudeRemediation::simple(Kind::installUv),
                 {.uvInstallScript = server.url("/missing.sh")});
    EXPECT_EQ(events.back(), StepEvent::completed(22))
        << events.size();  // curl's code for an HTTP error
    // Neither failed install touched ~/.zprofile, so the PATH edit comes only after a successful
    // download.
    EXPECT_EQ(readFile(mac.path("~/.zprofile")), zprofile);
}

TEST_F(Runner, GitIdentityIsQuotedSoNoValueCanRunACommand) {
    // The canary file exists only if some value was run as a shell command, so its absence at the
    // end covers every case.
    const std::string canary = folder / "CANARY";
    // The cases are a non-ASCII name with an apostrophe, command substitution in both syntaxes
    // with mixed quotes in the email, and an embedded newline that tries to close a quote, with
    // spaces around the email.
    const struct {
        std::string name;
        std::string email;
    } cases[] = {
        {"Siobhán O'Brien", "siobhan@example.com"},
        {"$(touch " + canary + ") `touch " + canary + "`", "a\"b'c@example.com"},
        {"Ada\nLovelace'; touch " + canary + "; '", " ada@example.com "},
    };
    for (const auto& identity : cases) {
        const auto events = run(ClaudeRemediation::configureGit(identity.name, identity.email));
        EXPECT_EQ(events, (std::vector{StepEvent::output("Saving your Git name and email…"),
                                       StepEvent::output("Saved to ~/.gitconfig."),
                                       StepEvent::completed(0)}));
        const std::string config = readFile(mac.path("~/.gitconfig"));
        // Besides the identity, the step writes defaultBranch and autoSetupRemote settings.
        EXPECT_NE(config.find("defaultBranch = main"), std::string::npos) << config;
        EXPECT_NE(config.find("autoSetupRemote = true"), std::string::npos) << config;

        for (const auto& [key, value] :
             {std::pair{"user.name", identity.name}, {"user.email", identity.email}}) {
            // Reading the file back through git checks that each value round-trips exactly,
            // including the embedded newline and the spaces around the email.
            const auto read = services.processRunner->run(
                {.executable = "/usr/bin/git",
                 .arguments = {"config", "--file", mac.path("~/.gitconfig"), key}});
            ASSERT_TRUE(read);
            EXPECT_EQ(read->stdout, value + "\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(canary));
}

// The values the runner puts into commands that are not the user's own (the GitHub host, a
// program's name) are quoted too: the rule has no exceptions.
TEST_F(Runner, AddressesAndNamesInCommandsAreQuotedToo) {
    const std::string canary = folder / "CANARY";
    // gh is installed so that the sign-in step goes as far as running commands that contain the
    // host.
    mac.installHomebrew().installBrewProgram("gh");
    ASSERT_TRUE(mac.ok());
    for (const std::string& hostile :
         {"github.com; touch " + canary, "$(touch " + canary + ")", "`touch " + canary + "`"}) {
        (void)run(ClaudeRemediation::simple(Kind::githubAuth), {.githubHost = hostile});
        // Each hostile string is also tried as a tool name, and isToolAvailable must answer false
        // without the canary appearing.
        EXPECT_FALSE(runner().isToolAvailable(hostile));
    }
    EXPECT_FALSE(std::filesystem::exists(canary));
}

TEST_F(Runner, GitHubSignIn) {
    // The default device-login address; with no host configured, the runner looks for this one.
    const std::string address = "https://github.com/login/device";
    // Each case gives gh's login transcript and exit code, whether `gh auth status` reports signed
    // in, and the device code the browser request should carry.
    const struct {
        const char* name;
        std::string transcript;
        int loginCode;
        bool signedIn;
        std::optional<std::string> code;
    } cases[] = {
        {"code before the address",
         "! First copy your one-time code: 1A2B-3C4D\nPress Enter to open " + address +
             " in your browser...\n",
         0, true, "1A2B-3C4D"},
        {"address before the code, then the address again",
         "Open " + address + " in your browser\nYour code: ZZZZ-9999\nOr go to " + address + "\n",
         0, true, std::nullopt},
        {"a code-shaped text on a line without the word is not the code",
         "Ticket ABCD-1234\n! One-time CODE: WXYZ-0000\n" + address + "\n", 0, true, "WXYZ-0000"},
        {"login fails but the status says signed in",
         "! First copy your one-time code: 1A2B-3C4D\n", 1, true, std::nullopt},
        {"login succeeds but the status says signed out", address + "\n", 0, false, std::nullopt},
    };
    // A code is attached only when it appears before the address: in the second case the code
    // follows the first address, and the repeated address opens no second request. The fourth and
    // fifth cases show that the outcome follows the status check, not login's exit code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from clean answers and a clean gh config, so an earlier case's
        // signed-out answer or hosts.yml cannot leak in.
        std::filesystem::remove_all(mac.path("/.simulated-mac/answers"));
        mac.installBrewProgram("gh").setAnswer(
            "gh auth login --web --git-protocol https --hostname github.com --skip-ssh-key",
            c.loginCode, c.transcript);
        // Signed-out is modelled as a failing `gh auth status`, and signed-in as a hosts.yml that
        // names a user.
        if (!c.signedIn)
            mac.setAnswer("gh auth status", 1);
        std::filesystem::remove_all(mac.path("~/.config/gh"));
        if (c.signedIn)
            mac.writeFile("~/.config/gh/hosts.yml", "github.com:\n    user: octocat\n");
        mac.installHomebrew();
        ASSERT_TRUE(mac.ok());

        const auto events = run(Kind::githubAuth);
        const auto lines = outputs(events);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Starting GitHub sign-in…");
        // Every line of gh passes unchanged, in order, after the first.
        std::vector<std::string> transcript;
        for (const auto& line : text::splitLines(c.transcript))
            transcript.push_back(line);
        EXPECT_TRUE(std::equal(transcript.begin(), transcript.end(), lines.begin() + 1));

        const auto requests = browserRequests(events);
        // A step makes at most one browser request, and only when the address appears; the request
        // carries the code expected for that case.
        if (c.transcript.find(address) == std::string::npos) {
            EXPECT_TRUE(requests.empty());
        } else {
            EXPECT_EQ(requests, std::vector{StepEvent::openBrowser(address, c.code)});
        }
        if (c.signedIn) {
            EXPECT_EQ(lines.back(),
                      "Signed in to GitHub. Git is ready — pushes won't ask for a password.");
            EXPECT_EQ(events.back(), StepEvent::completed(0));
        } else {
            EXPECT_EQ(lines.back(),
                      "GitHub sign-in not completed. You can finish anytime by running `gh auth "
                      "login` in your "
                      "terminal.");
            EXPECT_EQ(events.back(), StepEvent::completed(1));
        }
    }
}

TEST_F(Runner, ToolsAreFoundInHomebrewsFoldersOrByTheLoginShell) {
    // npx sits under the /usr/local Homebrew prefix and python3 only in /usr/bin, so each lookup
    // route gets one tool.
    mac.installBrewProgram("npx", "/usr/local").installProgram("/usr/bin/python3");
    ASSERT_TRUE(mac.ok());
    const auto tools = runner();
    EXPECT_TRUE(tools.isToolAvailable("npx"));
    EXPECT_TRUE(tools.isToolAvailable("python3"));
    // An unknown name is reported as missing rather than raising an error.
    EXPECT_FALSE(tools.isToolAvailable("kelvano-no-such-tool"));
}

// GitHub's one-time code is a word of its own; part of a longer name is not a code, and one the
// shared report would not hide is never shown as the code.
TEST(DeviceCode, IsAWordOfItsOwn) {
    // An underscore glued to the front disqualifies a candidate, and the search moves on to the
    // next one; a trailing period is accepted, a trailing letter is not, and a five-character
    // group is not a code.
    const struct {
        const char* line;
        std::optional<std::string> code;
    } cases[] = {
        {"! First copy your one-time code: 1A2B-3C4D", "1A2B-3C4D"},
        {"code:WXYZ-0000.", "WXYZ-0000"},
        {"error code XABCD-12345", std::nullopt},
        {"code id_ABCD-1234 then ZZZZ-9999", "ZZZZ-9999"},
        {"code ABCD-1234x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // findDeviceCode is static, so this test needs no fixture.
        EXPECT_EQ(ClaudeRemediationRunner::findDeviceCode(c.line), c.code);
    }
}

TEST_F(Runner, DeviceAddressFollowsTheConfiguredHost) {
    // An enterprise runner looks only for its configured host's /login/device address.
    const ClaudeRemediationRunner enterprise = runner({.githubHost = "github.example.com"});
    EXPECT_EQ(enterprise.findDeviceAddress("Open https://github.example.com/login/device now"),
              "https://github.example.com/login/device");
    // The dots in the host match only dots, so a look-alike host with another character in their
    // place is rejected.
    EXPECT_EQ(enterprise.findDeviceAddress("Open https://githubXexample.com/login/device now"),
              std::nullopt);
    // The public github.com address no longer counts once another host is configured.
    EXPECT_EQ(enterprise.findDeviceAddress("Open https://github.com/login/device now"),
              std::nullopt);
}

TEST_F(Runner, FileEditsAreFinishedWhenRunReturns) {
    // The path repair needs no Homebrew, so it runs on the bare Mac.
    auto stream =
        runner().run(ClaudeRemediation::repairPath("/Users/me/.local/bin"), "Set up Claude Code");
    // Already buffered: reading needs no other thread.
    const auto events = stream.collect();
    // Exactly the edit message and the completion; the path edit prints nothing else.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(
        events[0].text,
        "Added `/Users/me/.local/bin` to your PATH in ~/.zprofile (backup at ~/.zprofile.bak).");
    EXPECT_EQ(events[1], StepEvent::completed(0));

    // An edit that fails ends with code 1 and says why.
    std::filesystem::remove(mac.path("~/.zshrc"));
    std::filesystem::create_directory(mac.path("~/.zshrc"));
    const auto failed = run(Kind::configureShell);
    EXPECT_EQ(failed.back(), StepEvent::completed(1));
    const auto lines = outputs(failed);
    // Only the prefix is fixed; the reason after it comes from the failed write.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Couldn't update ~/.zshrc: ");
    }));
}

TEST_F(Runner, StoppingTheStreamStopsTheRunningProgram) {
    mac.installHomebrew().setAnswer("brew install --cask warp", 0, "==> Downloading warp\n", "",
                                    60.0);
    ASSERT_TRUE(mac.ok());
    const std::string brew = mac.path("/opt/homebrew/bin/brew");
    // Polls the process list until brew's presence is as wanted, for at most 15 s.
    const auto waitUntilRunning = [&](bool wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto ps = services.processRunner->run(
                {.executable = "/bin/ps", .arguments = {"-eo", "args"}});
            // A failed ps counts as no match and the loop polls again; matching uses brew's full
            // path within the args column.
            if (ps && (ps->stdout.find(brew) != std::string::npos) == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // Cancel comes only after ps shows brew running, so the test proves that a live child is
    // stopped rather than racing its start.
    auto stream = runner().run(ClaudeRemediation::simple(Kind::installWarp), "Set up Claude Code");
    ASSERT_TRUE(waitUntilRunning(true));
    stream.cancel();
    // After cancel the stream yields no further events, not even a completion.
    EXPECT_FALSE(stream.next());
    // Brew must leave the process list before the deadline, so the cancel reached the child
    // process, not just the stream.
    EXPECT_TRUE(waitUntilRunning(false)) << "brew still runs after the stream was stopped";
}

// Callers pass only slugs that the catalogue contains, because the result of find_if is
// dereferenced directly.
const MCPServer& server(const std::string& slug) {
    const auto& servers = MCPServer::catalog();
    return *std::find_if(servers.begin(), servers.end(),
                         [&](const MCPServer& s) { return s.slug == slug; });
}

TEST_F(Runner, MCPServerGoesToEveryAgentAndTheKeyIsNeverShown) {
    // Both agent command-line programs are installed, so the server goes to Claude Code through
    // `claude mcp add` and to Codex through its config file.
    mac.installHomebrew().installBrewProgram("claude").installBrewProgram("codex");
    // The login shell writes down its own command line, as `ps` would show it to anyone.
    std::ofstream(mac.path("~/.zprofile"), std::ios::app)
        << "tr '\\0' ' ' < /proc/$$/cmdline >> ~/shell-arguments.txt\n"
        << "echo >> ~/shell-arguments.txt\n";
    ASSERT_TRUE(mac.ok());
    // The key is distinctive, so any appearance of it in a shell's arguments, the transcript or a
    // file is easy to search for.
    const std::string key = "fc-Secret123";
    auto events = run(ClaudeRemediation::addMCPServer(server("firecrawl"), key));
    const std::string shells = readFile(mac.path("~/shell-arguments.txt"));
    EXPECT_NE(shells.find("claude mcp add"), std::string::npos) << shells;
    // The login shells did run `claude mcp add`, yet none of them carried the key on its command
    // line.
    EXPECT_EQ(shells.find(key), std::string::npos) << shells;
    // Wherever claude echoes the address, the key's path segment is replaced by bullets.
    const std::string masked = "https://mcp.firecrawl.dev/••••/v2/mcp";
    EXPECT_EQ(events,
              (std::vector{StepEvent::output("Adding Firecrawl to Claude Code…"),
                           StepEvent::output("Added HTTP MCP server firecrawl with URL: " + masked +
                                             " to user config"),
                           StepEvent::output("File modified: " + mac.path("~/.claude.json")),
                           StepEvent::output("Added firecrawl to your Codex config."),
                           StepEvent::completed(0)}));
    // The runner writes the Codex file directly, and that file holds the real key in the address.
    EXPECT_EQ(readFile(mac.path("~/.codex/config.toml")),
              "[mcp_servers.firecrawl]\nurl = \"https://mcp.firecrawl.dev/" + key + "/v2/mcp\"\n");
    // Reading through MCPConfigWriter confirms that the Codex entry is recognised as added.
    EXPECT_TRUE((MCPConfigWriter{services.fs, mac.root()}.isAlreadyAdded("firecrawl")));
    // A new config that holds a key is the user's alone.
    EXPECT_EQ(std::filesystem::status(mac.path("~/.codex/config.toml")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Again: Claude Code refuses a second server of that name, so the step fails; Codex is left.
    events = run(ClaudeRemediation::addMCPServer(server("firecrawl"), key));
    // On the repeat, claude's refusal makes the step end with code 1, even though Codex was
    // handled without error.
    EXPECT_EQ(outputs(events), (std::vector<std::string>{
                                   "Adding Firecrawl to Claude Code…",
                                   "MCP server firecrawl already exists in user config",
                                   "firecrawl is already in your Codex config — left as is."}));
    EXPECT_EQ(events.back(), StepEvent::completed(1));

    // Without a key the plain address is used; a sign-in server ends with the sign-in hint.
    events = run(ClaudeRemediation::addMCPServer(server("slack"), std::nullopt));
    // Slack is added without a key, and the step ends with the sign-in hint after the additions.
    EXPECT_EQ(outputs(events).back(),
              "Sign in to Slack inside Claude or Codex, then restart it to finish.");
    EXPECT_EQ(events.back(), StepEvent::completed(0));
    // Removing this folder and ~/.codex clears what the earlier adds left behind, so the next add
    // is not refused as a duplicate.
    std::filesystem::remove_all(mac.path("/.simulated-mac/claude-mcp"));
    std::filesystem::remove_all(mac.path("~/.codex"));
    (void)run(ClaudeRemediation::addMCPServer(server("firecrawl"), ""));
    EXPECT_NE(
        readFile(mac.path("~/.claude.json")).find("\"url\": \"https://mcp.firecrawl.dev/v2/mcp\""),
        std::string::npos);
}

// A key goes into the address percent-encoded, so it can only ever be a key: never a path, a
// query or another host. It is hidden in the transcript in both forms.
TEST_F(Runner, AnMCPKeyIsPercentEncodedInTheAddressAndHiddenEitherWay) {
    // Both agents are present, so the key reaches the Codex file and also passes through claude's
    // output.
    mac.installHomebrew().installBrewProgram("claude").installBrewProgram("codex");
    ASSERT_TRUE(mac.ok());
    // The key holds every character that could end a URL path segment or start a query, fragment
    // or user part, plus a ../ step.
    const std::string key = "k/../x?y=1#z@evil.example";
    const auto events = run(ClaudeRemediation::addMCPServer(server("firecrawl"), key));
    EXPECT_EQ(events.back(), StepEvent::completed(0));
    // Each reserved character becomes %XX, while letters, digits and dots stay as they are.
    const std::string encoded = "k%2F..%2Fx%3Fy%3D1%23z%40evil.example";
    EXPECT_EQ(
        readFile(mac.path("~/.codex/config.toml")),
        "[mcp_servers.firecrawl]\nurl = \"https://mcp.firecrawl.dev/" + encoded + "/v2/mcp\"\n");
    // Neither the raw key nor the encoded key may appear on any output line.
    for (const auto& line : outputs(events)) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        EXPECT_EQ(line.find(encoded), std::string::npos) << line;
    }
}

// What `claude mcp add` writes to ~/.claude.json is journaled, so undoing it takes the server
// (and its key) out again.
TEST_F(Runner, WhatClaudeMcpAddWritesIsJournaledAndUndone) {
    mac.installHomebrew().installBrewProgram("claude");
    // ~/.claude.json starts as {} so that the restore at the end can be checked against exact
    // content.
    mac.writeFile("~/.claude.json", "{}\n");
    ASSERT_TRUE(mac.ok());
    auto journaled = runner();
    // Only this copy of the runner gets a journal, stored under the test folder and relative to
    // the home directory.
    journaled.journal = std::make_shared<ChangeJournal>(folder / "journal", "kelvano-claude",
                                                        services.fs->homeDirectory());
    const auto events =
        journaled.run(ClaudeRemediation::addMCPServer(server("firecrawl"), "fc-Secret123"), "")
            .collect();
    ASSERT_EQ(events.back(), StepEvent::completed(0)) << ::testing::PrintToString(events);
    ASSERT_NE(readFile(mac.path("~/.claude.json")).find("fc-Secret123"), std::string::npos);
    const auto contents = journaled.journal->read();
    // The step's start is written before `claude` runs: a kill while it runs is known.
    ASSERT_FALSE(contents->entries.empty());
    EXPECT_EQ(contents->entries.front().record.kind, "started");
    EXPECT_EQ(contents->entries.front().record.file, "~/.claude.json");
    // The first entry for the file that isMark() does not flag is the recorded edit, kept apart
    // from the started record.
    const auto edit = std::find_if(
        contents->entries.begin(), contents->entries.end(),
        [](const auto& e) { return e.record.file == "~/.claude.json" && !e.record.isMark(); });
    ASSERT_NE(edit, contents->entries.end());
    EXPECT_EQ(edit->record.kind, "edited");
    EXPECT_EQ(edit->record.step, "mcp:firecrawl");
    // Restoring by that entry's id returns the file to its contents from before claude ran, which
    // removes the server and its key.
    ASSERT_TRUE(restoreChange(services.fs, journaled.journal, edit->id));
    EXPECT_EQ(readFile(mac.path("~/.claude.json")), "{}\n");
}

// Covers three levels of agent presence: none at all, only the Claude Desktop support folder, and
// a ~/.claude folder while no claude program is installed.
TEST_F(Runner, MCPServerWithoutACommandLineAgent) {
    // Nothing at all: nothing to do, and the batch goes on.
    EXPECT_EQ(run(ClaudeRemediation::addMCPServer(server("notion"), std::nullopt)),
              (std::vector{
                  StepEvent::output("No AI agent is set up yet — nothing to configure Notion for."),
                  StepEvent::completed(0)}));
    // Only Claude Desktop has been used: the hint, and no sign-in hint.
    mac.makeDirectory("~/Library/Application Support/Claude");
    ASSERT_TRUE(mac.ok());
    // The Desktop-only case gives a single connector hint and code 0, with no sign-in hint even
    // though Notion needs a sign-in.
    EXPECT_EQ(
        run(ClaudeRemediation::addMCPServer(server("notion"), std::nullopt)),
        (std::vector{
            StepEvent::output("For Claude Desktop’s Chat, add Notion under Settings → Connectors — "
                              "the Code tab already has it."),
            StepEvent::completed(0)}));
    // A Claude Code folder without the command on PATH is said.
    mac.makeDirectory("~/.claude");
    EXPECT_EQ(outputs(run(ClaudeRemediation::addMCPServer(server("notion"), std::nullopt))).front(),
              "Claude Code CLI isn't on your PATH — skipping it for Notion.");
}

TEST_F(Runner, BundledSkillsAndProjects) {
    mac.makeDirectory("~/.claude");
    ASSERT_TRUE(mac.ok());
    // The first catalogue skill is bundled, so it is installed from the resources folder rather
    // than fetched.
    const auto& skill = ClaudeSkill::catalog().front();
    auto withResources = runner();
    // Bundled skills and project templates need a resources folder, and the fixture's default
    // runner has none, as the failures at the end show.
    withResources.resourcesFolder = KELVANO_SOURCE_RESOURCES;
    // Only ~/.claude exists, so the skill is installed for Claude alone.
    EXPECT_EQ(withResources.run(ClaudeRemediation::installSkill(skill), "").collect(),
              (std::vector{StepEvent::output("Installed avoid-ai-writing for Claude."),
                           StepEvent::completed(0)}));
    EXPECT_NE(readFile(mac.path("~/.claude/skills/avoid-ai-writing/SKILL.md"))
                  .find("name: avoid-ai-writing"),
              std::string::npos);

    // The project is copied before `run` returns.
    auto stream = withResources.run(
        ClaudeRemediation::createProject(ProjectTemplate::coding, std::nullopt), "");
    EXPECT_EQ(
        stream.collect(),
        (std::vector{StepEvent::output("Created your project at ~/Documents/AI-Coding-Project."),
                     StepEvent::completed(0)}));
    EXPECT_TRUE(std::filesystem::exists(mac.path("~/Documents/AI-Coding-Project/REQUIREMENTS.md")));

    // A build without its resources says so.
    EXPECT_EQ(run(ClaudeRemediation::installSkill(skill)),
              (std::vector{StepEvent::output(
                               "Couldn't find the bundled avoid-ai-writing skill in the app — this "
                               "build may be missing its skill resources."),
                           StepEvent::completed(1)}));
    // A missing template fails the same way as a missing skill, with code 1.
    EXPECT_EQ(run(ClaudeRemediation::createProject(ProjectTemplate::simple, std::nullopt)),
              (std::vector{StepEvent::output(
                               "Couldn't find the bundled AI-Simple-Project template in the app — "
                               "this build may be missing its project resources."),
                           StepEvent::completed(1)}));
}

TEST_F(Runner, FetchedSkillComesFromThePinnedCommit) {
    // A repository standing in for GitHub: the skill's folder at one commit, changed after it.
    const std::string repository = folder / "github/team/skills";
    // Runs git in the repository with a fixed identity, records a test failure on any error or
    // nonzero exit, and returns trimmed stdout, or an empty string when git could not run.
    const auto git = [&](std::vector<std::string> arguments) -> std::string {
        arguments.insert(arguments.begin(),
                         {"-C", repository, "-c", "user.name=T", "-c", "user.email=t@example.com"});
        const auto result =
            services.processRunner->run({.executable = "/usr/bin/git", .arguments = arguments});
        EXPECT_TRUE(result && result->exitCode == 0)
            << (result ? result->stderr : result.error().message);
        return result ? std::string(text::trimWhitespace(result->stdout)) : "";
    };
    std::filesystem::create_directories(repository);
    git({"init", "-q"});
    testing::writeFile(repository + "/skills/tidy/SKILL.md", "pinned\n");
    git({"add", "-A"});
    git({"commit", "-qm", "one"});
    // The pin is the first commit, and the second commit changes the same file, so the installed
    // content shows which commit was used.
    const std::string pin = git({"rev-parse", "HEAD"});
    testing::writeFile(repository + "/skills/tidy/SKILL.md", "later\n");
    git({"commit", "-qam", "two"});

    // Only ~/.codex exists, so the fetched skill is installed for Codex.
    mac.makeDirectory("~/.codex");
    ASSERT_TRUE(mac.ok());
    const InstallAddresses addresses{.githubWeb = "file://" + folder / "github/"};
    ClaudeSkill skill{
        .slug = "tidy",
        .displayName = "Tidy",
        .source = ClaudeSkill::Fetch{.repo = "team/skills", .subpath = "skills/tidy", .pin = pin}};
    auto events = run(ClaudeRemediation::installSkill(skill), addresses);
    EXPECT_EQ(outputs(events).front(), "Fetching the Tidy skill from team/skills…");
    EXPECT_EQ(outputs(events).back(), "Installed tidy for Codex.")
        << ::testing::PrintToString(outputs(events));
    EXPECT_EQ(events.back(), StepEvent::completed(0));
    // The content comes from the pinned commit, not from the newer HEAD.
    EXPECT_EQ(readFile(mac.path("~/.codex/skills/tidy/SKILL.md")), "pinned\n");

    // With the pin changed, the fetch fails and the step ends with code 1.
    std::get<ClaudeSkill::Fetch>(skill.source).pin = "0000000000000000000000000000000000000000";
    events = run(ClaudeRemediation::installSkill(skill), addresses);
    EXPECT_EQ(outputs(events).back(), "Couldn't fetch tidy from team/skills.");
    EXPECT_EQ(events.back(), StepEvent::completed(1));
    // Nothing with the kelvano-skill- prefix remains in the runner's temporary folder after the
    // failed fetch.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("kelvano-skill-"))
            << entry.path();
}

}  // namespace
}  // namespace kelvano
