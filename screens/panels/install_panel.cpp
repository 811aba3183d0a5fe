#include "screens/domain_panel.h"

namespace kelvano {
namespace {

// One button per offered install, each with the caption that says what it will do.
class InstallPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        std::vector<Element> area;
        for (const auto& remediation : host.offered) {
            area.push_back(
                ui::button("install-" + remediation.id(), remediation.title(),
                           Element::Role::prominent, [remediation, install = host.install] {
                               install(remediation.id(), remediation.title(), {remediation});
                           }));
            if (!remediation.caption().empty())
                area.push_back(ui::secondaryText(remediation.caption(), Element::Style::footnote));
        }
        return area;
    }
};

}  // namespace

std::unique_ptr<DomainPanel> makeInstallPanel() {
    return std::make_unique<InstallPanel>();
}

}  // namespace kelvano
