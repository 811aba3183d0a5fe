#include "screens/domain_panel.h"

namespace kelvano {
namespace {

// The example projects under ~/Documents, or the simple one in a folder the user chooses.
class ProjectPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        std::vector<ClaudeRemediation> projects;
        for (const auto& remediation : host.offered) {
            if (remediation.kind() == ClaudeRemediation::Kind::createProject)
                projects.push_back(ClaudeRemediation::createProject(
                    std::get<ClaudeRemediation::CreateProject>(remediation.payload())
                        .projectTemplate,
                    std::nullopt));
        }
        std::vector<Element> area;
        area.push_back(
            ui::button("create-project",
                       projects.size() > 1 ? "Install examples" : "Create the example project",
                       Element::Role::prominent, [projects, install = host.install] {
                           install("project", "Set up a project", projects);
                       }));
        area.push_back(ui::button(
            "choose-project-folder", "Choose my folder…", Element::Role::bordered,
            [platform = host.context.platform, alive = host.alive, install = host.install] {
                platform->chooseFolder({"Choose", "Choose a folder for Claude to work in"},
                                       [alive, install](std::optional<std::string> folder) {
                                           if (alive.expired() || !folder)
                                               return;
                                           install("project-choose", "Set up a project",
                                                   {ClaudeRemediation::createProject(
                                                       ProjectTemplate::simple, *folder)});
                                       });
            }));
        return area;
    }
};

}  // namespace

std::unique_ptr<DomainPanel> makeProjectPanel() {
    return std::make_unique<ProjectPanel>();
}

}  // namespace kelvano
