#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "app/window/theme.h"
#include "screens/view.h"

namespace kelvano {

// A text style's size in points; controls (buttons, checkboxes, fields) use the body size.
int pointSize(Element::Style style);

// Turns a view tree into Qt widgets inside a host widget. When a new tree has the same shape as
// the last one (the same kinds and identifiers in the same order) the widgets are updated in
// place, so a field being typed into keeps its text, cursor and focus; otherwise they are rebuilt.
// Widget signals call the handlers of the latest tree, then `changed`.
//
// Every widget is named for assistive technology: its object name is the element's identifier,
// its accessible name what it says (or the element's label), its description the caption.
//
// A tree has one default button, the one Return presses and the only one drawn in the accent
// colour: its first enabled prominent button (its first prominent one while none is enabled).
// Links and borderless buttons take Space, never Return.
class ViewRenderer {
public:
    // The widest a screen's column gets, so a line of text stays easy to read; a wider window
    // centres the column.
    static constexpr int kReadableWidth = 680;

    // `openLink`: a link written into a text ("[Tallowby](https://…)") is opened through it.
    ViewRenderer(QWidget* host, std::function<void()> changed,
                 std::function<void(const std::string&)> openLink = {},
                 Theme theme = Theme::forSystem());
    // Lays the tree out as a sheet's: it fills the host's height, and the buttons that end it go
    // in one row at the bottom right, the default (prominent) one rightmost with Cancel beside it.
    void layOutAsSheet();
    // Shows the tree; true when the widgets were built afresh (a new screen, not an update).
    bool show(Element tree);
    QWidget* widget(const std::string& id) const;
    // The button Return presses: the default button, while it is enabled.
    QPushButton* defaultButton() const;
    // Where focus goes when a screen appears: the first field to fill in, else the default button.
    QWidget* firstFocus() const;
    // The enabled element Escape presses (a sheet's Cancel); null when there is none.
    const Element* cancelElement() const;
    const Theme& theme() const { return theme_; }

private:
    QWidget* build(const Element& element);
    QWidget* buildSheetFooter(const std::vector<Element>& buttons, QWidget* parent);
    void composeSentence(QWidget* row, const Element& element);
    void update(QWidget* widget, const Element& element);
    const Element* current(const std::string& id) const;
    static std::string shape(const Element& element);
    // Makes the tree's default button the one default, drawn as such, and starts the caption
    // under a checkbox or radio button where its label starts.
    void settle();

    QWidget* host_;
    std::function<void()> changed_;
    std::function<void(const std::string&)> openLink_;
    Theme theme_;
    Element tree_;
    std::string shape_;
    QWidget* root_ = nullptr;
    QBoxLayout* measure_ = nullptr;  // centres the root in the host, at most kReadableWidth wide
    bool sheet_ = false;
    bool inScale_ = false;  // building the buttons of a scale
    std::map<std::string, QWidget*> widgets_;
    std::vector<QWidget*> order_;  // every built widget, in tree order
    QPointer<QPushButton> default_;
};

}  // namespace kelvano
