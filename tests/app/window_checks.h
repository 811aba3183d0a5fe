#pragma once

// Checks a window's widgets as a user of the keyboard or a screen reader meets them.
#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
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

// What a label shows, for messages.
inline std::string shownText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text().left(60).toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().toStdString();
    return widget->objectName().toStdString();
}

// The visible widgets a box layout holds, in its order.
inline std::vector<QWidget*> laidOut(const QLayout& layout) {
    std::vector<QWidget*> widgets;
    for (int i = 0; i < layout.count(); ++i) {
        if (QWidget* widget = layout.itemAt(i)->widget(); widget && !widget->isHidden())
            widgets.push_back(widget);
    }
    return widgets;
}

// A mark that leads a row: a status symbol or a bullet (a character or two that is no word).
inline bool isMark(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label)
        return false;
    const QString text = label->text();
    return !label->pixmap().isNull() || (!text.isEmpty() && text.size() <= 2 &&
                                         std::none_of(text.begin(), text.end(), [](QChar c) {
                                             return c.isLetterOrNumber() || c.isSpace();
                                         }));
}

// Rows that lead with a mark whose text does not start right after the mark at the row's left,
// or (when nothing follows it) does not reach the row's right edge: the text wraps in all the
// room the mark leaves.
inline std::vector<std::string> misplacedRows(const QWidget& top) {
    std::vector<std::string> misplaced;
    for (const QWidget* row : top.findChildren<QWidget*>()) {
        const auto* layout = qobject_cast<const QHBoxLayout*>(row->layout());
        if (!layout || !row->isVisibleTo(&top))
            continue;
        const std::vector<QWidget*> items = laidOut(*layout);
        if (items.size() < 2 || !isMark(items[0]) || !qobject_cast<const QLabel*>(items[1]) ||
            isMark(items[1]))
            continue;
        const QRect mark = items[0]->geometry();
        const QRect text = items[1]->geometry();
        const std::string name = "\"" + shownText(items[1]) + "\"";
        if (mark.left() > 1)
            misplaced.push_back(name + ": its mark is " + std::to_string(mark.left()) +
                                " px into the row");
        if (text.left() > mark.right() + 1 + layout->spacing() + 1)
            misplaced.push_back(name + ": starts " +
                                std::to_string(text.left() - mark.right() - 1) +
                                " px after its mark");
        if (items.size() == 2 && text.right() < row->width() - 2)
            misplaced.push_back(name + ": ends " + std::to_string(row->width() - 1 - text.right()) +
                                " px before the row's right edge");
    }
    return misplaced;
}

// Buttons side by side with more than a spacing between them.
inline std::vector<std::string> scatteredButtons(const QWidget& top) {
    std::vector<std::string> scattered;
    for (const QWidget* row : top.findChildren<QWidget*>()) {
        if (!row->layout() || !row->isVisibleTo(&top))
            continue;
        const std::vector<QWidget*> items = laidOut(*row->layout());
        for (size_t i = 1; i < items.size(); ++i) {
            if (!qobject_cast<const QAbstractButton*>(items[i - 1]) ||
                !qobject_cast<const QAbstractButton*>(items[i]) ||
                items[i - 1]->y() != items[i]->y())
                continue;
            const int gap = items[i]->x() - items[i - 1]->geometry().right() - 1;
            if (gap > row->layout()->spacing() + 1)
                scattered.push_back("\"" + shownText(items[i - 1]) + "\" and \"" +
                                    shownText(items[i]) + "\": " + std::to_string(gap) +
                                    " px apart");
        }
    }
    return scattered;
}

// Texts wider than `measure`.
inline std::vector<std::string> widerThan(const QWidget& top, int measure) {
    std::vector<std::string> wide;
    for (const QLabel* label : top.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&top) && label->pixmap().isNull() && label->width() > measure)
            wide.push_back("\"" + shownText(label) + "\": " + std::to_string(label->width()) +
                           " px");
    }
    return wide;
}

// What is wrong with a sheet's buttons: they go in one row at the foot of the sheet's content,
// against its right edge, the default (prominent) one rightmost.
inline std::vector<std::string> sheetButtonFaults(const QWidget& sheet) {
    const auto* footer = sheet.findChild<const QWidget*>("sheet-buttons");
    if (!footer || !footer->isVisibleTo(&sheet))
        return {"no row of buttons"};
    std::vector<std::string> faults;
    std::vector<QWidget*> buttons = laidOut(*footer->layout());
    if (buttons.empty())
        return {"an empty row of buttons"};
    std::sort(buttons.begin(), buttons.end(),
              [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    const QWidget* column = footer->parentWidget();
    for (const QWidget* button : buttons) {
        if (button->y() != buttons.front()->y())
            faults.push_back("\"" + shownText(button) + "\" is not in the row");
        if (button->property("kelvanoRole").toInt() == 1 && button != buttons.back())
            faults.push_back("the default button \"" + shownText(button) + "\" is not rightmost");
    }
    if (footer->x() + buttons.back()->geometry().right() < column->width() - 2)
        faults.push_back(
            "the buttons end " +
            std::to_string(column->width() - 1 - footer->x() - buttons.back()->geometry().right()) +
            " px before the right edge");
    if (footer->geometry().bottom() < column->height() - 2)
        faults.push_back("the buttons sit " +
                         std::to_string(column->height() - 1 - footer->geometry().bottom()) +
                         " px above the foot of the sheet");
    for (const QPushButton* other : sheet.findChildren<QPushButton*>()) {
        if (other->isVisibleTo(&sheet) && other->parentWidget() != footer &&
            other->mapTo(&sheet, QPoint(0, 0)).y() >= footer->mapTo(&sheet, QPoint(0, 0)).y())
            faults.push_back("\"" + shownText(other) + "\" is beside or below the row");
    }
    return faults;
}

// The lines a word-wrapped label shows, as it lays its text out.
inline std::vector<QString> wrappedLines(const QLabel& label) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);  // as a label wraps: at word boundaries only
    document.setDefaultTextOption(option);
    if (label.textFormat() == Qt::RichText)
        document.setHtml(label.text());
    else
        document.setPlainText(label.text());
    document.setTextWidth(label.contentsRect().width());
    document.size();  // lays the whole text out
    std::vector<QString> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.push_back(block.text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

}  // namespace kelvano::testing
