#pragma once

// Checks a window's widgets as a user of the keyboard or a screen reader meets them.
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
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

// How many pixels of `after` are in the ring colour where `before` was not: what a control drew
// when it took focus (`before` and `after` are pictures of it without and with focus).
inline int ringPixels(const QImage& before, const QImage& after, const QColor& ring) {
    if (before.size() != after.size())
        return 0;
    const auto isRing = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - ring.red()) + std::abs(qGreen(pixel) - ring.green()) +
                   std::abs(qBlue(pixel) - ring.blue()) <=
               48;
    };
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (isRing(after.pixel(x, y)) && !isRing(before.pixel(x, y)))
                ++count;
        }
    }
    return count;
}

// A focus ring worth the name: a line of a couple of pixels around a control, not a speck.
inline constexpr int kRingPixels = 60;

}  // namespace kelvano::testing
