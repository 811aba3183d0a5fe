#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvano {

// One element of a screen's view tree. A screen renders its whole tree from its state; the window
// turns it into widgets (updating them in place by identifier), and tests and `--drive` act on it
// by identifier and label. Every interactive element carries its accessibility identifier.
struct Element {
    enum class Kind {
        column,      // children top to bottom
        row,         // children side by side
        text,        // `text` in `style`
        button,      // `text` as label, `role`; with `checked`, one that is or is not chosen
                     // (a borderless one is an answer to pick, drawn as a radio button)
        link,        // `text` as label, opens `url`
        checkbox,    // `text` as label, `checked`
        textField,   // `text` as placeholder, `value`
        picker,      // `options`, `value` the selected one
        progress,    // a busy indicator, `text` as its label (may be empty)
        transcript,  // `lines`, scrolled to the last
        symbol,      // a named symbol ("checkmark.circle.fill") with a `tint`
        sheet,       // a modal sheet over the rest of the tree: its one child is the content
        steps,       // where the user is: `text` names the group, `stepMarks` its steps
    };
    // Text sizes, from the platform's type scale.
    enum class Style { largeTitle, title, headline, body, callout, footnote, caption, monospaced };
    enum class Role { prominent, bordered, borderless };

    Kind kind = Kind::column;
    std::string id;  // accessibility identifier; empty for plain layout and plain text
    std::string text;
    // What assistive technology reads: `label` when the visible text says less than the control
    // does (a link "Read more →", a symbol), and `caption` as the longer description.
    std::string label;
    std::string caption;
    Style style = Style::body;
    bool secondary = false;  // the secondary (dimmed) colour
    bool large = false;      // a large control (the welcome button, the loading indicator)
    bool multiline = false;  // a text field of several lines
    bool secret = false;     // a text field whose value is never shown (an API key)
    bool card = false;       // a column drawn as a card (a domain's actions, a feedback form)
    Role role = Role::bordered;
    bool cancels = false;  // Escape presses it (a sheet's Cancel or Close)
    bool enabled = true;
    std::optional<std::string> value;
    std::optional<bool> checked;
    std::string url;
    std::string tint;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    struct StepMark {
        std::string name;
        std::string state;  // one of `step_state`
    };
    std::vector<StepMark> stepMarks;
    std::vector<Element> children;

    // What the element does when used. Called on the main thread.
    std::function<void()> onPress;                   // buttons and links (links open `url` too)
    std::function<void(const std::string&)> onEdit;  // text fields and pickers
    std::function<void(bool)> onToggle;              // checkboxes

    bool isInteractive() const {
        return kind == Kind::button || kind == Kind::link || kind == Kind::checkbox ||
               kind == Kind::textField || kind == Kind::picker;
    }
};

// The state of a step in a `steps` element.
namespace step_state {
inline constexpr const char* done = "done";
inline constexpr const char* current = "current";
inline constexpr const char* todo = "todo";
inline constexpr const char* skipped = "skipped";
inline constexpr const char* needsYou = "needs-you";
inline constexpr const char* failed = "failed";
}  // namespace step_state

// Building blocks, so screens read as a description of what they show.
namespace ui {
Element column(std::vector<Element> children, std::string id = {});
Element row(std::vector<Element> children, std::string id = {});
// A column drawn as a card, set apart from the screen around it.
Element card(std::vector<Element> children, std::string id = {});
Element text(std::string text, Element::Style style = Element::Style::body, std::string id = {});
Element secondaryText(std::string text, Element::Style style, std::string id = {});
Element button(std::string id, std::string label, Element::Role role,
               std::function<void()> onPress);
// `onPress` opens the link (see `webLink`): a link always does something.
Element link(std::string id, std::string label, std::string url, std::function<void()> onPress);
Element checkbox(std::string id, std::string label, bool checked,
                 std::function<void(bool)> onToggle);
Element textField(std::string id, std::string placeholder, std::string value,
                  std::function<void(const std::string&)> onEdit);
// A text field for a secret: the window masks what is typed, and the view tree's JSON never
// carries the value.
Element secretField(std::string id, std::string placeholder, std::string value,
                    std::function<void(const std::string&)> onEdit);
Element progress(std::string label = {}, std::string id = {});
Element symbol(std::string name, std::string tint, std::string label = {});
// One answer to a question that takes one: its radio mark and the answer, pressed to choose it.
Element choice(std::string id, std::string label, bool chosen, std::function<void()> onChoose);
// A group of steps with each one's state ("done", "current", …), for the user's place.
Element steps(std::string group, std::vector<Element::StepMark> marks, std::string id = {});
// `screen` with `place` (where the user is, a column of `steps`) above its content.
Element withPlace(Element screen, Element place);
// `element` read out as `label` (a busy indicator by what it waits for, a link by where it goes).
Element labelled(Element element, std::string label);
// `button` as the way out Escape takes.
Element cancelling(Element button);
// The element with every control in it disabled.
Element disabled(Element element);
// `base` with every control disabled, and `content` in a modal sheet over it.
Element withSheet(Element base, Element content, std::string id);
}  // namespace ui

// Whether the tree is a screen with a sheet over it, as `ui::withSheet` makes one: the screen
// first, the sheet (with its content as its one child) last.
bool hasSheet(const Element& tree);

// Depth-first search by identifier; null when absent.
const Element* findElement(const Element& root, const std::string& id);
// Every element in depth-first order.
void forEachElement(const Element& root, const std::function<void(const Element&)>& visit);

// The tree as the `--drive` protocol shows it: kind, id, text or label, style or role, enabled,
// value or checked, children.
nlohmann::ordered_json toJSON(const Element& element);
const char* kindName(Element::Kind kind);

}  // namespace kelvano
