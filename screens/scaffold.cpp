/*
 * Lays out a guided screen: the title and explainer with their optional accessibility identifiers,
 * then the screen's content in a column. A default article link follows at the foot, unless the
 * content already links to one of the product's own articles.
 */
#include "screens/scaffold.h"

namespace kelvano {

Element ScreenScaffold::render(const AppContext& context) const {
    Element title = ui::text(this->title, Element::Style::largeTitle,
                             titleAccessibilityIdentifier.value_or(""));
    Element explainerText =
        ui::text(explainer, Element::Style::body, explainerAccessibilityIdentifier.value_or(""));
    std::vector<Element> children = {std::move(title), std::move(explainerText)};
    Element body = ui::column(content);
    // One article link a screen: a screen that links to an article of its own has no second.
    const ProductURLs& urls = context.product->urls();
    const std::string article = urls.javaUnableToLocate;
    bool linked = false;
    // For example, content holding a link to urls.javaDownload sets linked, so no foot link is
    // added; links to any other address leave it false.
    forEachElement(body, [&](const Element& element) {
        if (element.kind != Element::Kind::link)
            return;
        for (const std::string* own : {&urls.javaUnableToLocate, &urls.javaDownload, &urls.javaHome,
                                       &urls.commandLineTools, &urls.macosUpgrade})
            linked = linked || element.url == *own;
    });
    children.push_back(std::move(body));
    if (!linked)
        children.push_back(
            webLink(context.platform, "article-link", "Read the article on Tallowby", article));
    return ui::column(std::move(children));
}

}  // namespace kelvano
