#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/app_context.h"
#include "screens/view.h"

namespace kelvano {

// The frame of a guided screen: large semibold title, explainer, the content, and the article
// link at the foot.
struct ScreenScaffold {
    std::string title;
    std::string explainer;
    std::optional<std::string> titleAccessibilityIdentifier;
    std::optional<std::string> explainerAccessibilityIdentifier;
    std::vector<Element> content;

    Element render(const AppContext& context) const;
};

}  // namespace kelvano
