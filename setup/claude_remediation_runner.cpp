/*
 * Turns each ClaudeRemediation into commands on the Mac and streams their output as StepEvents.
 * `step` wraps a remediation as a Step that lists its Homebrew command for preview and looks
 * Homebrew up again when it actually runs. `run` first re-enters itself once with a journaling
 * file system for the step's id. It then does the quick file edits (PATH repair, shell setup,
 * environment doc, example project) before returning. Every other kind goes to a Run on its own
 * thread, and `perform` sends it down the Homebrew branch or the special cases. Each path ends the
 * stream with exactly one completed or canceled event.
 */
#include "setup/claude_remediation_runner.h"

#include <re2/re2.h>

#include <cstdlib>

#include "host/app_resources.h"
#include "host/diagnostic_log.h"
#include "host/probe.h"
#include "host/tasks.h"
#include "host/text.h"
#include "journal/change_journal.h"
#include "mac/homebrew.h"
#include "mac/install_script.h"
#include "mac/pkg_installer.h"
#include "profile/system_profiler.h"
#include "setup/agent_env_doc.h"
#include "setup/mcp_config_writer.h"
#include "setup/shell_configurator.h"
#include "setup/skill_folder_installer.h"
#include "setup/template_tree_copier.h"

namespace kelvano {
namespace {

// What an install is journaled as: named as the user knows it ("Claude Desktop", "Node (via
// mise)"), not by its package.
std::string installedName(const ClaudeRemediation& remediation) {
    // The title as shown, with a leading "Install " cut off, so "Install Claude Desktop" becomes
    // "Claude Desktop". A title without that prefix is kept whole.
    std::string name = shownTitle(remediation.title());
    if (name.starts_with("Install "))
        name.erase(0, 8);
    return name;
}

using Kind = ClaudeRemediation::Kind;
using Out = StreamContinuation<StepEvent>;

// Shown when a case with a Homebrew package runs but no brew executable was found.
constexpr const char* kNoHomebrew = "Homebrew isn't available yet — install Homebrew first.";

// A line with every occurrence of a secret hidden, as typed and as it appears in a URL.
std::string masked(const std::string& line, const std::string& secret) {
    // With no key there is nothing to hide, so the line goes out unchanged.
    if (secret.empty())
        return line;
    // Both forms are hidden because addMCPServer puts the key into the endpoint percent-encoded,
    // and a program may print either form.
    return text::replacingAll(text::replacingAll(line, secret, "••••"),
                              text::percentEncoded(secret), "••••");
}

// A command through the login shell, with the application's environment and `extra`.
ProcessLaunch loginShellLaunch(const std::string& command, const Environment& extra = {}) {
    // Starts from the app's own environment; an `extra` entry replaces any variable of the same
    // name.
    Environment environment = currentEnvironment();
    for (const auto& [name, value] : extra)
        environment[name] = value;
    // `-l` makes it a login shell, so PATH lines written into the startup files (Homebrew, mise,
    // uv, cargo) take effect.
    return {.executable = ShellRunner::shellPath,
            .arguments = {"-lc", command},
            .environment = std::move(environment)};
}

// Where the login shell finds an MCP server's address when it holds a key: the shell's own
// command line, which every user of the Mac can read, never does.
constexpr const char* kEndpointVariable = "KELVANO_MCP_ENDPOINT";

// One remediation's run, on its own thread.
class Run {
public:
    // Holds the runner by reference, so the runner must outlive the Run. In `run` it is the copy
    // captured by the thread's closure.
    Run(const ClaudeRemediationRunner& runner, Out out, std::stop_token stop)
        : runner_(runner), out_(std::move(out)), stop_(std::move(stop)) {}

    void say(std::string line) { out_.yield(StepEvent::output(std::move(line))); }
    // Every path through perform ends with exactly one finish or cancelled, which closes the
    // step's result.
    void finish(int32_t code) { out_.yield(StepEvent::completed(code)); }
    void cancelled() { out_.yield(StepEvent::canceled()); }

    // Runs a command through the login shell, passing its lines on (with `secret`, if any, masked);
    // its exit code, or -1.
    int32_t loginShell(const std::string& command, bool quiet = false,
                       const std::string& secret = {}, const Environment& extra = {}) {
        // Output lines arrive as the program prints them, and the stop token ends the program.
        // `quiet` drops both the lines and the launch error.
        const ProgramEnd end = followProgram(*runner_.process, loginShellLaunch(command, extra),
                                             stop_, [&](std::string line) {
                                                 if (!quiet)
                                                     say(masked(line, secret));
                                             });
        if (end.launchError && !quiet)
            say("Failed to start: " + *end.launchError);
        // Any end without an exit code, such as a program that never started, counts as -1.
        return end.exitCode.value_or(-1);
    }

    // Fetches an install script into a private folder, then runs it with `sh` in the login shell
    // with `arguments`; curl's code when the download failed, else the script's.
    int32_t runInstallScript(const std::string& url, const std::vector<std::string>& curlOptions,
                             const std::string& arguments) {
        // A fresh private folder, so the downloaded script sits where other users can't swap it
        // out.
        auto folder = PrivateFolder::make(runner_.fs, runner_.temporaryFolder, "kelvano-script");
        if (!folder) {
            say("Couldn't make a private folder for the install script: " + folder.error().message);
            return -1;
        }
        const std::string script = folder->path() + "/install.sh";
        const int32_t fetched = fetchScript(*runner_.process, url, curlOptions, script, stop_,
                                            [&](std::string line) { say(std::move(line)); });
        // A non-zero curl code becomes the step's code, and the script is never run.
        if (fetched != 0)
            return fetched;
        // Only the script path is quoted. `arguments` is appended as is, so callers pass fixed
        // flags.
        return loginShell("sh " + text::shellQuoted(script) + " " + arguments);
    }

    // Passes a Homebrew stream's lines on; its code, or nothing when the user cancelled.
    std::optional<int32_t> passOn(Stream<StreamEvent> stream) {
        // Returns nothing when the stop token ends the stream; callers then report cancelled
        // rather than a code.
        return followStep(stream, stop_, [&](std::string line) { say(std::move(line)); });
    }

    // Dereferences brewPath, so callers must have checked it first, as perform does.
    BrewRunner brew() const { return runner_.kit().brew(*runner_.brewPath); }

    // A file in the home folder that a program the step runs changes, journaled under the step.
    ProgramChangeRecord watch(const std::string& file, std::string kind = {}) const {
        // `file` is joined straight onto the home folder, so it must start with "/" (e.g.
        // "/.gitconfig"). The record is filed under step_, so step_ must already be set.
        return ProgramChangeRecord(runner_.journal, runner_.fs, runner_.fs->homeDirectory() + file,
                                   step_, std::move(kind));
    }

    std::optional<int32_t> installCask(const std::string& token, const std::string& prompt) {
        return passOn(brew().installTemurin(token, prompt));
    }

    std::optional<int32_t> installFormula(const std::string& formula) {
        return passOn(brew().install(formula, false));
    }

    // A new configurator each time, over the runner's file system, which within a step is the
    // journaling one.
    ShellConfigurator shellFiles() const {
        return ShellConfigurator{runner_.fs, runner_.marker, runner_.startupFiles};
    }

    // Streams `gh auth login` and opens the browser for the device page. Whether sign-in worked is
    // then decided by a separate `gh auth status` check.
    void githubSignIn() {
        say("Starting GitHub sign-in…");
        std::optional<std::string> code;
        bool opened = false;
        // The login command's own code does not decide the result: `gh auth status` does.
        const ProgramEnd login = followProgram(
            *runner_.process,
            loginShellLaunch("gh auth login --web --git-protocol https --hostname " +
                             text::shellWord(runner_.addresses.githubHost) + " --skip-ssh-key"),
            stop_, [&](const std::string& line) {
                say(line);
                // The lowercased copy is only for finding "code" in any case; the line itself is
                // passed on as printed.
                std::string lower = line;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Only the first code is kept. For example, "First copy your one-time code:
                // ABCD-1234" gives ABCD-1234.
                if (!code && text::contains(lower, "code"))
                    code = ClaudeRemediationRunner::findDeviceCode(line);
                // The browser opens at most once, carrying whatever code was seen by then. A code
                // printed only after the address line is not passed along.
                if (!opened) {
                    if (auto address = runner_.findDeviceAddress(line)) {
                        out_.yield(StepEvent::openBrowser(*address, code));
                        opened = true;
                    }
                }
            });
        if (login.launchError)
            say("Failed to start: " + *login.launchError);
        // After a stop, neither the status check nor git setup runs.
        if (stop_.stop_requested())
            return cancelled();
        // Run quietly; exit 0 means a working sign-in, whatever the login command returned.
        if (loginShell("gh auth status >/dev/null 2>&1", true) == 0) {
            // `gh auth setup-git` edits ~/.gitconfig, so the edit is watched and filed under this
            // step. finish() returns a message for changes it couldn't record.
            ProgramChangeRecord gitConfig = watch("/.gitconfig", "git-config");
            (void)loginShell("gh auth setup-git");
            if (auto unrecorded = gitConfig.finish())
                say(*unrecorded);
            say("Signed in to GitHub. Git is ready — pushes won't ask for a password.");
            return finish(0);
        }
        say("GitHub sign-in not completed. You can finish anytime by running `gh auth login` in "
            "your terminal.");
        // Code 1 tells the caller sign-in didn't happen, even if login exited 0.
        finish(1);
    }

    void perform(const ClaudeRemediation& remediation, const std::string& prompt) {
        // Set first, because watch() and the journal records name the step by this id.
        step_ = remediation.id();
        const Kind kind = remediation.kind();
        // Any case with a Homebrew package goes through brew, whatever its kind; only cases
        // without one reach the switch.
        if (const auto package = remediation.homebrewPackage()) {
            if (!runner_.brewPath) {
                say(kNoHomebrew);
                return finish(-1);
            }
            const auto code = package->cask ? installCask(package->token, prompt)
                                            : installFormula(package->token);
            // Nothing is recorded when the install was cancelled.
            if (!code)
                return cancelled();
            if (*code == 0) {
                // Recorded only on success, under the user-facing name and a command that
                // reproduces the install.
                runner_.kit().recordInstall(
                    remediation.id(), installedName(remediation),
                    BrewRunner::installCommand(package->token, package->cask));
                // These follow-up shell-file edits only report messages; their outcome doesn't
                // change the step's code.
                if (kind == Kind::installClaudeCLI)
                    say(shellFiles().enableClaudeAutoUpdate().message);
                if (kind == Kind::installTemurin)
                    say(shellFiles().setJavaHome().message);
                if (kind == Kind::installMise) {
                    for (auto& message : shellFiles().configureMise())
                        say(std::move(message));
                }
            }
            return finish(*code);
        }
        switch (kind) {
            case Kind::installHomebrew: {
                // Homebrew's own installer doesn't need brewPath, so this case is checked before
                // any brew use.
                const auto code = passOn(runner_.kit().homebrewInstaller().install());
                if (!code)
                    return cancelled();
                if (*code == 0)
                    runner_.kit().recordInstall(remediation.id(), "Homebrew",
                                                "/bin/bash -c \"$(curl -fsSL " +
                                                    runner_.addresses.homebrewInstallScript +
                                                    ")\"");
                return finish(*code);
            }
            case Kind::installUv: {
                say("Installing uv (Astral's installer)…");
                // `-LsSf` follows redirects, stays quiet except for errors, and fails on HTTP
                // errors.
                const int32_t code = runInstallScript(runner_.addresses.uvInstallScript, {"-LsSf"},
                                                      "--no-modify-path");
                // When the uv install fails, neither the PATH edit nor the Python install runs.
                if (code != 0)
                    return finish(code);
                // The installer was told not to touch PATH, so the configurator adds uv's folder
                // to the startup files itself.
                for (auto& message : shellFiles().configureUvPath())
                    say(std::move(message));
                runner_.kit().recordInstall(remediation.id(), "uv",
                                            "sh install.sh --no-modify-path (install.sh from " +
                                                runner_.addresses.uvInstallScript + ")");
                say("Installing the latest Python with uv…");
                // The Python install's code is the step's result. uv stays recorded even when
                // Python fails.
                const int32_t python = loginShell("uv python install --default");
                if (python == 0)
                    runner_.kit().recordInstall(remediation.id(), "Python",
                                                "uv python install --default");
                return finish(python);
            }
            case Kind::installNodeViaMise:
            case Kind::installRubyViaMise:
            case Kind::installRustViaMise: {
                // Node gets the LTS line, Ruby the latest release, and Rust mise's default.
                const std::string tool = kind == Kind::installNodeViaMise   ? "node@lts"
                                         : kind == Kind::installRubyViaMise ? "ruby@latest"
                                                                            : "rust";
                say("Running mise use -g " + tool + "…");
                // By the path it was found at: its own installer's ~/.local/bin is often not on
                // the login shell's PATH.
                const auto found = miseInKnownPlace(*runner_.fs, runner_.root);
                // A found path is shell-escaped; otherwise plain `mise` is left for the shell's
                // PATH to find.
                const std::string mise = found ? text::shellWord(*found) : "mise";
                // For Ruby the setting is applied first, and `use` runs only if it succeeded.
                const std::string command =
                    kind == Kind::installRubyViaMise
                        ? mise + " settings ruby.compile=false && " + mise + " use -g " + tool
                        : mise + " use -g " + tool;
                const int32_t code = loginShell(command);
                if (code == 0)
                    runner_.kit().recordInstall(remediation.id(), installedName(remediation),
                                                command);
                return finish(code);
            }
            case Kind::installRustup: {
                say("Installing rustup and the stable Rust toolchain…");
                // The curl options allow only HTTPS at TLS 1.2 or later, and fail on HTTP errors.
                const int32_t code = runInstallScript(runner_.addresses.rustupInstallScript,
                                                      {"--proto", "=https", "--tlsv1.2", "-sSf"},
                                                      "-y --no-modify-path");
                if (code == 0) {
                    runner_.kit().recordInstall(remediation.id(), "rustup",
                                                "sh install.sh -y --no-modify-path (install.sh "
                                                "from " +
                                                    runner_.addresses.rustupInstallScript + ")");
                    // Cargo's folder goes on PATH here because the installer ran with
                    // --no-modify-path; this happens only after a successful install.
                    for (auto& message : shellFiles().configureCargoPath())
                        say(std::move(message));
                }
                return finish(code);
            }
            case Kind::configureGit: {
                const auto& identity =
                    std::get<ClaudeRemediation::ConfigureGit>(remediation.payload());
                say("Saving your Git name and email…");
                // Watches ~/.gitconfig across the git commands so their edits are journaled under
                // this step.
                ProgramChangeRecord record = watch("/.gitconfig", "git-config");
                // The name and email are single-quoted for the shell. The four settings are
                // chained with &&, so the first failure skips the rest and sets the code.
                const int32_t code = loginShell(
                    "git config --global user.name " + text::shellQuoted(identity.name) +
                    " && git config --global user.email " + text::shellQuoted(identity.email) +
                    " && git config --global init.defaultBranch main && git config --global "
                    "push.autoSetupRemote true");
                if (code == 0)
                    say("Saved to ~/.gitconfig.");
                // The record is closed whether or not the commands succeeded, since a partial run
                // may still have changed the file.
                if (auto unrecorded = record.finish())
                    say(*unrecorded);
                return finish(code);
            }
            case Kind::githubAuth:
                return githubSignIn();
            case Kind::installSkill:
                return installSkill(std::get<ClaudeSkill>(remediation.payload()));
            case Kind::addMCPServer: {
                const auto& request =
                    std::get<ClaudeRemediation::AddMCPServer>(remediation.payload());
                return addMCPServer(request.server, request.apiKey.value_or(""));
            }
            // A kind handled by neither the Homebrew branch nor these cases ends with code 1.
            default:
                break;
        }
        say("“" + remediation.title() + "” can't run here.");
        finish(1);
    }

    void installSkill(const ClaudeSkill& skill) {
        // The installer starts with the programs it found itself; the loop below adds ones the
        // login shell can reach.
        SkillFolderInstaller installer = SkillFolderInstaller::on(runner_.fs, runner_.root);
        // Installed some other way (npm, say): the login shell finds it.
        for (const char* program : {"claude", "codex"}) {
            // Only programs not already known are probed, since each probe may run a shell.
            if (!installer.programs.contains(program) && runner_.isToolAvailable(program, stop_))
                installer.programs.insert(program);
        }
        const auto report = [&](const EditReport& outcome) {
            for (const auto& message : outcome.messages)
                say(message);
        };
        if (const auto* bundle = std::get_if<ClaudeSkill::Bundle>(&skill.source)) {
            // The empty fallback only lets the path be built; the missing-folder case is caught by
            // the next check.
            const std::string folder =
                runner_.resourcesFolder.value_or("") + "/skills/" + bundle->name;
            if (!runner_.resourcesFolder || !runner_.fs->isDirectory(folder)) {
                say("Couldn't find the bundled " + skill.slug +
                    " skill in the app — this build may be missing its skill resources.");
                return finish(1);
            }
            const auto outcome = installer.install(folder, skill.slug);
            report(outcome);
            return finish(outcome.success ? 0 : 1);
        }
        const auto& fetch = std::get<ClaudeSkill::Fetch>(skill.source);
        // The UUID keeps each checkout separate, so a repeated or parallel fetch of the same skill
        // can't collide.
        const std::string checkout =
            runner_.temporaryFolder + "/kelvano-skill-" + skill.slug + "-" + text::randomUUID();
        say("Fetching the " + skill.displayName + " skill from " + fetch.repo + "…");
        // A blobless clone without checkout, then a checkout of the pinned commit, downloads file
        // contents only for that commit.
        const int32_t code =
            loginShell("git clone --filter=blob:none --no-checkout " +
                       text::shellQuoted(runner_.addresses.githubWeb + fetch.repo) + " " +
                       text::shellQuoted(checkout) + " && git -C " + text::shellQuoted(checkout) +
                       " checkout " + text::shellQuoted(fetch.pin));
        // A failed clone may leave a partial folder, so it is removed before finishing.
        if (code != 0) {
            say("Couldn't fetch " + skill.slug + " from " + fetch.repo + ".");
            (void)runner_.fs->removeItem(checkout);
            return finish(1);
        }
        // An empty subpath means the skill is the whole repository.
        const auto outcome = installer.install(
            fetch.subpath.empty() ? checkout : checkout + "/" + fetch.subpath, skill.slug);
        report(outcome);
        (void)runner_.fs->removeItem(checkout);
        finish(outcome.success ? 0 : 1);
    }

    // Registers the server with Claude Code and Codex where present, and points Claude Desktop
    // users to its own settings. The step fails when either registration that was attempted fails.
    void addMCPServer(const MCPServer& server, const std::string& apiKey) {
        std::string endpoint = server.url;
        const auto* optionalKey = std::get_if<MCPServer::KeylessOptionalKey>(&server.connection);
        // A key with a URL template replaces "{key}" with the percent-encoded key. Otherwise the
        // plain url is used, with or without a key.
        if (optionalKey && optionalKey->keyURLTemplate && !apiKey.empty())
            endpoint = text::replacingAll(*optionalKey->keyURLTemplate, "{key}",
                                          text::percentEncoded(apiKey));
        const MCPConfigWriter writer{runner_.fs, runner_.root};
        // Claude Desktop counts as present when its folder exists; it is only told about, never
        // written to.
        const bool desktopPresent = runner_.fs->exists(writer.claudeDesktopFolder());
        const bool cliAvailable = runner_.isToolAvailable("claude", stop_);
        bool failed = false;
        if (cliAvailable) {
            say("Adding " + server.displayName + " to Claude Code…");
            ProgramChangeRecord claudeSettings = watch("/.claude.json");
            // The key is part of the endpoint: it reaches the shell in its environment, so that
            // only `claude` itself has it among its arguments; `claude` may print it back, and
            // the transcript never shows it.
            failed = loginShell(MCPConfigWriter::claudeAddCommandFromVariable(server.slug,
                                                                              kEndpointVariable),
                                false, apiKey, {{kEndpointVariable, endpoint}}) != 0;
            if (auto unrecorded = claudeSettings.finish())
                say(*unrecorded);
        } else if (runner_.fs->exists(runner_.fs->homeDirectory() + "/.claude")) {
            say("Claude Code CLI isn't on your PATH — skipping it for " + server.displayName + ".");
        }
        // Codex is always offered the server; `handled` says whether the writer found Codex to
        // configure.
        const auto codex = writer.addToCodex(server.slug, endpoint);
        for (const auto& message : codex.messages)
            say(masked(message, apiKey));
        // Only a Codex write that was attempted can fail the step.
        if (codex.handled)
            failed = failed || !codex.ok;

        // Finding no agent at all is not a failure: the step completes with 0.
        if (!codex.handled && !desktopPresent && !cliAvailable) {
            say("No AI agent is set up yet — nothing to configure " + server.displayName + " for.");
            return finish(0);
        }
        if (desktopPresent) {
            say("For Claude Desktop’s Chat, add " + server.displayName +
                " under Settings → Connectors — the Code tab already has it.");
            // When Desktop is the only agent, the step ends after the note, without the sign-in
            // hint.
            if (!codex.handled && !cliAvailable)
                return finish(failed ? 1 : 0);
        }
        // The sign-in hint appears only for OAuth servers and only when nothing failed.
        if (std::holds_alternative<MCPServer::OAuth>(server.connection) && !failed)
            say("Sign in to " + server.displayName +
                " inside Claude or Codex, then restart it to finish.");
        finish(failed ? 1 : 0);
    }

private:
    const ClaudeRemediationRunner& runner_;
    Out out_;
    std::stop_token stop_;
    std::string step_;  // the id of the step being run
};

}  // namespace

// Brew is located once here; `step` locates it again at run time.
ClaudeRemediationRunner ClaudeRemediationRunner::forMac(const AppServices& services,
                                                        ShellMarker marker, std::string productName,
                                                        const std::string& cacheDirName) {
    const MacInstallKit kit =
        MacInstallKit::forMac(services, std::move(marker), std::move(productName), cacheDirName);
    return ClaudeRemediationRunner{.brewPath = HomebrewLocator{*services.fs, services.root}.brew(),
                                   .process = kit.process,
                                   .fs = kit.fs,
                                   .http = kit.http,
                                   .root = kit.root,
                                   .marker = kit.marker,
                                   .productName = kit.productName,
                                   .cacheFolder = kit.cacheFolder,
                                   .temporaryFolder = kit.temporaryFolder,
                                   .addresses = kit.addresses,
                                   .resourcesFolder = locateAppResources(),
                                   .journal = kit.journal,
                                   .startupFiles = kit.startupFiles};
}

// A Homebrew location is checked on disk first. Otherwise `command -v` runs in the login shell
// within the probe time limit; no result or a non-zero exit means unavailable.
bool ClaudeRemediationRunner::isToolAvailable(const std::string& name, std::stop_token stop) const {
    if (HomebrewLocator{*fs, root}.program(name))
        return true;
    const auto found = runProbe(ShellRunner{process, stop}, "command -v " + text::shellWord(name),
                                kProbeTimeLimit);
    return found && found->exitCode == 0;
}

// Matches uppercase letters and digits in two groups of four: "ABCD-1234" matches, "XABCD-1234"
// and "abcd-1234" don't.
std::optional<std::string> ClaudeRemediationRunner::findDeviceCode(const std::string& line) {
    // A word of its own, as the report's masking takes it: not the middle of a longer name.
    static const RE2 pattern(R"(\b([A-Z0-9]{4}-[A-Z0-9]{4})\b)");
    std::string code;
    if (RE2::PartialMatch(line, pattern, &code))
        return code;
    return std::nullopt;
}

std::optional<std::string> ClaudeRemediationRunner::findDeviceAddress(
    const std::string& line) const {
    const RE2 pattern("(https://" + RE2::QuoteMeta(addresses.githubHost) + "/login/device)");
    std::string address;
    if (RE2::PartialMatch(line, pattern, &address))
        return address;
    return std::nullopt;
}

Step ClaudeRemediationRunner::step(const ClaudeRemediation& remediation,
                                   const std::string& prompt) const {
    std::vector<std::string> commands;
    // Only Homebrew cases list a command for preview; the others show none.
    if (const auto package = remediation.homebrewPackage())
        commands.push_back(BrewRunner::installCommand(package->token, package->cask));
    return {.id = remediation.id(),
            .title = remediation.title(),
            .commands = std::move(commands),
            .run = [self = *this, remediation, prompt](std::stop_token stop) {
                ClaudeRemediationRunner runner = self;
                runner.brewPath = HomebrewLocator{*runner.fs, runner.root}.brew();
                return runner.run(remediation, prompt, std::move(stop));
            }};
}

Stream<StepEvent> ClaudeRemediationRunner::run(const ClaudeRemediation& remediation,
                                               const std::string& prompt,
                                               std::stop_token stop) const {
    // journalingStep makes the wrapped copy skip this branch, so the journaling file system is set
    // up only once.
    if (journal && !journalingStep) {
        // The step's changes to the user's files are journaled under its id.
        ClaudeRemediationRunner step = *this;
        // A project folder the user chose outside the home folder is the step's to change too.
        std::vector<std::string> chosen;
        // Only a createProject with a folder the user chose adds an extra folder the step may
        // change.
        if (remediation.kind() == ClaudeRemediation::Kind::createProject)
            if (const auto& folder =
                    std::get<ClaudeRemediation::CreateProject>(remediation.payload())
                        .destinationPath)
                chosen.push_back(*folder);
        step.fs = JournalingFileSystem::forStep(fs, journal, remediation.id(), std::move(chosen));
        step.journalingStep = true;
        // The journaling file system is passed along so that changes it could not record are
        // reported with the step's stream.
        return withUnrecordedChanges(step.run(remediation, prompt, std::move(stop)), step.fs);
    }
    // Turns an edit's result into a finished stream: each message as output, then completion with
    // 0 on success or 1 otherwise.
    const auto report = [](const EditReport& edit) {
        std::vector<StepEvent> events;
        for (const auto& message : edit.messages)
            events.push_back(StepEvent::output(message));
        events.push_back(StepEvent::completed(edit.success ? 0 : 1));
        return Stream<StepEvent>::of(std::move(events));
    };
    // The file edits are quick and done before `run` returns.
    const ShellConfigurator shellFiles{fs, marker, startupFiles};
    switch (remediation.kind()) {
        case Kind::repairPath: {
            const auto edit = shellFiles.repairPath(
                std::get<ClaudeRemediation::RepairPath>(remediation.payload()).directory);
            return report({{edit.message}, edit.success});
        }
        case Kind::configureShell:
            return report(shellFiles.configure());
        case Kind::documentEnvironment:
            return report(AgentEnvDoc{fs, root, startupFiles}.write());
        case Kind::createProject: {
            const auto& request = std::get<ClaudeRemediation::CreateProject>(remediation.payload());
            const std::string name = templateFolderName(request.projectTemplate);
            // The empty fallback only lets the path be built; a missing resources folder is caught
            // by the next check.
            const std::string templateFolder =
                resourcesFolder.value_or("") + "/example-projects/" + name;
            if (!resourcesFolder || !fs->isDirectory(templateFolder)) {
                return report(
                    {{"Couldn't find the bundled " + name +
                      " template in the app — this build may be missing its project resources."},
                     false});
            }
            // With no chosen folder it copies to ~/Documents/<template folder>; the last argument
            // is true only when the user chose the destination.
            return report(TemplateTreeCopier{fs, journal}.copy(
                templateFolder,
                request.destinationPath.value_or(fs->homeDirectory() + "/Documents/" + name),
                request.destinationPath.has_value()));
        }
        default:
            break;
    }
    // The rest run on a thread of their own; stopping the stream stops the running program and
    // starts nothing after it.
    return produce<StepEvent>(
        [self = *this, remediation, prompt](const Out& out, std::stop_token stop) {
            Run(self, out, std::move(stop)).perform(remediation, prompt);
        },
        std::move(stop));
}

}  // namespace kelvano
