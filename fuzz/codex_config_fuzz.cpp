// Codex's ~/.codex/config.toml as the user has it, and a server's address (which may carry an
// API key). What the app writes must parse back, with a TOML parser of its own, to the user's
// settings unchanged plus the one server with that exact address.
#include <toml++/toml.h>

#include <optional>

#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "setup/mcp_config_writer.h"

using namespace kelvano;

namespace {

std::optional<toml::table> parsed(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [config, url] = fuzz::splitAt(fuzz::text(data, size), "\n\f\n");
    // TOML is UTF-8 text; the app never edits a config it cannot read as text.
    if (!text::isValidUtf8(config) || !text::isValidUtf8(url))
        return 0;
    const std::string slug = "firecrawl";
    const auto before = parsed(config);
    const auto edited =
        MCPConfigWriter::codexConfigWithServer(std::string(config), slug, std::string(url));
    if (!before) {
        fuzz::expect(!edited.ok(), "a config Codex cannot read is left alone", config);
        return 0;
    }
    if (!edited)
        return 0;  // `mcp_servers` is not a table a new one can go under
    if (!*edited) {
        fuzz::expect(static_cast<bool>(before->at_path("mcp_servers.firecrawl")),
                     "a server is only taken as there when the config has it", config);
        return 0;
    }
    const auto after = parsed(**edited);
    fuzz::expect(after.has_value(), "the config the app writes is valid TOML", **edited);
    fuzz::expect(after->at_path("mcp_servers.firecrawl.url").value<std::string>() == url,
                 "the server's address reads back exactly", **edited);
    toml::table without = *after;
    if (auto* servers = without["mcp_servers"].as_table()) {
        servers->erase(slug);
        if (servers->empty() && !before->contains("mcp_servers"))
            without.erase("mcp_servers");
    }
    fuzz::expect(without == *before, "every setting of the user's is kept", **edited);
    return 0;
}
