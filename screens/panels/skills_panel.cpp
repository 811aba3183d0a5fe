#include <set>

#include "product/addresses.h"
#include "screens/domain_panel.h"
#include "setup/claude_probes.h"
#include "setup/skill_folder_installer.h"

namespace kelvano {
namespace {

using Style = Element::Style;

// The catalogue's skills to pick from; the preselected ones start picked unless installed.
class SkillsPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        // The probes looked for the agents' programs wherever they were installed from.
        const SkillFolderInstaller installer{host.context.services.fs,
                                             agentProgramsFound(host.probes)};
        const bool developer = hasDeveloperTooling(host.profile);
        // Skills go to an agent; with none on the Mac there is nothing to add them to.
        if (installer.agentsHere().empty()) {
            return {
                ui::text("Skills need an AI agent, and none that takes them is installed "
                         "(Claude Code or Codex). Install Claude Code, then run the setup "
                         "again — or skip this step.",
                         Style::body, "skills-no-agent")};
        }
        if (!seeded_) {
            seeded_ = true;
            for (const auto& skill : ClaudeSkill::catalog()) {
                if (skill.preselected && !installer.isInstalled(skill.slug))
                    selected_.insert(skill.slug);
            }
        }
        std::vector<Element> area;
        for (const auto& skill : ClaudeSkill::catalog()) {
            if (skill.developerOnly && !developer)
                continue;
            const std::string slug = skill.slug;
            area.push_back(pickBox("skill-" + slug, skill.displayName, selected_, slug));
            area.push_back(ui::secondaryText(
                installer.isInstalled(slug) ? "Already installed" : skill.badge, Style::caption));
        }
        area.push_back(
            webLink(host.context.platform, "skills-browse", "Browse curated lists of more skills →",
                    std::string(addresses::kPublisherSite) + "/kelvano/ai-skills-and-mcp-servers"));
        std::vector<ClaudeRemediation> chosen;
        for (const auto& skill : ClaudeSkill::catalog()) {
            if (selected_.count(skill.slug) && (!skill.developerOnly || developer))
                chosen.push_back(ClaudeRemediation::installSkill(skill));
        }
        Element add = ui::button("add-skills", "Add selected", Element::Role::prominent,
                                 [chosen, install = host.install] {
                                     if (!chosen.empty())
                                         install("skills", "Add skills", chosen);
                                 });
        // Nothing ticked, nothing to add.
        add.enabled = !chosen.empty();
        area.push_back(std::move(add));
        return area;
    }

private:
    std::set<std::string> selected_;
    bool seeded_ = false;
};

}  // namespace

std::unique_ptr<DomainPanel> makeSkillsPanel() {
    return std::make_unique<SkillsPanel>();
}

}  // namespace kelvano
