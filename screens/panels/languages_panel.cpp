#include <set>

#include "profile/language_detector.h"
#include "screens/domain_panel.h"

namespace kelvano {
namespace {

using Style = Element::Style;

// The languages to install, each with what is already on the Mac.
class LanguagesPanel final : public DomainPanel {
public:
    std::vector<Element> render(const PanelHost& host) override {
        std::vector<Element> area;
        const LanguageDetector detector{host.context.services.fs, host.context.services.root};
        for (const auto language : kAllLanguages) {
            const std::string value = rawValue(language);
            area.push_back(pickBox("lang-" + value, displayName(language), selected_, language));
            if (const auto note = detector.detect(language).statusText())
                area.push_back(ui::secondaryText(*note, Style::caption, "lang-note-" + value));
        }
        area.push_back(ui::button("install-languages", "Install selected languages",
                                  Element::Role::prominent, [this, install = host.install] {
                                      install("languages", "Install languages",
                                              ClaudeRemediation::forLanguages(selected_));
                                  }));
        return area;
    }

private:
    std::set<KelvanoLanguage> selected_;
};

}  // namespace

std::unique_ptr<DomainPanel> makeLanguagesPanel() {
    return std::make_unique<LanguagesPanel>();
}

}  // namespace kelvano
