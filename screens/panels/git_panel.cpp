#include "product/addresses.h"
#include "screens/domain_panel.h"

namespace kelvano {
namespace {

using Style = Element::Style;

// The Git identity (unless set) and the GitHub sign-in, with the GitHub CLI when it is missing.
class GitPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        std::vector<Element> area;
        if (host.probes.gitIdentitySet) {
            area.push_back(
                ui::text("Your Git name and email are already set. Sign in to GitHub to finish.",
                         Style::body, "git-identity-set"));
        } else {
            area.push_back(ui::textField("git-name", "Your name", name_,
                                         [this](const std::string& name) { name_ = name; }));
            area.push_back(ui::textField("git-email", "you@example.com", email_,
                                         [this](const std::string& email) { email_ = email; }));
        }
        area.push_back(webLink(host.context.platform, "git-signup", "Create a GitHub account →",
                               addresses::kGitHubSignUp));
        area.push_back(ui::button(
            "setup-git", "Set up Git with GitHub", Element::Role::prominent,
            [this, ghPresent = host.probes.ghPresent, ghAuthed = host.probes.ghAuthed,
             install = host.install] {
                std::vector<ClaudeRemediation> batch;
                if (!ghPresent)
                    batch.push_back(ClaudeRemediation::simple(ClaudeRemediation::Kind::installGh));
                if (!name_.empty() && !email_.empty())
                    batch.push_back(ClaudeRemediation::configureGit(name_, email_));
                if (!ghAuthed)
                    batch.push_back(ClaudeRemediation::simple(ClaudeRemediation::Kind::githubAuth));
                install("git", "Set up Git with GitHub", std::move(batch));
            }));
        return area;
    }

private:
    std::string name_;
    std::string email_;
};

}  // namespace

std::unique_ptr<DomainPanel> makeGitPanel() {
    return std::make_unique<GitPanel>();
}

}  // namespace kelvano
