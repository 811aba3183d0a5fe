#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/result.h"
#include "profile/language_detector.h"
#include "setup/claude_remediation.h"

namespace kelvano {

// Where a value stands in the plan file, for messages: "plan.toml:4:9".
struct PlanPosition {
    int line = 1;
    int column = 1;
};

// Where an MCP server's key comes from. A key never stands in the plan itself.
struct PlanKeySource {
    enum class Kind { none, environment, file };
    Kind kind = Kind::none;
    std::string name;  // the variable's name, or the file's path
    PlanPosition position;
};

// The desired state of one Mac, as a plan file says it. Everything in it has been checked
// against the catalogue: ids, slugs and languages are known ones.
struct Plan {
    std::string file;     // as given on the command line
    std::string product;  // "claude" or "java"

    // The Claude product. Domains that must be ready, by id, as listed.
    std::vector<std::string> ready;
    std::optional<std::string> editor;  // "zed" or "vscode"
    std::vector<KelvanoLanguage> languages;
    std::vector<std::string> skills;  // slugs
    struct Git {
        std::string name;
        std::string email;
    };
    std::optional<Git> git;
    struct Project {
        ProjectTemplate projectTemplate = ProjectTemplate::simple;
        std::optional<std::string> folder;  // as written ("~/…" or absolute)
    };
    std::optional<Project> project;
    struct MCP {
        std::string slug;
        PlanKeySource key;
    };
    std::vector<MCP> mcp;

    // The Java product.
    struct Java {
        int version = 25;
        std::string method = "homebrew";  // "homebrew" or "pkg"
        bool javaHome = true;
    };
    std::optional<Java> java;

    // Whether the plan wants `domain` ready, by listing it or by saying what goes in it.
    bool wants(const std::string& domain) const;
};

// The plan in `text`, read from `file` (named in messages), for `product` ("claude" or "java").
// A plan that is not right fails with "FILE:LINE:COLUMN: what is wrong; what was expected".
Result<Plan> parsePlan(const std::string& text, const std::string& file,
                       const std::string& product);
// The same, reading the file.
Result<Plan> loadPlan(const std::string& file, const std::string& product);

// The MCP servers' keys (slug → key), read from the environment and the key files the plan
// names. A variable that is not set, a file that cannot be read, or one that others than its
// owner may read (or, when this program is root, that root does not own) fails with the
// plan's position and what to do. `environment` looks a variable up (getenv by default).
Result<std::map<std::string, std::string>> readPlanKeys(
    const Plan& plan, const std::function<const char*(const char*)>& environment = {});

}  // namespace kelvano
