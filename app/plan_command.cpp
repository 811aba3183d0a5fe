/*
 * Compares a plan with what a check of the Mac finds and, when applying, runs the steps that make
 * the Mac match. Items come from javaItem and javaHomeItem for the Java product, or from
 * ClaudeItems for each wanted setup domain. Each item carries a found state, a reason and its
 * steps. runPlan walks the items in order and runs each differing one as a batch through
 * printBatch. Along the way it records the first item whose failure stops later ones, any Ctrl-C,
 * the journal record ids of each item and its timing. It then checks the Mac again to confirm that
 * changed items now match. The report is text or one JSON line per item plus a summary. Transcript
 * and error text pass through a MaskingBuffer so the plan's keys never appear in the output.
 */
#include "app/plan_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <streambuf>

#include "app/check_command.h"
#include "app/interruption.h"
#include "app/java_apply_command.h"
#include "host/diagnostic_log.h"
#include "host/text.h"
#include "java/java_fix_runner.h"
#include "java/java_remediation.h"
#include "journal/change_journal.h"
#include "setup/claude_remediation_runner.h"
#include "setup/mcp_config_writer.h"
#include "setup/setup_stages.h"
#include "setup/skill_folder_installer.h"

namespace kelvano {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Text written through it has every key the plan brought masked, a line (or a progress redraw)
// at a time, before it reaches `target`.
class MaskingBuffer final : public std::streambuf {
public:
    // No put area is ever set, so every character reaches overflow. Text is held in pending_ until
    // a line or a carriage-return redraw is complete, so a key is masked whole rather than
    // half-written.
    MaskingBuffer(std::ostream& target, std::vector<std::string> secrets)
        : target_(target), secrets_(std::move(secrets)) {}
    // Writes out any partial last line left in pending_ when the buffer goes away.
    ~MaskingBuffer() override { sync(); }

    std::string masked(std::string text) const {
        // Each key is replaced in turn across the whole text. Example: with key "abc",
        // "token=abc\n" becomes "token=••••\n".
        for (const auto& secret : secrets_) {
            if (!secret.empty())
                text = text::replacingAll(std::move(text), secret, "••••");
        }
        return text;
    }

protected:
    int_type overflow(int_type c) override {
        // EOF is answered with a non-EOF value, which the stream reads as success, and nothing is
        // added.
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        // Splitting on '\r' as well as '\n' lets progress lines that redraw in place show up
        // without waiting for a newline.
        if (c == '\n' || c == '\r')
            emit();
        return c;
    }
    // Called by std::flush on the wrapping ostream. It pushes out the pending partial line and
    // flushes the target so masked text appears at once. It always reports success.
    int sync() override {
        emit();
        target_.flush();
        return 0;
    }

private:
    void emit() {
        target_ << masked(std::move(pending_));
        pending_.clear();
    }

    std::ostream& target_;
    std::vector<std::string> secrets_;
    std::string pending_;
};

// The outcome of an item after the run. wouldChange is used only in check or dry-run mode.
enum class Status { unchanged, changed, failed, skipped, wouldChange };

// These strings are the JSON "status" values and the keys of the summary's counts object.
const char* toString(Status status) {
    switch (status) {
        case Status::unchanged:
            return "unchanged";
        case Status::changed:
            return "changed";
        case Status::failed:
            return "failed";
        case Status::skipped:
            return "skipped";
        case Status::wouldChange:
            break;
    }
    return "wouldChange";
}

// One thing the plan asks for, as the Mac stands.
struct Item {
    std::string id;
    std::string title;
    std::string domain;  // the catalogue's domain it belongs to
    // State is what the look found; status is what the run did with it.
    enum class State { matches, differs, cannot, leftAlone };
    State state = State::differs;
    std::string reason;       // what was found
    std::vector<Step> steps;  // what makes it match
    // Run to the end: what happened.
    Status status = Status::unchanged;
    // Step titles after a real run. In check or dry-run mode, the commands or titles that would
    // run.
    std::vector<std::string> changes;
    std::vector<int> journalIDs;
    // Set only when a batch failed or was cancelled.
    std::optional<int> exitCode;
    double seconds = 0;
};

// An unknown domain counts as not moving on, so its failure stops the rest of the run.
bool domainMovesOn(const std::string& domain) {
    const SetupDomain* found = setupDomain(domain);
    return found && found->movesOnAfterFailure;
}

// Example with home "/Users/a": "~" gives "/Users/a", "~/code" gives "/Users/a/code" (substr(1)
// keeps the slash), and "~bob" or an absolute path is returned unchanged.
std::string expandedFolder(const std::string& folder, const std::string& home) {
    if (folder == "~")
        return home;
    if (folder.starts_with("~/"))
        return home + folder.substr(1);
    return folder;
}

// What a domain's diagnosis says of the Mac, as a sentence. Where the headline offers the change
// rather than saying what is missing, what is missing is said.
std::string stateOf(std::string_view domain, const SetupDiagnosis& diagnosis) {
    // Only fixable diagnoses of these four domains get a fixed sentence. Everything else uses the
    // headline, with a period added unless it already ends in '.', '?' or '!'. Example: "Homebrew
    // missing" becomes "Homebrew missing.", and an empty headline becomes ".".
    if (diagnosis.classification == SetupDiagnosisClassification::fixable) {
        if (domain == "warp")
            return "Warp isn't installed.";
        if (domain == "codex")
            return "Codex isn't installed.";
        if (domain == "shell-config")
            return "The zsh start-up files don't set up PATH, mise and ~/.env yet.";
        if (domain == "agent-docs")
            return "The agents' instructions don't describe this Mac yet.";
    }
    const std::string& headline = diagnosis.headline;
    const bool ended = !headline.empty() &&
                       std::string_view(".?!").find(headline.back()) != std::string_view::npos;
    return ended ? headline : headline + ".";
}

// --- What the plan asks of the Claude product, against what the look found.

class ClaudeItems {
public:
    // Holds references only, so the plan, keys, services and runner must outlive it. runPlan
    // builds a temporary one for each look.
    ClaudeItems(const Plan& plan, const std::map<std::string, std::string>& keys,
                const AppServices& services, const ClaudeRemediationRunner& runner)
        : plan_(plan), keys_(keys), services_(services), runner_(runner) {}

    // Domains are visited in catalogue order, so items follow the catalogue and not the plan. Only
    // the plan's wanted domains produce items.
    std::vector<Item> build(const CheckResult& look) const {
        std::vector<Item> items;
        for (const auto& domain : setupDomains()) {
            if (!plan_.wants(domain.id))
                continue;
            const std::string id = domain.id;
            if (id == "skills")
                addSkills(look, items);
            else if (id == "mcp")
                addMCP(look, items);
            else if (id == "languages")
                addLanguages(items);
            else if (id == "git")
                items.push_back(git(look));
            else if (id == "editor")
                items.push_back(editor(look));
            else if (id == "project")
                items.push_back(project());
            else
                items.push_back(fromDomain(domain, look));
            // Git's name and email need Git (Apple's Command Line Tools, or Homebrew, which brings
            // them), not Homebrew itself.
            if (id == "git" && !look.profile.xcodeCommandLineToolsPath &&
                !look.profile.homebrewPrefix && !plan_.wants("homebrew")) {
                Item& item = items.back();
                if (item.state == Item::State::differs) {
                    item.state = Item::State::cannot;
                    item.reason +=
                        " It needs Git, which comes with Apple's Command Line Tools, and they "
                        "aren't installed: add \"homebrew\" to ready (which installs them).";
                }
            } else if (id != "git" && domain.needsHomebrew && !look.profile.homebrewPrefix &&
                       !plan_.wants("homebrew")) {
                // Skills, MCP and languages can add several items for one domain, so every
                // differing item of that domain is marked, not just the last one.
                for (auto& item : items) {
                    if (item.domain == id && item.state == Item::State::differs) {
                        item.state = Item::State::cannot;
                        item.reason +=
                            " It needs Homebrew, which isn't installed: add "
                            "\"homebrew\" to ready.";
                    }
                }
            }
        }
        return items;
    }

private:
    Step step(const ClaudeRemediation& remediation) const {
        return runner_.step(remediation, "Set up Claude Code");
    }

    Item fromDomain(const SetupDomain& domain, const CheckResult& look) const {
        // A domain without a name falls back to its step name for the title.
        Item item{.id = domain.id,
                  .title = domain.name ? domain.name : domain.stepName,
                  .domain = domain.id};
        const SetupStage* stage = look.workflow.stage(domain.id);
        // A domain the check's workflow has no stage for is left alone rather than counted as a
        // difference.
        if (!stage) {
            item.state = Item::State::leftAlone;
            item.reason = item.title + " is offered only on Macs with Apple silicon.";
            return item;
        }
        const SetupDiagnosis& diagnosis = stage->diagnosis();
        item.reason = stateOf(domain.id, diagnosis);
        switch (diagnosis.classification) {
            case SetupDiagnosisClassification::ready:
                item.state = Item::State::matches;
                break;
            case SetupDiagnosisClassification::fixable:
                item.state = Item::State::differs;
                for (const auto& remediation :
                     remediationsForDomain(domain.id, look.profile, look.probes))
                    item.steps.push_back(step(remediation));
                break;
            case SetupDiagnosisClassification::blocked:
            case SetupDiagnosisClassification::unknown:
                // A blocked or unknown diagnosis can't be fixed here, so its detail is appended to
                // the reason for the user.
                item.state = Item::State::cannot;
                item.reason += " " + diagnosis.detail;
                break;
        }
        return item;
    }

    // Skills and MCP servers go to the agents on the Mac: there must be one, or one this plan
    // installs before them.
    bool agentComing(const CheckResult& look) const {
        for (const char* domain : {"claude-cli", "codex"}) {
            const SetupStage* stage = look.workflow.stage(domain);
            if (plan_.wants(domain) && stage &&
                stage->diagnosis().classification == SetupDiagnosisClassification::fixable)
                return true;
        }
        return false;
    }

    void addSkills(const CheckResult& look, std::vector<Item>& items) const {
        SkillFolderInstaller installer = SkillFolderInstaller::on(services_.fs, services_.root);
        // The agent programs the probes found are added to the installer, so agentsHere covers
        // both sources.
        for (const auto& program : agentProgramsFound(look.probes))
            installer.programs.insert(program);
        const auto agents = installer.agentsHere();
        for (const auto& skill : ClaudeSkill::catalog()) {
            // Catalogue skills the plan doesn't list are skipped. A slug in the plan that isn't in
            // the catalogue produces no item.
            if (std::find(plan_.skills.begin(), plan_.skills.end(), skill.slug) ==
                plan_.skills.end())
                continue;
            Item item{.id = "skill:" + skill.slug,
                      .title = "Skill " + skill.displayName,
                      .domain = "skills"};
            if (installer.isInstalled(skill.slug)) {
                item.state = Item::State::matches;
                std::string named = agents.empty() ? std::string() : agents.back();
                // Builds the agent list in English. Example: agents {"Claude Code", "Codex"} give
                // "Installed for Claude Code and Codex."; three agents give "A, B and C".
                if (agents.size() > 1)
                    named = text::join({agents.begin(), agents.end() - 1}, ", ") + " and " + named;
                item.reason = "Installed for " + named + ".";
            } else if (agents.empty() && !agentComing(look)) {
                item.state = Item::State::cannot;
                item.reason =
                    "Skills need an AI agent, and none that takes them is installed (Claude Code "
                    "or Codex): add \"claude-cli\" or \"codex\" to ready.";
            } else {
                item.reason = "Not installed.";
                item.steps.push_back(step(ClaudeRemediation::installSkill(skill)));
            }
            items.push_back(std::move(item));
        }
    }

    void addMCP(const CheckResult& look, std::vector<Item>& items) const {
        const MCPConfigWriter writer{services_.fs, services_.root};
        // An agent counts as present if the probes found one or the skill installer sees one.
        const bool agentHere =
            !agentProgramsFound(look.probes).empty() ||
            !SkillFolderInstaller::on(services_.fs, services_.root).agentsHere().empty();
        for (const auto& server : MCPServer::catalog()) {
            const auto wanted = std::find_if(plan_.mcp.begin(), plan_.mcp.end(),
                                             [&](const auto& m) { return m.slug == server.slug; });
            if (wanted == plan_.mcp.end())
                continue;
            Item item{.id = "mcp:" + server.slug,
                      .title = "MCP server " + server.displayName,
                      .domain = "mcp"};
            if (writer.isAlreadyAdded(server.slug)) {
                item.state = Item::State::matches;
                item.reason = "Added to every agent's configuration.";
            } else if (!agentHere && !agentComing(look)) {
                item.state = Item::State::cannot;
                item.reason =
                    "MCP servers need an AI agent, and none that takes them is installed (Claude "
                    "Code or Codex): add \"claude-cli\" or \"codex\" to ready.";
            } else {
                item.reason = "Not added yet.";
                // The server's key is looked up by slug in the plan's keys. Without one, the step
                // is built with no key.
                const auto key = keys_.find(server.slug);
                item.steps.push_back(step(ClaudeRemediation::addMCPServer(
                    server,
                    key == keys_.end() ? std::nullopt : std::optional<std::string>(key->second))));
            }
            items.push_back(std::move(item));
        }
    }

    void addLanguages(std::vector<Item>& items) const {
        const LanguageDetector detector{services_.fs, services_.root};
        std::vector<Item> languages;
        std::set<KelvanoLanguage> missing;
        // Languages the plan lists are visited in kAllLanguages order. Those installed by our
        // manager match, and those run by another manager are left alone. System-only and missing
        // ones stay differing and go into missing.
        for (const auto language : kAllLanguages) {
            if (std::find(plan_.languages.begin(), plan_.languages.end(), language) ==
                plan_.languages.end())
                continue;
            Item item{.id = std::string("language:") + rawValue(language),
                      .title = displayName(language),
                      .domain = "languages"};
            const LanguageDetection detection = detector.detect(language);
            switch (detection.kind) {
                case LanguageDetection::Kind::ours:
                    item.state = Item::State::matches;
                    item.reason = "Installed with " + detection.manager + ".";
                    break;
                case LanguageDetection::Kind::otherManager:
                    item.state = Item::State::leftAlone;
                    item.reason = "Managed by " + detection.manager +
                                  "; installing ours may conflict, so it is left as it is.";
                    break;
                case LanguageDetection::Kind::systemInstall:
                case LanguageDetection::Kind::notFound:
                    item.reason = detection.kind == LanguageDetection::Kind::systemInstall
                                      ? "Only a system install was found."
                                      : "Not installed.";
                    missing.insert(language);
                    break;
            }
            languages.push_back(std::move(item));
        }
        // The installs the language choice makes for what is missing, each with the language it
        // is for; a shared manager (mise) goes with the first language installed through it.
        using Kind = ClaudeRemediation::Kind;
        // forLanguages sees only the missing set. Each remediation it returns is then attached to
        // one language item below.
        const auto remediations = ClaudeRemediation::forLanguages(missing);
        // Maps an install to the language it serves. Any other kind, including installMise, gets
        // no owner here.
        const auto ownerOf = [](const ClaudeRemediation& remediation) {
            std::optional<KelvanoLanguage> owner;
            switch (remediation.kind()) {
                case Kind::installUv:
                    owner = KelvanoLanguage::python;
                    break;
                case Kind::installNodeViaMise:
                    owner = KelvanoLanguage::node;
                    break;
                case Kind::installRubyViaMise:
                    owner = KelvanoLanguage::ruby;
                    break;
                case Kind::installTemurin:
                    owner = KelvanoLanguage::java;
                    break;
                case Kind::installRustup:
                case Kind::installRustViaMise:
                    owner = KelvanoLanguage::rust;
                    break;
                default:
                    break;
            }
            return owner;
        };
        for (auto at = remediations.begin(); at != remediations.end(); ++at) {
            const ClaudeRemediation& remediation = *at;
            std::optional<KelvanoLanguage> owner = ownerOf(remediation);
            // mise goes with the first language installed through it.
            if (remediation.kind() == Kind::installMise) {
                const auto through = std::find_if(at + 1, remediations.end(), [](const auto& r) {
                    return r.kind() == Kind::installNodeViaMise ||
                           r.kind() == Kind::installRubyViaMise ||
                           r.kind() == Kind::installRustViaMise;
                });
                if (through != remediations.end())
                    owner = ownerOf(*through);
            }
            for (auto& item : languages) {
                // substr(9) strips the 9-character "language:" prefix that was put on the id
                // above.
                const auto language = languageFromRawValue(item.id.substr(9));
                // The step goes to the first missing language the owner matches, or to the first
                // missing language when there is no owner. If the owner has no missing item, the
                // remediation is attached to no item.
                if (missing.count(*language) && (!owner || owner == language)) {
                    item.steps.push_back(step(remediation));
                    break;
                }
            }
        }
        for (auto& item : languages)
            items.push_back(std::move(item));
    }

    Item git(const CheckResult& look) const {
        // Assumes the plan has a git section whenever it wants the git domain.
        const Plan::Git& wanted = *plan_.git;
        Item item{.id = "git", .title = "Git name and email", .domain = "git"};
        const std::string planned = wanted.name + " <" + wanted.email + ">";
        // The item matches only if both name and email are equal to the plan's. When no name is
        // set, the reason says Git has none; a missing email is shown as empty brackets.
        if (look.probes.gitUserName == wanted.name && look.probes.gitUserEmail == wanted.email) {
            item.state = Item::State::matches;
            item.reason = "Git's name and email are " + planned + ".";
            return item;
        }
        item.reason = look.probes.gitUserName
                          ? "Git's name and email are " + *look.probes.gitUserName + " <" +
                                look.probes.gitUserEmail.value_or("") + ">, not " + planned + "."
                          : "Git has no name and email yet.";
        item.steps.push_back(step(ClaudeRemediation::configureGit(wanted.name, wanted.email)));
        return item;
    }

    Item editor(const CheckResult& look) const {
        const auto& tools = look.profile.aiTooling;
        // With no editor in the plan, chosen is "". Then either Zed or VS Code counts as a match,
        // the title says Zed, and Zed is what gets installed.
        const std::string chosen = plan_.editor.value_or("");
        Item item{.id = "editor",
                  .title = chosen == "vscode" ? "Editor (VS Code)" : "Editor (Zed)",
                  .domain = "editor"};
        const bool has = chosen == "zed"      ? tools.zed
                         : chosen == "vscode" ? tools.vsCode
                                              : tools.zed || tools.vsCode;
        if (has) {
            item.state = Item::State::matches;
            item.reason = chosen == "vscode" ? "VS Code is installed."
                          : chosen == "zed"  ? "Zed is installed."
                                             : "An editor is installed.";
            return item;
        }
        item.reason = chosen == "vscode" ? "VS Code isn't installed." : "Zed isn't installed.";
        item.steps.push_back(step(
            ClaudeRemediation::simple(chosen == "vscode" ? ClaudeRemediation::Kind::installVSCode
                                                         : ClaudeRemediation::Kind::installZed)));
        return item;
    }

    Item project() const {
        const Plan::Project wanted = plan_.project.value_or(Plan::Project{});
        const std::string home = services_.fs->homeDirectory();
        // Without a folder in the plan, the default is ~/Documents/<template folder>. Example:
        // home "/Users/a" with a template folder "demo" gives "/Users/a/Documents/demo".
        const std::optional<std::string> chosen =
            wanted.folder ? std::optional(expandedFolder(*wanted.folder, home)) : std::nullopt;
        const std::string folder =
            chosen.value_or(home + "/Documents/" + templateFolderName(wanted.projectTemplate));
        Item item{.id = "project", .title = "Example project", .domain = "project"};
        const std::string shown = text::homeShown(folder, home);
        // Anything already at the path counts as the project being there.
        if (services_.fs->exists(folder)) {
            item.state = Item::State::matches;
            item.reason = shown + " is there.";
            return item;
        }
        item.reason = shown + " isn't there yet.";
        item.steps.push_back(
            step(ClaudeRemediation::createProject(wanted.projectTemplate, chosen)));
        return item;
    }

    const Plan& plan_;
    const std::map<std::string, std::string>& keys_;
    const AppServices& services_;
    const ClaudeRemediationRunner& runner_;
};

// --- What the plan asks of the Java product.

std::optional<JDKInfo> jdkOfMajor(const CheckResult& look, int major) {
    // Returns the first installed JDK, in the profile's order, whose parsed major version equals
    // the one asked for.
    for (const auto& jdk : look.profile.javaState.installedJDKs) {
        if (parseMajorVersion(jdk.version) == major)
            return jdk;
    }
    return std::nullopt;
}

Item javaItem(const Plan::Java& wanted, const CheckResult& look, const JavaFixRunner& runner) {
    Item item{.id = "java", .title = "Java " + std::to_string(wanted.version), .domain = "java"};
    if (const auto jdk = jdkOfMajor(look, wanted.version)) {
        item.state = Item::State::matches;
        item.reason = "Java " + jdk->version +
                      (jdk->vendor.empty() ? "" : " (" + jdk->vendor + ")") + " is installed at " +
                      jdk->path + ".";
        return item;
    }
    item.reason = "No Java " + std::to_string(wanted.version) + " is installed.";
    const std::string cask = "temurin@" + std::to_string(wanted.version);
    // Picks a fix id from javaFixIDForms' patterns. For version 21: method "pkg" gives "pkg:21",
    // an existing Homebrew gives "brew:temurin@21", and otherwise "homebrew+brew:temurin@21",
    // which installs Homebrew first.
    const std::string id = wanted.method == "pkg"        ? "pkg:" + std::to_string(wanted.version)
                           : look.profile.homebrewPrefix ? "brew:" + cask
                                                         : "homebrew+brew:" + cask;
    item.steps.push_back(javaFixStep(*Remediation::fromID(id), runner));
    return item;
}

Item javaHomeItem(const Plan::Java& wanted, const CheckResult& look, const JavaFixRunner& runner) {
    Item item{.id = "java-home", .title = "JAVA_HOME", .domain = "java-home"};
    // Any non-empty JAVA_HOME in a fresh shell counts as a match, whatever JDK it names.
    if (const auto& home = look.profile.javaState.javaHomeInActiveShell; home && !home->empty()) {
        item.state = Item::State::matches;
        item.reason = "A new Terminal window sets JAVA_HOME to " + *home + ".";
        return item;
    }
    item.reason = "A new Terminal window doesn't set JAVA_HOME.";
    const auto jdk = jdkOfMajor(look, wanted.version);
    // With no JDK of the wanted major yet, the item has no steps, only a change text. In check
    // mode that text is what "Would run" shows. runPlan rebuilds this item after something has
    // run; if it still has no steps in a real run, the item fails.
    if (!jdk) {
        // Worked out again once Java is installed; a check says what it will do.
        item.changes.push_back("Set JAVA_HOME in ~/.zprofile");
        return item;
    }
    item.steps.push_back(javaFixStep(*Remediation::fromID("zprofile:" + jdk->path), runner));
    return item;
}

// --- Printing.

std::string joinedTitles(const std::vector<std::string>& titles) {
    return text::join(titles, "; ");
}

Json itemJSON(const Item& item, const MaskingBuffer& mask) {
    // Only the reason is masked. Durations are rounded to milliseconds, so 1.23456 becomes 1.235.
    Json line{{"schemaVersion", kJSONSchemaVersion},
              {"type", "item"},
              {"id", item.id},
              {"title", item.title},
              {"status", toString(item.status)},
              {"reason", mask.masked(item.reason)},
              {"changes", item.changes},
              {"durationSeconds", std::round(item.seconds * 1000) / 1000},
              {"journalIds", item.journalIDs}};
    // exitCode appears in the JSON only for items whose batch failed or was cancelled.
    if (item.exitCode)
        line["exitCode"] = *item.exitCode;
    return line;
}

// Changed and unchanged share the same tick in the text report. The words after the title tell
// them apart.
const char* markOf(Status status) {
    switch (status) {
        case Status::unchanged:
            return "✓";
        case Status::changed:
            return "✓";
        case Status::failed:
            return "✗";
        case Status::skipped:
            return "–";
        case Status::wouldChange:
            break;
    }
    return "+";
}

// The numbers of the journal's records after `after` (0: all of them), oldest first.
std::vector<int> journalIDsAfter(const std::shared_ptr<ChangeJournal>& journal, int after) {
    std::vector<int> ids;
    // A missing or unreadable journal gives no ids, so items then report no journal records.
    if (!journal)
        return ids;
    if (const auto contents = journal->read()) {
        for (const auto& entry : contents->entries) {
            if (entry.id > after)
                ids.push_back(entry.id);
        }
    }
    return ids;
}

// What a failed step's transcript (as the journal kept it) says went wrong: its first error line
// (with the next one when it ends in a colon), or else its last line.
std::optional<std::string> errorLineOf(const std::shared_ptr<ChangeJournal>& journal,
                                       const std::string& stepID) {
    if (!journal)
        return std::nullopt;
    const auto failure = journal->lastFailure();
    // Used only when the journal's last failure belongs to this very step. A failure kept from
    // another step is never quoted.
    if (!failure || failure->step != stepID)
        return std::nullopt;
    std::vector<std::string> lines;
    for (const auto& line : failure->lines) {
        const std::string trimmed(text::trimWhitespace(line));
        if (!trimmed.empty())
            lines.push_back(trimmed);
    }
    for (size_t index = 0; index < lines.size(); ++index) {
        std::string lower = lines[index];
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Matches the start of the line in lower case. Example: "Error: could not fetch:" followed
        // by "404 Not Found" gives "Error: could not fetch: 404 Not Found".
        if (lower.starts_with("error") || lower.starts_with("fatal") ||
            lower.starts_with("curl: (")) {
            std::string said = lines[index];
            if (said.ends_with(":") && index + 1 < lines.size())
                said += " " + lines[index + 1];
            return said;
        }
    }
    // With no error-like line, the last non-blank line is used. A transcript of blank lines gives
    // nothing.
    if (lines.empty())
        return std::nullopt;
    return lines.back();
}

std::vector<std::string> titlesOf(const std::vector<Step>& steps) {
    std::vector<std::string> titles;
    for (const auto& step : steps)
        titles.push_back(shownTitle(step.title));
    return titles;
}

}  // namespace

std::string planErrorJSONLine(const std::string& message, int exitCode) {
    // The replace handler turns invalid UTF-8 into replacement characters, so dump does not throw.
    return Json{{"schemaVersion", kJSONSchemaVersion},
                {"type", "error"},
                {"message", message},
                {"exitCode", exitCode}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

int runPlan(const ProductConfig& product, const AppServices& services, const Plan& plan,
            const std::map<std::string, std::string>& keys, const PlanRunOptions& options,
            const InstallAddresses& addresses, std::ostream& out, std::ostream& err,
            const Console& console) {
    const auto started = Clock::now();
    std::vector<std::string> secrets;
    // Each key value is a secret to mask. Slugs are not masked.
    for (const auto& [slug, key] : keys)
        secrets.push_back(key);
    // The transcript: on standard error when standard output carries the JSON.
    std::ostream& transcriptTarget = options.json ? err : out;
    MaskingBuffer maskedTranscript(transcriptTarget, secrets);
    std::ostream transcript(&maskedTranscript);
    MaskingBuffer maskedErr(err, secrets);
    std::ostream errors(&maskedErr);
    // In JSON mode the console is built from console.err for both of its streams, so standard
    // output carries nothing but JSON lines.
    const Console shown = options.json ? Console{console.err, console.err} : console;

    const bool java = plan.product == "java";
    if (!options.json) {
        out << product.displayName() << " — plan " << plan.file << " on " << options.macShown
            << "\n\n"
            << std::flush;
    }

    ClaudeRemediationRunner claudeRunner = ClaudeRemediationRunner::forMac(
        services, product.shellMarker(), product.displayName(), product.cacheDirName());
    claudeRunner.addresses = addresses;
    MacInstallKit kit = MacInstallKit::forMac(services, product.shellMarker(),
                                              product.displayName(), product.cacheDirName());
    kit.addresses = addresses;
    const JavaFixRunner javaRunner{kit};

    // Standard output holds only the report; what went wrong on the way goes to standard error.
    auto previous =
        diagnostics::setSink([&errors](std::string_view line) { errors << line << "\n"; });
    CheckResult look = runCheck(services, product);
    // Kept as a lambda so the same item building runs again after the run, to check what changed.
    const auto buildItems = [&](const CheckResult& seen) {
        if (java) {
            std::vector<Item> items{javaItem(*plan.java, seen, javaRunner)};
            if (plan.java->javaHome)
                items.push_back(javaHomeItem(*plan.java, seen, javaRunner));
            return items;
        }
        return ClaudeItems(plan, keys, services, claudeRunner).build(seen);
    };
    std::vector<Item> items = buildItems(look);

    const auto printItem = [&](const Item& item) {
        if (options.json) {
            // Any MaskingBuffer with these secrets can mask the reason. maskedErr is used here.
            out << itemJSON(item, maskedErr).dump(-1, ' ', false, Json::error_handler_t::replace)
                << "\n"
                << std::flush;
            return;
        }
        // The transcript is flushed first, so its text comes out before the item line when both
        // share standard output.
        transcript << std::flush;
        out << markOf(item.status) << " " << item.title << ": "
            << maskedErr.masked(item.status == Status::changed
                                    ? "changed (ran " + joinedTitles(item.changes) + ")."
                                    : item.reason)
            << "\n";
        if (item.status == Status::wouldChange) {
            for (const auto& change : item.changes)
                out << "    Would run: " << change << "\n";
        }
        out << std::flush;
    };

    size_t totalSteps = 0;
    // Progress denominator for printBatch. A differing item with no steps still counts as one.
    // Example: differing items with 2 and 0 steps give 3.
    for (const auto& item : items)
        totalSteps +=
            item.state == Item::State::differs ? std::max<size_t>(item.steps.size(), 1) : 0;

    std::stop_source stop;
    std::optional<Interruption> interruption;
    // Ctrl-C is turned into a stop request only in a real apply. Check and dry-run modes keep the
    // default behaviour.
    if (options.apply && !options.dryRun)
        interruption.emplace(stop);
    std::optional<std::string> stoppedBy;  // the item whose failure ends the run
    bool interrupted = false;
    size_t stepsRun = 0;
    bool anythingRan = false;
    // The journal's last record so far: what an item's run adds comes after it.
    int journalSeen = 0;
    // Records the last journal record id from before the run, so each item is credited only with
    // records added after it.
    if (options.apply && !options.dryRun) {
        if (const auto ids = journalIDsAfter(services.journal, 0); !ids.empty())
            journalSeen = ids.back();
    }

    for (size_t index = 0; index < items.size(); ++index) {
        Item& item = items[index];
        // JAVA_HOME is worked out again once Java has been installed.
        if (java && item.id == "java-home" && anythingRan && !stoppedBy && !interrupted) {
            look = runCheck(services, product);
            item = javaHomeItem(*plan.java, look, javaRunner);
        }
        const auto itemStarted = Clock::now();
        switch (item.state) {
            case Item::State::matches:
                item.status = Status::unchanged;
                break;
            case Item::State::leftAlone:
                item.status = Status::skipped;
                break;
            case Item::State::cannot:
                item.status = Status::failed;
                // It needs a person, as a failed install would: what follows stops the same way.
                if (options.apply && !options.dryRun && !stoppedBy && !domainMovesOn(item.domain))
                    stoppedBy = "“" + item.title + "”";
                break;
            case Item::State::differs:
                // Check and dry run only list what would run: a step's commands, or its title when
                // it has none.
                if (!options.apply || options.dryRun) {
                    item.status = Status::wouldChange;
                    for (const auto& step : item.steps) {
                        if (step.commands.empty())
                            item.changes.push_back(shownTitle(step.title));
                        for (const auto& command : step.commands)
                            item.changes.push_back(command);
                    }
                    break;
                }
                // Once the run is stopped, later differing items are not run and say why.
                if (interrupted || stoppedBy) {
                    item.status = Status::skipped;
                    item.changes.clear();  // nothing ran for it
                    item.reason = interrupted ? "Not run: the run was stopped."
                                              : "Not run: " + *stoppedBy + " failed before it.";
                    break;
                }
                if (item.steps.empty()) {
                    item.status = Status::failed;
                    item.reason += " There was nothing to run for it.";
                    break;
                }
                {
                    // The batch gets the domain's move-on flag. Ctrl-C reaches the running step
                    // through the stop token.
                    StepBatch batch{item.steps, domainMovesOn(item.domain)};
                    const BatchOutcome outcome =
                        printBatch(batch, services.journal, stop.get_token(), transcript, errors,
                                   shown, {}, {stepsRun, totalSteps});
                    transcript << std::flush;
                    errors << std::flush;
                    // Counted even when the batch fails, so the next item's progress starts past
                    // all of this item's steps.
                    stepsRun += item.steps.size();
                    anythingRan = true;
                    item.changes = titlesOf(item.steps);
                    item.journalIDs = journalIDsAfter(services.journal, journalSeen);
                    if (!item.journalIDs.empty())
                        journalSeen = item.journalIDs.back();
                    switch (outcome.kind) {
                        case BatchOutcome::Kind::succeeded:
                            item.status = Status::changed;
                            item.reason =
                                "Was: " + item.reason + " Ran: " + joinedTitles(item.changes) + ".";
                            break;
                        case BatchOutcome::Kind::failed: {
                            item.status = Status::failed;
                            // Uses the failed step's title if its id is among the item's steps,
                            // and the item title otherwise. The reason then gets the journal's
                            // error line when one is found.
                            const auto failed = std::find_if(
                                item.steps.begin(), item.steps.end(),
                                [&](const Step& step) { return step.id == outcome.stepID; });
                            item.reason = "“" +
                                          (failed == item.steps.end() ? item.title
                                                                      : shownTitle(failed->title)) +
                                          "” " + outcome.step.failureText();
                            if (const auto said = errorLineOf(services.journal, outcome.stepID))
                                item.reason += " " + *said;
                            item.exitCode = exitCodeOf(outcome);
                            // A failed item stops the rest of the run unless its domain moves on
                            // after failure.
                            if (!domainMovesOn(item.domain))
                                stoppedBy = "“" + item.title + "”";
                            break;
                        }
                        case BatchOutcome::Kind::cancelled:
                            item.status = Status::failed;
                            item.reason = "Stopped.";
                            // 130 is the exit code used for a run stopped by Ctrl-C.
                            item.exitCode = 130;
                            interrupted = true;
                            break;
                    }
                }
                break;
        }
        item.seconds = std::chrono::duration<double>(Clock::now() - itemStarted).count();
    }

    // What ran is checked the way it was found missing: by looking at the Mac again.
    if (anythingRan) {
        // Only items that changed are checked again. One that no longer matches is demoted to
        // failed with the new reason. An item missing from the new list keeps its changed status.
        const CheckResult after = runCheck(services, product);
        const std::vector<Item> now = buildItems(after);
        for (auto& item : items) {
            if (item.status != Status::changed)
                continue;
            const auto seen = std::find_if(now.begin(), now.end(),
                                           [&](const Item& i) { return i.id == item.id; });
            if (seen != now.end() && seen->state != Item::State::matches) {
                item.status = Status::failed;
                item.reason =
                    "It ran without an error, but the Mac still doesn't match: " + seen->reason;
            }
        }
    }
    diagnostics::setSink(std::move(previous));
    if (!options.json && anythingRan)
        out << "\n";
    for (const auto& item : items)
        printItem(item);

    std::map<Status, int> counts;
    for (const auto& item : items)
        ++counts[item.status];
    const bool failed = counts[Status::failed] > 0 || interrupted;
    const bool changed = counts[Status::changed] > 0;
    const bool wouldChange = counts[Status::wouldChange] > 0;
    int exitCode = 0;
    // Interrupted wins over failed. A check with anything to change exits 1, while a dry run with
    // changes exits 0 because options.apply is set.
    if (interrupted)
        exitCode = 130;
    else if (failed)
        exitCode = 1;
    else if (!options.apply && wouldChange)
        exitCode = 1;

    if (options.json) {
        Json countsJSON = Json::object();
        for (const Status status : {Status::unchanged, Status::changed, Status::failed,
                                    Status::skipped, Status::wouldChange})
            countsJSON[toString(status)] = counts[status];
        // A dry run reports command "apply" with dryRun true. "changed" is also true when there
        // are only changes that would be made.
        const Json summary{
            {"schemaVersion", kJSONSchemaVersion},
            {"type", "summary"},
            {"command", options.apply ? "apply" : "check"},
            {"product", plan.product},
            {"dryRun", options.apply && options.dryRun},
            {"changed", changed || wouldChange},
            {"failed", failed},
            {"counts", std::move(countsJSON)},
            {"exitCode", exitCode},
            {"durationSeconds",
             std::round(std::chrono::duration<double>(Clock::now() - started).count() * 1000) /
                 1000}};
        out << summary.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
        return exitCode;
    }

    out << "\n";
    const int total = static_cast<int>(items.size());
    const auto count = [&](Status status, const char* words) {
        // Counts of zero are dropped. Example: 2 changed and 1 failed print "2 changed, 1
        // failed.".
        return counts[status] ? std::to_string(counts[status]) + " " + words : std::string();
    };
    std::vector<std::string> parts;
    for (const auto& part :
         {count(Status::changed, "changed"), count(Status::unchanged, "already as planned"),
          count(Status::wouldChange, "to change"), count(Status::failed, "failed"),
          count(Status::skipped, "not run")}) {
        if (!part.empty())
            parts.push_back(part);
    }
    // Items left as they are (a language another tool manages) do not make the Mac differ.
    if (!changed && !failed && !wouldChange) {
        const int leftAlone = counts[Status::skipped];
        out << "Nothing to change: this Mac already matches the plan (" << total
            << (total == 1 ? " item" : " items")
            << (leftAlone ? ", " + std::to_string(leftAlone) + " left as " +
                                (leftAlone == 1 ? "it is" : "they are")
                          : std::string())
            << ").\n";
    } else {
        out << text::join(parts, ", ") << ".\n";
        // With changes pending, a check suggests the apply command for this product's program.
        // Under apply, pending changes can only come from a dry run.
        if (wouldChange && !options.apply)
            out << "`" << (java ? "brannock" : "kelvano") << " plan apply "
                << text::shellWord(plan.file) << options.macOptions << "` makes the changes.\n";
        else if (wouldChange)
            out << "Nothing was run or written (--dry-run).\n";
    }
    return exitCode;
}

}  // namespace kelvano
