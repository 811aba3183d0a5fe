#include "screens/scaffold.h"

namespace kelvano {

Element ScreenScaffold::render(const AppContext& context) const {
    Element title = ui::text(this->title, Element::Style::largeTitle,
                             titleAccessibilityIdentifier.value_or(""));
    Element explainerText =
        ui::text(explainer, Element::Style::body, explainerAccessibilityIdentifier.value_or(""));
    std::vector<Element> children = {std::move(title), std::move(explainerText)};
    children.push_back(ui::column(content));
    const std::string article = context.product->urls().javaUnableToLocate;
    children.push_back(
        webLink(context.platform, "article-link", "Read the article on Tallowby", article));
    return ui::column(std::move(children));
}

}  // namespace kelvano
