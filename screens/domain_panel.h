#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "profile/system_profile.h"
#include "screens/app_context.h"
#include "screens/view.h"
#include "setup/claude_probes.h"
#include "setup/claude_remediation.h"

namespace kelvano {

// One approved batch, waiting for (or shown in) the progress screen.
struct PendingInstall {
    std::string id;
    std::string title;
    std::vector<ClaudeRemediation> remediations;
    bool continuesPastFailure = false;
};

// What a domain's panel works from while the setup workflow shows it.
struct PanelHost {
    const AppContext& context;
    const SystemProfile& profile;
    const ClaudeProbeBundle& probes;
    // What the domain offers now (setup/setup_stages.h).
    const std::vector<ClaudeRemediation>& offered;
    // Drops results for a workflow that is gone.
    std::weak_ptr<void> alive;
    // Opens the progress screen for a batch; whether it moves past a failed step is the domain's.
    std::function<void(std::string id, std::string title, std::vector<ClaudeRemediation>)> install;
};

// The action area of one setup domain: its choices and install buttons, above the workflow's
// Skip. A panel keeps the user's choices while the workflow lives, across re-probes.
class DomainPanel {
public:
    virtual ~DomainPanel() = default;
    virtual std::vector<Element> render(const PanelHost& host) = 0;
};

// A checkbox that shows whether `key` is among the `picked` and adds or removes it.
template <class Key>
Element pickBox(std::string id, std::string label, std::set<Key>& picked, Key key) {
    const bool on = picked.count(key) > 0;
    return ui::checkbox(std::move(id), std::move(label), on, [&picked, key](bool now) {
        if (now)
            picked.insert(key);
        else
            picked.erase(key);
    });
}

// The panel of a domain: its own where it has one, otherwise one install button per offer.
std::unique_ptr<DomainPanel> makeDomainPanel(const std::string& domainID);

}  // namespace kelvano
