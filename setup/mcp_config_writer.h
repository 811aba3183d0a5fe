#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/system_root.h"

namespace kelvano {

// Registers MCP servers in the agents' own configuration: Codex's ~/.codex/config.toml (written
// here), Claude Code's ~/.claude.json (read here; the `claude` command writes it).
struct MCPConfigWriter {
    std::shared_ptr<FileSystemOperating> fs;
    SystemRoot root;

    struct CodexOutcome {
        std::vector<std::string> messages;
        bool handled = false;  // Codex is on this Mac
        bool ok = true;
        bool operator==(const CodexOutcome&) const = default;
    };

    // Appends a table for the server unless the config already has one.
    CodexOutcome addToCodex(const std::string& slug, const std::string& url) const;
    // Every agent configuration on the Mac lists the server (and there is at least one).
    bool isAlreadyAdded(const std::string& slug) const;
    // Claude Desktop's support folder; it exists once the app has been used.
    std::string claudeDesktopFolder() const;
    static std::string claudeAddCommand(const std::string& slug, const std::string& url);
    // The same, with the address in the shell variable `variable` (so that a key in it is not on
    // the shell's own command line).
    static std::string claudeAddCommandFromVariable(const std::string& slug,
                                                    const std::string& variable);

    // `config` (the text of a config.toml) with a table for the server appended; nothing when it
    // already lists the server; an error when it is not TOML or a table cannot go where it must.
    static Result<std::optional<std::string>> codexConfigWithServer(const std::string& config,
                                                                    const std::string& slug,
                                                                    const std::string& url);
    // The text of a TOML basic string holding `value`, quotes included.
    static std::string tomlBasicString(const std::string& value);

private:
    std::string homePath(const std::string& name) const { return fs->homeDirectory() + "/" + name; }
    bool codexPresent() const;
};

}  // namespace kelvano
