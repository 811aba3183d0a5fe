#include "setup/mcp_config_writer.h"

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "host/text.h"
#include "mac/file_append_writer.h"

namespace kelvano {
namespace {

// The config as Codex reads it; an error names the line that does not parse.
Result<toml::table> parsedConfig(const std::string& config) {
    try {
        return toml::parse(config);
    } catch (const toml::parse_error& error) {
        return Error{.message = "it isn't valid TOML (line " +
                                std::to_string(error.source().begin.line) + ": " +
                                std::string(error.description()) + "), so it was left unchanged"};
    }
}

}  // namespace

std::string MCPConfigWriter::tomlBasicString(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

Result<std::optional<std::string>> MCPConfigWriter::codexConfigWithServer(const std::string& config,
                                                                          const std::string& slug,
                                                                          const std::string& url) {
    const auto parsed = parsedConfig(config);
    if (!parsed)
        return parsed.error();
    const toml::node_view servers = (*parsed)["mcp_servers"];
    if (servers[slug])
        return std::optional<std::string>();
    // The new table goes under `mcp_servers`, which must then be a table still open to it.
    if (servers && (!servers.is_table() || servers.as_table()->is_inline()))
        return Error{.message = "its mcp_servers entry isn't a table, so it was left unchanged"};
    std::string updated = config;
    if (!config.empty())
        updated += text::endsWith(config, "\n") ? "\n" : "\n\n";
    return std::optional(updated + "[mcp_servers." + slug + "]\nurl = " + tomlBasicString(url) +
                         "\n");
}

bool MCPConfigWriter::codexPresent() const {
    return fs->exists(homePath(".codex")) || fs->exists(root.path("/opt/homebrew/bin/codex")) ||
           fs->exists(root.path("/usr/local/bin/codex"));
}

MCPConfigWriter::CodexOutcome MCPConfigWriter::addToCodex(const std::string& slug,
                                                          const std::string& url) const {
    if (!codexPresent())
        return {};
    const auto failed = [](const std::string& description) {
        return CodexOutcome{{"Couldn't write your Codex config: " + description}, true, false};
    };
    const std::string folder = homePath(".codex");
    const std::string config = folder + "/config.toml";
    std::string old;
    if (fs->exists(config)) {
        // A config that can't be read as text is never replaced by one made without it.
        auto read = fs->readText(config);
        if (!read)
            return failed(fs->readBytes(config)
                              ? "it isn't valid UTF-8 text, so it was left unchanged"
                              : read.error().message);
        old = std::move(*read);
    }
    const auto edited = codexConfigWithServer(old, slug, url);
    if (!edited)
        return failed(edited.error().message);
    if (!*edited)
        return {{slug + " is already in your Codex config — left as is."}, true, true};
    const std::string& updated = **edited;

    if (!fs->isDirectory(folder)) {
        if (auto created = fs->createDirectory(folder); !created)
            return failed(created.error().message);
    }
    if (!old.empty()) {
        if (auto saved = replaceBackup(*fs, config + ".bak", config, old); !saved)
            return failed(saved.error().message);
    }
    // The file may hold an API key in a server's URL: a new one is the user's alone. An existing
    // one keeps its own bits.
    if (auto written = fs->writeTextAtomically(config, updated, 0600); !written)
        return failed(written.error().message);
    return {{"Added " + slug + " to your Codex config."}, true, true};
}

bool MCPConfigWriter::isAlreadyAdded(const std::string& slug) const {
    int existing = 0;
    int listing = 0;
    const std::string claude = homePath(".claude.json");
    if (fs->exists(claude)) {
        ++existing;
        if (const auto contents = fs->readText(claude)) {
            const auto json = nlohmann::json::parse(*contents, nullptr, false);
            if (json.is_object() && json.contains("mcpServers") && json["mcpServers"].is_object() &&
                json["mcpServers"].contains(slug))
                ++listing;
        }
    }
    const std::string codex = homePath(".codex/config.toml");
    if (fs->exists(codex)) {
        ++existing;
        if (const auto contents = fs->readText(codex)) {
            if (const auto parsed = parsedConfig(*contents);
                parsed && (*parsed)["mcp_servers"][slug])
                ++listing;
        }
    }
    return existing > 0 && listing == existing;
}

std::string MCPConfigWriter::claudeDesktopFolder() const {
    return homePath("Library/Application Support/Claude");
}

std::string MCPConfigWriter::claudeAddCommand(const std::string& slug, const std::string& url) {
    return "claude mcp add --transport http " + text::shellQuoted(slug) + " " +
           text::shellQuoted(url) + " -s user";
}

std::string MCPConfigWriter::claudeAddCommandFromVariable(const std::string& slug,
                                                          const std::string& variable) {
    return "claude mcp add --transport http " + text::shellQuoted(slug) + " \"$" + variable +
           "\" -s user";
}

}  // namespace kelvano
