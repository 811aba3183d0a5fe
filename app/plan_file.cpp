/*
 * Reads a plan written in TOML into a Plan, checking every key and value and reporting the first
 * problem as "file:line:column: message". loadPlan reads the file and passes the text to
 * parsePlan, which parses the TOML, checks the product key against the calling product, then hands
 * the tree to readClaude or readJava. Both use a Reader, whose checks return the converted value
 * or throw PlanFault; parsePlan catches that, and TOML syntax errors, in one place. Plan::wants
 * tells whether the plan asks for a domain. readPlanKeys runs on a parsed plan and turns each MCP
 * server's key source into the key itself.
 */
#include "app/plan_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/text.h"
#include "java/java_remediation.h"
#include "setup/setup_stages.h"

namespace kelvano {
namespace {

// The domains `ready` may list: those with a state of their own. Skills, MCP servers, languages
// and Git are wanted through their own keys, which say what goes in them.
bool listable(const SetupDomain& domain) {
    const std::string_view id = domain.id;
    // These four ids are the ones readClaude's ready check answers with the key to use instead.
    return id != "skills" && id != "mcp" && id != "languages" && id != "git";
}

// Lays out choices in messages, such as "zed, vscode".
std::string joined(const std::vector<std::string>& items) {
    return text::join(items, ", ");
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// Names a node's TOML type for the end of a message, as in "editor must be one of \"zed\",
// \"vscode\", not a whole number".
const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "a whole number";
        case toml::node_type::floating_point:
            return "a number with a fraction";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::array:
            return "a list";
        case toml::node_type::table:
            return "a table";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
            return "a date or time";
        // A node with no type falls through to "nothing", as does any value the switch does not
        // name.
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

// toml++ counts lines and columns from 1 and uses 0 where a position is not known, so a message
// then points at 1:1 rather than 0:0.
PlanPosition positionOf(const toml::source_region& region) {
    return {static_cast<int>(std::max<uint32_t>(region.begin.line, 1)),
            static_cast<int>(std::max<uint32_t>(region.begin.column, 1))};
}

// Raised while reading a plan, caught once at the top.
struct PlanFault {
    // Already clamped by positionOf; parsePlan prefixes it with the file name.
    PlanPosition position;
    std::string message;
};

// Holds the checks used while reading a plan: each returns a value of the asked-for kind or throws
// PlanFault at the offending node, so callers use what it returns without further checks.
class Reader {
public:
    Reader(std::string file) : file_(std::move(file)) {}

    // Being [[noreturn]], code after a failed check, such as the dereference in string, is only
    // reached when the check passed.
    [[noreturn]] void fail(const toml::source_region& region, std::string message) const {
        throw PlanFault{positionOf(region), std::move(message)};
    }

    // Every key of `table` is one of `known`.
    void onlyKeys(const toml::table& table, const std::string& where,
                  const std::vector<std::string>& known) const {
        // The first unknown key throws; `where` (" in [git]", or "" at the top) places it, as in
        // "unknown key \"colour\" in [git]; expected one of: name, email".
        for (auto&& [key, value] : table) {
            if (std::find(known.begin(), known.end(), std::string(key.str())) == known.end())
                fail(key.source(), "unknown key " + inQuotes(std::string(key.str())) + where +
                                       "; expected one of: " + joined(known));
        }
    }

    // `expected` completes "must be …", as in "project.folder must be a string, not a list".
    std::string string(const toml::node& node, const std::string& name,
                       const std::string& expected) const {
        const auto* value = node.as_string();
        if (!value)
            fail(node.source(), name + " must be " + expected + ", not " + typeName(node));
        return value->get();
    }

    // A string that is one of `choices`.
    std::string choice(const toml::node& node, const std::string& name,
                       const std::vector<std::string>& choices) const {
        // The quoted choices serve both messages: a non-string gets "editor must be one of
        // \"zed\", \"vscode\", not …", a wrong string gets "editor is \"vim\"; expected one of …".
        std::vector<std::string> shown;
        for (const auto& choice : choices)
            shown.push_back(inQuotes(choice));
        const std::string expected = "one of " + joined(shown);
        std::string value = string(node, name, expected);
        if (std::find(choices.begin(), choices.end(), value) == choices.end())
            fail(node.source(), name + " is " + inQuotes(value) + "; expected " + expected);
        return value;
    }

    // A list of strings, each one of `choices`, none twice.
    // `noun` names an entry in messages ("step", "skill").
    std::vector<std::string> list(const toml::node& node, const std::string& name,
                                  const std::string& noun,
                                  const std::vector<std::string>& choices) const {
        // choices.front() is used in the example, so `choices` must not be empty. Each element is
        // checked in turn for type, then membership, then repetition; the first one that fails
        // throws, and the rest keep their written order.
        const auto* array = node.as_array();
        if (!array)
            fail(node.source(), name + " must be a list of strings, such as [" +
                                    inQuotes(choices.front()) + "], not " + typeName(node));
        std::vector<std::string> values;
        for (const auto& element : *array) {
            const auto* value = element.as_string();
            if (!value)
                fail(element.source(),
                     "every entry of " + name + " must be a string, not " + typeName(element));
            if (std::find(choices.begin(), choices.end(), value->get()) == choices.end())
                fail(element.source(), "unknown " + noun + " " + inQuotes(value->get()) + " in " +
                                           name + "; expected one of: " + joined(choices));
            if (std::find(values.begin(), values.end(), value->get()) != values.end())
                fail(element.source(), inQuotes(value->get()) + " is listed twice in " + name);
            values.push_back(value->get());
        }
        return values;
    }

    // The returned reference points into the parsed tree, so it is valid only while that tree
    // lives.
    const toml::table& table(const toml::node& node, const std::string& name) const {
        const auto* table = node.as_table();
        if (!table)
            fail(node.source(), name + " must be a table ([" + name + "]), not " + typeName(node));
        return *table;
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// Whether `name` can be an environment variable's name: a letter or _, then letters, digits, _.
bool environmentName(const std::string& name) {
    // ASCII only: "FIRECRAWL_API_KEY" and "_X1" pass; "1KEY", "my-key" and "" do not.
    const auto letter = [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    if (name.empty() || !letter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// In setupDomains order, leaving out the domains that have their own keys; these are the values
// ready may hold.
std::vector<std::string> domainIDs() {
    std::vector<std::string> ids;
    for (const auto& domain : setupDomains()) {
        if (listable(domain))
            ids.emplace_back(domain.id);
    }
    return ids;
}

// Root keys are checked first, so an unknown key is reported before any bad value. "product" is
// allowed here because parsePlan has already read it.
void readClaude(const Reader& reader, const toml::table& root, Plan& plan) {
    reader.onlyKeys(root, "",
                    {"product", "ready", "editor", "languages", "skills", "git", "project", "mcp"});
    if (const auto* ready = root.get("ready")) {
        std::vector<std::string> everyDomain;
        for (const auto& domain : setupDomains())
            everyDomain.emplace_back(domain.id);
        // A domain that has its own key is pointed at it, not called unknown.
        if (const auto* array = ready->as_array()) {
            for (const auto& element : *array) {
                const auto* value = element.as_string();
                if (!value)
                    continue;
                const std::string& id = value->get();
                const char* instead = id == "skills"      ? "skills = [\"SLUG\", …]"
                                      : id == "mcp"       ? "[mcp.SLUG] tables"
                                      : id == "languages" ? "languages = [\"python\", …]"
                                      : id == "git"       ? "a [git] table with name and email"
                                                          : nullptr;
                if (instead)
                    reader.fail(element.source(), inQuotes(id) +
                                                      " can't be listed in ready: say what goes "
                                                      "in it with " +
                                                      instead);
            }
        }
        // Rejects a non-list, any id outside domainIDs and any id given twice.
        plan.ready = reader.list(*ready, "ready", "step", domainIDs());
    }
    if (const auto* editor = root.get("editor"))
        plan.editor = reader.choice(*editor, "editor", {"zed", "vscode"});
    if (const auto* languages = root.get("languages")) {
        std::vector<std::string> names;
        // Allowed names are the raw values of every language; the dereference below relies on list
        // returning only such names.
        for (const auto language : kAllLanguages)
            names.emplace_back(rawValue(language));
        for (const auto& name : reader.list(*languages, "languages", "language", names))
            plan.languages.push_back(*languageFromRawValue(name));
    }
    if (const auto* skills = root.get("skills")) {
        std::vector<std::string> slugs;
        for (const auto& skill : ClaudeSkill::catalog())
            slugs.push_back(skill.slug);
        plan.skills = reader.list(*skills, "skills", "skill", slugs);
    }
    if (const auto* node = root.get("git")) {
        const toml::table& git = reader.table(*node, "git");
        reader.onlyKeys(git, " in [git]", {"name", "email"});
        Plan::Git identity;
        // Name and email share the same checks: a missing one is reported at the [git] table, and
        // values are trimmed first, so "   " counts as empty.
        for (const auto& [key, field] :
             {std::pair{"name", &identity.name}, std::pair{"email", &identity.email}}) {
            const auto* value = git.get(key);
            if (!value)
                reader.fail(git.source(), "[git] needs " + std::string(key) + " = \"…\"");
            *field = std::string(
                text::trimWhitespace(reader.string(*value, std::string("git.") + key, "a string")));
            if (field->empty())
                reader.fail(value->source(), std::string("git.") + key + " is empty");
        }
        // Only an '@' is required: "ada" fails, "ada@host" passes.
        if (identity.email.find('@') == std::string::npos)
            reader.fail(git.get("email")->source(),
                        "git.email is " + inQuotes(identity.email) +
                            "; expected an email address, such as \"ada@example.com\"");
        plan.git = identity;
    }
    // Both keys are optional; an empty [project] table still sets plan.project, with
    // Plan::Project's defaults, and so asks for the project.
    if (const auto* node = root.get("project")) {
        const toml::table& table = reader.table(*node, "project");
        reader.onlyKeys(table, " in [project]", {"template", "folder"});
        Plan::Project project;
        if (const auto* value = table.get("template")) {
            const std::string chosen =
                reader.choice(*value, "project.template", {"simple", "coding"});
            project.projectTemplate =
                chosen == "coding" ? ProjectTemplate::coding : ProjectTemplate::simple;
        }
        if (const auto* value = table.get("folder")) {
            std::string folder = reader.string(*value, "project.folder", "a string");
            // Accepts "/srv/app", "~" and "~/code"; rejects "code" and "~ada/code". The folder is
            // kept as written, with no "~" expanded here.
            if (!(folder.starts_with("/") || folder == "~" || folder.starts_with("~/")))
                reader.fail(value->source(),
                            "project.folder is " + inQuotes(folder) +
                                "; expected a full path, or one in the home folder written "
                                "\"~/…\"");
            project.folder = std::move(folder);
        }
        plan.project = project;
    }
    // Each key of [mcp] is a server slug, checked against the catalogue before its table is read.
    if (const auto* node = root.get("mcp")) {
        const toml::table& servers = reader.table(*node, "mcp");
        for (auto&& [key, value] : servers) {
            const std::string slug(key.str());
            const auto& catalog = MCPServer::catalog();
            const auto server = std::find_if(catalog.begin(), catalog.end(),
                                             [&](const MCPServer& s) { return s.slug == slug; });
            if (server == catalog.end()) {
                std::vector<std::string> slugs;
                for (const auto& known : catalog)
                    slugs.push_back(known.slug);
                reader.fail(key.source(), "unknown MCP server " + inQuotes(slug) +
                                              "; expected one of: " + joined(slugs));
            }
            // An empty [mcp.SLUG] table is allowed and leaves the key's kind as none.
            const toml::table& table = reader.table(value, "mcp." + slug);
            Plan::MCP wanted{slug, {}};
            for (auto&& [field, fieldValue] : table) {
                const std::string name(field.str());
                // Fields that would hold a key itself are turned away first, with a message that
                // points at key_env and key_file, before the general unknown-key check.
                if (name == "key" || name == "api_key" || name == "token") {
                    reader.fail(field.source(),
                                "an MCP server's key never stands in the plan; give key_env = "
                                "\"VARIABLE\" (an environment variable that holds it) or "
                                "key_file = \"/path\" (a file only its owner can read)");
                }
                if (name != "key_env" && name != "key_file")
                    reader.fail(field.source(), "unknown key " + inQuotes(name) + " in [mcp." +
                                                    slug + "]; expected one of: key_env, key_file");
                // A second key field fails at its own position, whichever of the two came first.
                if (wanted.key.kind != PlanKeySource::Kind::none)
                    reader.fail(field.source(),
                                "[mcp." + slug + "] takes key_env or key_file, not both");
                // Servers that sign in by OAuth take no key, so any field in their table fails
                // here, before its value is read.
                if (std::holds_alternative<MCPServer::OAuth>(server->connection))
                    reader.fail(field.source(), server->displayName +
                                                    " signs in itself once it is added; it "
                                                    "takes no key");
                std::string source =
                    reader.string(fieldValue, "mcp." + slug + "." + name, "a string");
                if (source.empty())
                    reader.fail(fieldValue.source(), "mcp." + slug + "." + name + " is empty");
                // A value that is no variable's name may be the key itself: it is not repeated.
                if (name == "key_env" && !environmentName(source))
                    reader.fail(fieldValue.source(),
                                "mcp." + slug +
                                    ".key_env must name an environment variable (letters, digits "
                                    "and _, such as \"FIRECRAWL_API_KEY\"); the key itself never "
                                    "stands in the plan");
                // Only an absolute path is taken; "~/key" fails, since no home folder is expanded.
                if (name == "key_file" && !source.starts_with("/"))
                    reader.fail(fieldValue.source(), "mcp." + slug +
                                                         ".key_file must be a full path, such as "
                                                         "\"/var/root/kelvano/" +
                                                         slug + ".key\"");
                // The value's position is kept so readPlanKeys can report a missing variable or
                // unreadable file at that place in the plan.
                wanted.key = {name == "key_env" ? PlanKeySource::Kind::environment
                                                : PlanKeySource::Kind::file,
                              std::move(source), positionOf(fieldValue.source())};
            }
            plan.mcp.push_back(std::move(wanted));
        }
    }
    // A plan holding only product = "claude" fails here, at the root.
    if (plan.ready.empty() && !plan.editor && plan.languages.empty() && plan.skills.empty() &&
        !plan.git && !plan.project && plan.mcp.empty())
        reader.fail(root.source(),
                    "the plan asks for nothing; expected ready = [\"homebrew\", …] or one of "
                    "editor, languages, skills, [git], [project], [mcp.SLUG]");
}

// [java] is required; version, method and java_home are each optional and otherwise keep
// Plan::Java's defaults.
void readJava(const Reader& reader, const toml::table& root, Plan& plan) {
    reader.onlyKeys(root, "", {"product", "java"});
    const auto* node = root.get("java");
    if (!node)
        reader.fail(root.source(), "the plan needs a [java] table with the version to have");
    const toml::table& table = reader.table(*node, "java");
    reader.onlyKeys(table, " in [java]", {"version", "method", "java_home"});
    Plan::Java java;
    std::vector<std::string> majors;
    for (const int major : kChoosableJavaMajors)
        majors.push_back(std::to_string(major));
    if (const auto* value = table.get("version")) {
        // Read before the type check, but dereferenced only after is_integer passes; the check is
        // on type, so 21.0 fails even though it has no fraction.
        const auto version = value->value<int64_t>();
        if (!value->is_integer())
            reader.fail(value->source(), "java.version must be a whole number (" + joined(majors) +
                                             "), not " + typeName(*value));
        // The version is matched as text against the choosable majors, so any other integer,
        // negative ones included, fails.
        if (std::find(majors.begin(), majors.end(), std::to_string(*version)) == majors.end())
            reader.fail(value->source(), "java.version is " + std::to_string(*version) +
                                             "; expected one of: " + joined(majors));
        java.version = static_cast<int>(*version);
    }
    if (const auto* value = table.get("method"))
        java.method = reader.choice(*value, "java.method", {"homebrew", "pkg"});
    if (const auto* value = table.get("java_home")) {
        if (!value->is_boolean())
            reader.fail(value->source(), "java.java_home must be true or false, not " +
                                             std::string(typeName(*value)));
        // as_boolean gives the boolean node and the second * its bool; both are present because
        // is_boolean passed.
        java.javaHome = **value->as_boolean();
    }
    plan.java = java;
}

}  // namespace

// A domain is wanted when ready lists it or when its own key asks for it, such as a [git] table
// for "git" or a non-empty skills list for "skills".
bool Plan::wants(const std::string& domain) const {
    if (std::find(ready.begin(), ready.end(), domain) != ready.end())
        return true;
    return (domain == "editor" && editor) || (domain == "languages" && !languages.empty()) ||
           (domain == "skills" && !skills.empty()) || (domain == "git" && git) ||
           (domain == "project" && project) || (domain == "mcp" && !mcp.empty());
}

// Every failure comes back as an Error "file:line:column: message"; nothing is thrown out of this
// function.
Result<Plan> parsePlan(const std::string& text, const std::string& file,
                       const std::string& product) {
    const Reader reader(file);
    const auto failure = [&](PlanPosition position, const std::string& message) {
        return Error{file + ":" + std::to_string(position.line) + ":" +
                     std::to_string(position.column) + ": " + message};
    };
    try {
        // Syntax errors arrive as toml::parse_error; `file` names the source so positions refer to
        // it.
        const toml::table root = toml::parse(text, file);
        Plan plan;
        plan.file = file;
        const auto* productNode = root.get("product");
        // With no product key there is no node to point at, so the message is placed at 1:1.
        if (!productNode)
            return failure({1, 1},
                           "the plan must say which product it is for: product = "
                           "\"claude\" (kelvano) or product = \"java\" (brannock)");
        plan.product = reader.choice(*productNode, "product", {"claude", "java"});
        // A plan for the other product fails at its product value and names the command that runs
        // it.
        if (plan.product != product)
            reader.fail(
                productNode->source(),
                "this plan is for the " + std::string(plan.product == "java"
                                                          ? "Java product; run it with brannock"
                                                          : "Claude product; run it with "
                                                            "kelvano"));
        // choice allowed only "claude" and "java", so the else branch is the Java plan.
        if (plan.product == "claude")
            readClaude(reader, root, plan);
        else
            readJava(reader, root, plan);
        return plan;
    } catch (const toml::parse_error& error) {
        return failure(positionOf(error.source()),
                       "this is not valid TOML: " + std::string(error.description()));
    } catch (const PlanFault& fault) {
        return failure(fault.position, fault.message);
    }
}

// A folder gets its own message rather than a read error.
Result<Plan> loadPlan(const std::string& file, const std::string& product) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        return Error{"Couldn't read the plan " + file + ": it is a folder, not a file"};
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return Error{"Couldn't read the plan " + file + ": " + std::strerror(errno)};
    std::ostringstream text;
    text << stream.rdbuf();
    // Only a read error counts: an empty file reaches parsePlan and is reported there as naming no
    // product.
    if (stream.bad())
        return Error{"Couldn't read the plan " + file + ": " + std::strerror(errno)};
    return parsePlan(text.str(), file, product);
}

// Returns each MCP server's key by slug; servers whose key kind is none get no entry. The first
// problem returns an Error and no keys. Without an `environment` function, variables are read with
// getenv.
Result<std::map<std::string, std::string>> readPlanKeys(
    const Plan& plan, const std::function<const char*(const char*)>& environment) {
    std::map<std::string, std::string> keys;
    for (const auto& server : plan.mcp) {
        const PlanKeySource& source = server.key;
        const std::string where = plan.file + ":" + std::to_string(source.position.line) + ":" +
                                  std::to_string(source.position.column) + ": ";
        if (source.kind == PlanKeySource::Kind::environment) {
            const char* value =
                environment ? environment(source.name.c_str()) : std::getenv(source.name.c_str());
            // Trimmed, so a variable holding only spaces counts as not set.
            const std::string key =
                value ? std::string(text::trimWhitespace(value)) : std::string();
            if (key.empty())
                return Error{where + "the environment variable " + source.name +
                             " is not set, and the key of the MCP server " + server.slug +
                             " comes from it"};
            keys[server.slug] = key;
        } else if (source.kind == PlanKeySource::Kind::file) {
            // The file itself, not where a link would lead: its owner and mode are checked on
            // what was opened, and what is read is that.
            const int fd =
                ::open(source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                return Error{where + (errno == ELOOP ? "the key file " + source.name +
                                                           " is a symbolic link; name the file "
                                                           "itself"
                                                     : "couldn't read the key file " + source.name +
                                                           ": " + std::strerror(errno))};
            // Closes the descriptor on every return below, failures included.
            struct Closer {
                int fd;
                ~Closer() { ::close(fd); }
            } closer{fd};
            struct stat status {};
            if (::fstat(fd, &status) != 0)
                return Error{where + "couldn't read the key file " + source.name + ": " +
                             std::strerror(errno)};
            if (!S_ISREG(status.st_mode))
                return Error{where + "the key file " + source.name + " is not a file"};
            // The file must belong to the effective user and grant nothing to group or others:
            // 0600 passes, 0644 fails. When the owner differs, the message speaks of ownership
            // whatever the mode.
            if ((status.st_mode & 077) != 0 || status.st_uid != ::geteuid()) {
                char mode[8];
                // %04o of a value up to 07777 takes four digits and the terminating NUL, within
                // the 8 bytes.
                std::snprintf(mode, sizeof mode, "%04o", status.st_mode & 07777);
                return Error{where + "the key file " + source.name +
                             (status.st_uid != ::geteuid()
                                  ? " belongs to another user"
                                  : std::string(" can be read by others (mode ") + mode + ")") +
                             "; it must belong to " +
                             (::geteuid() == 0 ? std::string("root") : std::string("you")) +
                             " and be readable by its owner only (chmod 600 " + source.name + ")"};
            }
            std::string content;
            char buffer[4096];
            // Reads to end of file, retrying reads cut short by a signal.
            for (;;) {
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0)
                    return Error{where + "couldn't read the key file " + source.name + ": " +
                                 std::strerror(errno)};
                if (count == 0)
                    break;
                content.append(buffer, static_cast<size_t>(count));
            }
            // Trimmed, so the trailing newline many editors and echo leave is not part of the key.
            const std::string key(text::trimWhitespace(content));
            if (key.empty())
                return Error{where + "the key file " + source.name + " is empty"};
            keys[server.slug] = key;
        }
    }
    return keys;
}

}  // namespace kelvano
