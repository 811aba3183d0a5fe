/*
 * Chooses the action panel for a setup domain from its identifier: a fixed table pairs six
 * identifiers with the functions that make their own panels, and every other identifier gets the
 * generic install panel.
 */
#include <string_view>

#include "screens/domain_panel.h"

namespace kelvano {

std::unique_ptr<DomainPanel> makeLanguagesPanel();
std::unique_ptr<DomainPanel> makeProjectPanel();
std::unique_ptr<DomainPanel> makeSkillsPanel();
std::unique_ptr<DomainPanel> makeMCPPanel();
std::unique_ptr<DomainPanel> makeGitPanel();
std::unique_ptr<DomainPanel> makeCodexPanel();
std::unique_ptr<DomainPanel> makeInstallPanel();

std::unique_ptr<DomainPanel> makeDomainPanel(const std::string& domainID) {
    static constexpr std::pair<std::string_view, std::unique_ptr<DomainPanel> (*)()> kPanels[] = {
        {"languages", makeLanguagesPanel},
        {"project", makeProjectPanel},
        {"skills", makeSkillsPanel},
        {"mcp", makeMCPPanel},
        {"git", makeGitPanel},
        {"codex", makeCodexPanel},
    };
    for (const auto& [id, make] : kPanels) {
        // The match is exact and case-sensitive, so "Git" or an empty identifier finds no row.
        if (id == domainID)
            return make();
    }
    // Reached for any identifier not in the table; a domain with its own panel needs a row above,
    // or it shows the install panel instead.
    return makeInstallPanel();
}

}  // namespace kelvano
