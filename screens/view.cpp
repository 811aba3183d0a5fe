/*
 * Builds the Element tree that screens return from render, finds and walks nodes in it, and turns
 * it into ordered JSON. Each builder fills a fresh Element and sets only the fields its kind uses;
 * row and card reuse column, secretField reuses textField, and choice puts a symbol beside a
 * button. withSheet builds a column of the disabled screen and a sheet node holding one child;
 * hasSheet recognises that shape, and withPlace relies on it to put the place on the screen
 * underneath. toJSON writes each kind's own keys, then the shared label, enabled state and
 * children.
 */
#include "screens/view.h"

namespace kelvano {
namespace ui {

Element column(std::vector<Element> children, std::string id) {
    Element element;
    element.kind = Element::Kind::column;
    element.id = std::move(id);
    element.children = std::move(children);
    return element;
}

Element row(std::vector<Element> children, std::string id) {
    // A row is a column with only its kind changed, so it keeps the same children and id.
    Element element = column(std::move(children), std::move(id));
    element.kind = Element::Kind::row;
    return element;
}

Element card(std::vector<Element> children, std::string id) {
    Element element = column(std::move(children), std::move(id));
    // A card stays a column in kind; only the card flag sets it apart.
    element.card = true;
    return element;
}

Element text(std::string content, Element::Style style, std::string id) {
    Element element;
    element.kind = Element::Kind::text;
    element.text = std::move(content);
    element.style = style;
    element.id = std::move(id);
    return element;
}

Element secondaryText(std::string content, Element::Style style, std::string id) {
    Element element = text(std::move(content), style, std::move(id));
    // secondary is a flag on a text element, not a kind of its own, so toJSON writes it only when
    // set.
    element.secondary = true;
    return element;
}

Element button(std::string id, std::string label, Element::Role role,
               std::function<void()> onPress) {
    Element element;
    element.kind = Element::Kind::button;
    element.id = std::move(id);
    element.text = std::move(label);
    element.role = role;
    element.onPress = std::move(onPress);
    return element;
}

Element link(std::string id, std::string label, std::string url, std::function<void()> onPress) {
    Element element;
    element.kind = Element::Kind::link;
    element.id = std::move(id);
    element.text = std::move(label);
    element.url = std::move(url);
    // Links always get the footnote style; the caller gives no style.
    element.style = Element::Style::footnote;
    element.onPress = std::move(onPress);
    return element;
}

Element checkbox(std::string id, std::string label, bool checked,
                 std::function<void(bool)> onToggle) {
    Element element;
    element.kind = Element::Kind::checkbox;
    element.id = std::move(id);
    element.text = std::move(label);
    element.checked = checked;
    element.onToggle = std::move(onToggle);
    return element;
}

Element textField(std::string id, std::string placeholder, std::string value,
                  std::function<void(const std::string&)> onEdit) {
    Element element;
    element.kind = Element::Kind::textField;
    element.id = std::move(id);
    // For a text field, text holds the placeholder and value holds the entry, which is how toJSON
    // reads them.
    element.text = std::move(placeholder);
    element.value = std::move(value);
    element.onEdit = std::move(onEdit);
    return element;
}

Element secretField(std::string id, std::string placeholder, std::string value,
                    std::function<void(const std::string&)> onEdit) {
    Element element =
        textField(std::move(id), std::move(placeholder), std::move(value), std::move(onEdit));
    // A secret field is a text field with the secret flag, which makes toJSON mask its value.
    element.secret = true;
    return element;
}

Element disabled(Element element) {
    // The std::function refers to itself by reference so the lambda can recurse, and it lives only
    // for this call. Only interactive elements are disabled; layout and text nodes are walked
    // through unchanged.
    std::function<void(Element&)> disable = [&disable](Element& element) {
        if (element.isInteractive())
            element.enabled = false;
        for (auto& child : element.children)
            disable(child);
    };
    disable(element);
    return element;
}

Element withSheet(Element base, Element content, std::string id) {
    // Disabling the base means nothing under the sheet can be pressed while the sheet is up.
    base = disabled(std::move(base));
    Element sheet;
    sheet.kind = Element::Kind::sheet;
    sheet.id = std::move(id);
    sheet.children.push_back(std::move(content));
    // The result has exactly the shape hasSheet checks: a column whose two children are the base
    // and a sheet with one child.
    return column({std::move(base), std::move(sheet)});
}

Element progress(std::string label, std::string id) {
    Element element;
    element.kind = Element::Kind::progress;
    element.text = std::move(label);
    element.id = std::move(id);
    return element;
}

Element symbol(std::string name, std::string tint, std::string label) {
    Element element;
    element.kind = Element::Kind::symbol;
    element.text = std::move(name);
    element.tint = std::move(tint);
    element.label = std::move(label);
    return element;
}

Element choice(std::string id, std::string label, bool chosen, std::function<void()> onChoose) {
    Element answer =
        button(std::move(id), std::move(label), Element::Role::borderless, std::move(onChoose));
    answer.checked = chosen;
    // The chosen state shows twice: as the filled or empty circle symbol, and as checked on the
    // button, which toJSON writes out.
    return row({symbol(chosen ? "largecircle.fill.circle" : "circle", ""), std::move(answer)});
}

Element steps(std::string group, std::vector<Element::StepMark> marks, std::string id) {
    Element element;
    element.kind = Element::Kind::steps;
    element.text = std::move(group);
    element.id = std::move(id);
    element.stepMarks = std::move(marks);
    return element;
}

Element withPlace(Element screen, Element place) {
    // A screen with a sheet up: the place belongs to the screen underneath.
    Element* target = hasSheet(screen) ? &screen.children.front() : &screen;
    // A column target gets the place as its first child; any other target is wrapped in a new
    // column with the place above it. With a sheet up, the sheet node stays second, so hasSheet
    // still holds afterwards.
    if (target->kind == Element::Kind::column)
        target->children.insert(target->children.begin(), std::move(place));
    else
        *target = column({std::move(place), std::move(*target)});
    return screen;
}

Element labelled(Element element, std::string label) {
    element.label = std::move(label);
    return element;
}

Element cancelling(Element button) {
    button.cancels = true;
    return button;
}

}  // namespace ui

bool hasSheet(const Element& tree) {
    // Any column of this shape counts, whether or not withSheet built it; a sheet node with zero
    // or two children does not.
    return tree.kind == Element::Kind::column && tree.children.size() == 2 &&
           tree.children.back().kind == Element::Kind::sheet &&
           tree.children.back().children.size() == 1;
}

const Element* findElement(const Element& root, const std::string& id) {
    // An empty id never matches, so elements without an id cannot be found; the search is
    // depth-first and returns the first match in child order.
    if (!id.empty() && root.id == id)
        return &root;
    for (const auto& child : root.children) {
        if (const Element* found = findElement(child, id))
            return found;
    }
    return nullptr;
}

void forEachElement(const Element& root, const std::function<void(const Element&)>& visit) {
    // Each node is visited before its children, which are visited in order.
    visit(root);
    for (const auto& child : root.children)
        forEachElement(child, visit);
}

const char* kindName(Element::Kind kind) {
    switch (kind) {
        case Element::Kind::column:
            return "column";
        case Element::Kind::row:
            return "row";
        case Element::Kind::text:
            return "text";
        case Element::Kind::button:
            return "button";
        case Element::Kind::link:
            return "link";
        case Element::Kind::checkbox:
            return "checkbox";
        case Element::Kind::textField:
            return "textField";
        case Element::Kind::picker:
            return "picker";
        case Element::Kind::progress:
            return "progress";
        case Element::Kind::transcript:
            return "transcript";
        case Element::Kind::sheet:
            return "sheet";
        case Element::Kind::steps:
            return "steps";
        case Element::Kind::symbol:
            // symbol falls through to the final return, which also covers any value outside the
            // enum.
            break;
    }
    return "symbol";
}

namespace {

const char* styleName(Element::Style style) {
    switch (style) {
        case Element::Style::largeTitle:
            return "largeTitle";
        case Element::Style::title:
            return "title";
        case Element::Style::headline:
            return "headline";
        case Element::Style::body:
            return "body";
        case Element::Style::callout:
            return "callout";
        case Element::Style::footnote:
            return "footnote";
        case Element::Style::caption:
            return "caption";
        case Element::Style::monospaced:
            // monospaced falls through to the final return, which also covers any value outside
            // the enum.
            break;
    }
    return "monospaced";
}

const char* roleName(Element::Role role) {
    switch (role) {
        case Element::Role::prominent:
            return "prominent";
        case Element::Role::bordered:
            return "bordered";
        case Element::Role::borderless:
            // borderless falls through to the final return, which also covers any value outside
            // the enum.
            break;
    }
    return "borderless";
}

}  // namespace

nlohmann::ordered_json toJSON(const Element& element) {
    // ordered_json keeps keys in insertion order: kind, id, the kind's own keys,
    // accessibilityLabel, enabled, children.
    nlohmann::ordered_json json;
    json["kind"] = kindName(element.kind);
    if (!element.id.empty())
        json["id"] = element.id;
    switch (element.kind) {
        case Element::Kind::text:
            json["text"] = element.text;
            json["style"] = styleName(element.style);
            if (element.secondary)
                json["secondary"] = true;
            break;
        case Element::Kind::button:
            json["label"] = element.text;
            json["role"] = roleName(element.role);
            // checked is written only when set, so a plain button carries no checked key.
            if (element.checked)
                json["checked"] = *element.checked;  // an answer, or a score, that is chosen
            break;
        case Element::Kind::link:
            json["label"] = element.text;
            json["url"] = element.url;
            break;
        case Element::Kind::checkbox:
            json["label"] = element.text;
            // An unset checkbox is written as unchecked.
            json["checked"] = element.checked.value_or(false);
            break;
        case Element::Kind::textField:
            json["placeholder"] = element.text;
            if (element.multiline)
                json["multiline"] = true;
            if (element.secret) {
                json["secret"] = true;
                // A non-empty secret is written as four dots and an empty one as an empty string,
                // so the entered text never reaches the JSON.
                json["value"] = element.value.value_or("").empty() ? "" : "••••";
            } else {
                json["value"] = element.value.value_or("");
            }
            break;
        case Element::Kind::picker:
            json["options"] = element.options;
            json["value"] = element.value.value_or("");
            break;
        case Element::Kind::progress:
            json["label"] = element.text;
            break;
        case Element::Kind::transcript:
            json["lines"] = element.lines;
            break;
        case Element::Kind::symbol:
            json["symbol"] = element.text;
            json["tint"] = element.tint;
            break;
        case Element::Kind::steps: {
            json["group"] = element.text;
            auto marks = nlohmann::ordered_json::array();
            for (const auto& mark : element.stepMarks)
                marks.push_back({{"name", mark.name}, {"state", mark.state}});
            json["steps"] = std::move(marks);
            break;
        }
        case Element::Kind::column:
        case Element::Kind::row:
        case Element::Kind::sheet:
            break;
    }
    if (!element.label.empty())
        json["accessibilityLabel"] = element.label;
    // enabled is written only for interactive kinds.
    if (element.isInteractive())
        json["enabled"] = element.enabled;
    // Leaves get no children key; children are converted recursively, in order.
    if (!element.children.empty()) {
        auto children = nlohmann::ordered_json::array();
        for (const auto& child : element.children)
            children.push_back(toJSON(child));
        json["children"] = std::move(children);
    }
    return json;
}

}  // namespace kelvano
