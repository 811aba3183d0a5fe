#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "screens/view.h"

namespace kelvano {

// Turns a view tree into Qt widgets inside a host widget. When a new tree has the same shape as
// the last one (the same kinds and identifiers in the same order) the widgets are updated in
// place, so a field being typed into keeps its text, cursor and focus; otherwise they are rebuilt.
// Widget signals call the handlers of the latest tree, then `changed`.
class ViewRenderer {
public:
    ViewRenderer(QWidget* host, std::function<void()> changed);
    void show(Element tree);
    QWidget* widget(const std::string& id) const;

private:
    QWidget* build(const Element& element);
    void update(QWidget* widget, const Element& element);
    const Element* current(const std::string& id) const;
    static std::string shape(const Element& element);

    QWidget* host_;
    std::function<void()> changed_;
    Element tree_;
    std::string shape_;
    QWidget* root_ = nullptr;
    std::map<std::string, QWidget*> widgets_;
    std::vector<QWidget*> order_;  // every built widget, in tree order
};

}  // namespace kelvano
