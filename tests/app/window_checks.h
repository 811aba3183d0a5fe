#pragma once

// Checks a window's widgets as a user of the keyboard or a screen reader meets them.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

namespace kelvano::testing {

// Every enabled control that takes focus and has no accessible name, by object name.
inline std::vector<std::string> unnamedControls(const QWidget& top) {
    std::vector<std::string> unnamed;
    for (const QWidget* widget : top.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&top) || widget->focusPolicy() == Qt::NoFocus ||
            !widget->isEnabled())
            continue;
        // The viewports and scroll bars of a scroll area are the toolkit's own.
        if (widget->objectName().startsWith("qt_") || widget->inherits("QScrollBar") ||
            widget->inherits("QScrollArea"))
            continue;
        if (widget->accessibleName().trimmed().isEmpty())
            unnamed.push_back(std::string(widget->metaObject()->className()) + " \"" +
                              widget->objectName().toStdString() + "\"");
    }
    return unnamed;
}

// Every label or button whose content needs more room than it was given: text cut off at the
// bottom or the right, or a widget running past the right edge of `top`.
inline std::vector<std::string> clippedWidgets(const QWidget& top) {
    std::vector<std::string> clipped;
    const auto name = [](const QWidget* widget, const char* what) {
        return std::string(what) + ": " + widget->metaObject()->className() + " \"" +
               widget->objectName().toStdString() + "\" " +
               (qobject_cast<const QLabel*>(widget)
                    ? qobject_cast<const QLabel*>(widget)->text().left(60).toStdString()
                : qobject_cast<const QAbstractButton*>(widget)
                    ? qobject_cast<const QAbstractButton*>(widget)->text().toStdString()
                    : std::string());
    };
    for (const QWidget* widget : top.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&top) || widget->objectName().startsWith("qt_"))
            continue;
        const int right = widget->mapTo(&top, QPoint(widget->width(), 0)).x();
        const QWidget* viewport = widget->parentWidget();
        while (viewport && viewport->objectName() != "qt_scrollarea_viewport")
            viewport = viewport->parentWidget();
        const int edge =
            viewport ? viewport->mapTo(&top, QPoint(viewport->width(), 0)).x() : top.width();
        if (right > edge + 1)
            clipped.push_back(name(widget, "past the edge"));
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->pixmap().isNull() && label->wordWrap() &&
                label->heightForWidth(label->width()) > label->height() + 1)
                clipped.push_back(name(widget, "cut off at the bottom"));
            if (label->pixmap().isNull() && !label->wordWrap() &&
                label->sizeHint().width() > label->width() + 1)
                clipped.push_back(name(widget, "cut off at the right"));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (button->sizeHint().width() > button->width() + 1)
                clipped.push_back(name(widget, "cut off"));
        }
    }
    return clipped;
}

}  // namespace kelvano::testing
