// Claude Code's ~/.claude.json, which the `claude` command, the user and other tools write. The
// MCP panel reads it to tell whether a server is already added for the user. Reading it never
// changes it; a server counts as added when the file lists it among the user's servers, as
// `claude mcp add -s user` leaves it, and not when only one project lists it.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "setup/claude_remediation.h"
#include "setup/mcp_config_writer.h"

using namespace kelvano;

namespace {

struct Mac {
    SystemRoot root;
    std::shared_ptr<LiveFileSystem> fs;
};

const Mac& mac() {
    static const Mac made = [] {
        SystemRoot root(fuzz::scratchFolder("kelvano-fuzz-claude-json"));
        std::filesystem::create_directories(root.home());
        return Mac{root, std::make_shared<LiveFileSystem>(root.home(),
                                                          root.applicationSupportDirectory())};
    }();
    return made;
}

std::string configPath() {
    return mac().root.home() + "/.claude.json";
}

void writeConfig(std::string_view text) {
    std::ofstream(configPath(), std::ios::binary | std::ios::trunc) << text;
}

std::string config() {
    std::ifstream file(configPath(), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool isAdded(const std::string& slug) {
    return MCPConfigWriter{mac().fs, mac().root}.isAlreadyAdded(slug);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::text(data, size);
    writeConfig(file);
    // JSON text is UTF-8; a file that is not is not Claude Code's.
    const auto parsed =
        text::isValidUtf8(file) ? nlohmann::json::parse(file, nullptr, false) : nlohmann::json();
    const bool usersServers =
        parsed.is_object() && parsed.contains("mcpServers") && parsed.at("mcpServers").is_object();
    for (const auto& server : MCPServer::catalog()) {
        const bool added = isAdded(server.slug);
        fuzz::expect(config() == file, "reading ~/.claude.json leaves it as it was", file);
        fuzz::expect(added == (usersServers && parsed.at("mcpServers").contains(server.slug)),
                     "a server is added exactly when the user's servers list it", server.slug);
    }
    // The same settings with a server added, and taken out again, the way the `claude` command
    // writes them.
    if (!parsed.is_object() || (parsed.contains("mcpServers") && !usersServers))
        return 0;
    const MCPServer& server = MCPServer::catalog().at(size % MCPServer::catalog().size());
    const nlohmann::json entry = {{"type", "http"}, {"url", server.url}};
    nlohmann::json with = parsed;
    with["mcpServers"][server.slug] = entry;
    writeConfig(with.dump(2));
    fuzz::expect(isAdded(server.slug), "a server `claude mcp add -s user` wrote is added",
                 config());
    nlohmann::json without = parsed;
    if (without.contains("mcpServers"))
        without["mcpServers"].erase(server.slug);
    without["projects"] = {{"/Users/me/app", {{"mcpServers", {{server.slug, entry}}}}}};
    writeConfig(without.dump(2));
    fuzz::expect(!isAdded(server.slug), "a server one project lists is not added for the user",
                 config());
    return 0;
}
