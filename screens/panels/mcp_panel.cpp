#include <map>
#include <set>

#include "product/addresses.h"
#include "screens/domain_panel.h"
#include "setup/claude_probes.h"
#include "setup/mcp_config_writer.h"

namespace kelvano {
namespace {

using Style = Element::Style;

// The catalogue's MCP servers to pick from, with a key field for those that take one.
class MCPPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        const MCPConfigWriter writer{host.context.services.fs, host.context.services.root};
        // Servers go to an agent; with none on the Mac there is nothing to add them to.
        if (agentProgramsFound(host.probes).empty() &&
            !host.context.services.fs->exists(writer.claudeDesktopFolder())) {
            return {
                ui::text("MCP servers need an AI agent, and none is installed (Claude Code, "
                         "Claude Desktop or Codex). Install Claude Code, then run the setup "
                         "again — or skip this step.",
                         Style::body, "mcp-no-agent")};
        }
        std::vector<Element> area;
        for (const auto& server : MCPServer::catalog()) {
            const std::string slug = server.slug;
            area.push_back(pickBox("mcp-" + slug, server.displayName, selected_, slug));
            area.push_back(ui::secondaryText(
                writer.isAlreadyAdded(slug) ? "Already added" : server.summary, Style::caption));
            if (std::holds_alternative<MCPServer::KeylessOptionalKey>(server.connection)) {
                area.push_back(ui::secretField(
                    "mcp-key-" + slug, "API key (optional — unlocks full features)", keys_[slug],
                    [this, slug](const std::string& key) { keys_[slug] = key; }));
            }
        }
        area.push_back(webLink(
            host.context.platform, "mcp-browse", "Browse curated lists of more MCP servers →",
            std::string(addresses::kPublisherSite) + "/kelvano/ai-skills-and-mcp-servers"));
        Element addButton = ui::button("add-mcp", "Add selected", Element::Role::prominent,
                                       [this, install = host.install] { add(install); });
        // Nothing ticked, nothing to add.
        addButton.enabled = !selected_.empty();
        area.push_back(std::move(addButton));
        return area;
    }

private:
    void add(const std::function<void(std::string, std::string, std::vector<ClaudeRemediation>)>&
                 install) {
        std::vector<ClaudeRemediation> chosen;
        for (const auto& server : MCPServer::catalog()) {
            if (!selected_.count(server.slug))
                continue;
            const auto key = keys_.find(server.slug);
            chosen.push_back(ClaudeRemediation::addMCPServer(
                server, key != keys_.end() && !key->second.empty() ? std::optional(key->second)
                                                                   : std::nullopt));
        }
        if (!chosen.empty())
            install("mcp", "Add MCP servers", std::move(chosen));
    }

    std::set<std::string> selected_;
    std::map<std::string, std::string> keys_;
};

}  // namespace

std::unique_ptr<DomainPanel> makeMCPPanel() {
    return std::make_unique<MCPPanel>();
}

}  // namespace kelvano
