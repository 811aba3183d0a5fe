#include "screens/domain_panel.h"

namespace kelvano {
namespace {

// Codex comes as the CLI and the desktop app, installed together.
class CodexPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        return {ui::button("install-codex", "Install Codex", Element::Role::prominent,
                           [offered = host.offered, install = host.install] {
                               install("codex", "Install Codex", offered);
                           })};
    }
};

}  // namespace

std::unique_ptr<DomainPanel> makeCodexPanel() {
    return std::make_unique<CodexPanel>();
}

}  // namespace kelvano
