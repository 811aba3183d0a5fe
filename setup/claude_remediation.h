#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "host/result.h"
#include "profile/language_detector.h"

namespace kelvano {

enum class ProjectTemplate { simple, coding };
inline constexpr ProjectTemplate kAllProjectTemplates[] = {ProjectTemplate::simple,
                                                           ProjectTemplate::coding};
const char* rawValue(ProjectTemplate projectTemplate);  // "simple", "coding"
// The template's folder in the app's "example-projects" resources, and the default project's name.
const char* templateFolderName(ProjectTemplate projectTemplate);

// An agent skill the setup can install. Identified by `slug`.
struct ClaudeSkill {
    // A folder of the app's "skills" resources.
    struct Bundle {
        std::string name;
        bool operator==(const Bundle&) const = default;
    };
    // A folder of a public GitHub repository ("owner/name"), taken at a pinned commit.
    struct Fetch {
        std::string repo;
        std::string subpath;
        std::string pin;
        bool operator==(const Fetch&) const = default;
    };
    using Source = std::variant<Bundle, Fetch>;

    std::string slug;
    std::string displayName;
    std::string badge;
    Source source;
    bool preselected = false;
    bool developerOnly = false;
    bool operator==(const ClaudeSkill&) const = default;

    static const std::vector<ClaudeSkill>& catalog();
};

// An MCP server the setup can register with the agents. Identified by `slug`.
struct MCPServer {
    // Works without a key; with a template and a key, the endpoint is the template with "{key}"
    // replaced.
    struct KeylessOptionalKey {
        std::optional<std::string> keyURLTemplate;
        bool operator==(const KeylessOptionalKey&) const = default;
    };
    // The agent signs in itself once the server is registered.
    struct OAuth {
        bool operator==(const OAuth&) const = default;
    };
    using Connection = std::variant<KeylessOptionalKey, OAuth>;

    std::string slug;
    std::string displayName;
    std::string url;
    std::string summary;
    std::optional<std::string> disclosure;
    Connection connection;
    bool operator==(const MCPServer&) const = default;

    static const std::vector<MCPServer>& catalog();
};

// Every change the Claude set-up can make to the Mac. The runner is the only place a value turns
// into commands; here each value has its id, the title of its offer row, the caption that says
// what will happen, and the mechanism reported to telemetry.
class ClaudeRemediation {
public:
    enum class Kind {
        repairPath,
        createProject,
        installSkill,
        addMCPServer,
        configureGit,
        installHomebrew,
        installClaudeCLI,
        installWarp,
        installClaudeDesktop,
        installZed,
        installVSCode,
        installCodexCLI,
        installCodexDesktop,
        configureShell,
        installUv,
        installMise,
        installNodeViaMise,
        installRubyViaMise,
        installRustViaMise,
        installRustup,
        installTemurin,
        documentEnvironment,
        installGh,
        githubAuth,
    };

    struct RepairPath {
        std::string directory;
        bool operator==(const RepairPath&) const = default;
    };
    struct CreateProject {
        ProjectTemplate projectTemplate = ProjectTemplate::simple;
        std::optional<std::string> destinationPath;  // absent: the default under ~/Documents
        bool operator==(const CreateProject&) const = default;
    };
    struct AddMCPServer {
        MCPServer server;
        std::optional<std::string> apiKey;
        bool operator==(const AddMCPServer&) const = default;
    };
    struct ConfigureGit {
        std::string name;
        std::string email;
        bool operator==(const ConfigureGit&) const = default;
    };
    using Payload = std::variant<std::monostate, RepairPath, CreateProject, ClaudeSkill,
                                 AddMCPServer, ConfigureGit>;

    static ClaudeRemediation repairPath(std::string directory);
    static ClaudeRemediation createProject(ProjectTemplate projectTemplate,
                                           std::optional<std::string> destinationPath = {});
    static ClaudeRemediation installSkill(ClaudeSkill skill);
    static ClaudeRemediation addMCPServer(MCPServer server, std::optional<std::string> apiKey = {});
    static ClaudeRemediation configureGit(std::string name, std::string email);
    // One of the cases without a payload.
    static ClaudeRemediation simple(Kind kind);

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    bool operator==(const ClaudeRemediation&) const = default;

    std::string id() const;
    std::string title() const;
    std::string caption() const;
    std::string telemetryMethod() const;

    // The Homebrew package a case installs: its token, and whether it is a cask.
    struct HomebrewPackage {
        std::string token;
        bool cask = true;
        bool operator==(const HomebrewPackage&) const = default;
    };
    std::optional<HomebrewPackage> homebrewPackage() const;

    // Every case that carries no payload, in declaration order.
    static const std::vector<Kind>& payloadFreeKinds();

    // What the ids that carry the user's own values need: `git:config` the name and email,
    // `example:…` the folder (none: the default under ~/Documents), `mcp:…` an optional key.
    struct Choices {
        std::optional<std::string> gitName;
        std::optional<std::string> gitEmail;
        std::optional<std::string> projectFolder;
        std::map<std::string, std::string> apiKeys;  // server slug → key
    };
    // The case an id names ("brew:warp", "path-repair:DIR", "skill:SLUG", …), or a message that
    // says what is wrong and lists the valid ids.
    static Result<ClaudeRemediation> fromID(const std::string& id, const Choices& choices);
    // Every id `fromID` takes, for messages: "homebrew, brew:claude-code@latest, …".
    static std::string validIDs();

    // The installs for a choice of languages, in a fixed order; mise when more than one is
    // chosen or Node or Ruby is.
    static std::vector<ClaudeRemediation> forLanguages(const std::set<KelvanoLanguage>& selection);

private:
    ClaudeRemediation(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace kelvano
