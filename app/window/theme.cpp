#include "app/window/theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOption>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kelvano {

Theme Theme::light() {
    Theme theme;
    theme.dark = false;
    theme.window = QColor("#f6f6f7");
    theme.card = QColor("#ffffff");
    theme.border = QColor("#d5d5da");
    theme.text = QColor("#1d1d1f");
    theme.secondary = QColor("#5a5a60");
    theme.link = QColor("#0a58ca");
    theme.accent = QColor("#0a63d8");
    theme.onAccent = QColor("#ffffff");
    theme.codeBack = QColor("#ececef");
    theme.green = QColor("#1a7f37");
    theme.blue = QColor("#0a63d8");
    theme.orange = QColor("#a35200");
    theme.red = QColor("#c62828");
    return theme;
}

Theme Theme::darkTheme() {
    Theme theme;
    theme.dark = true;
    theme.window = QColor("#1e1e20");
    theme.card = QColor("#2a2a2d");
    theme.border = QColor("#46464b");
    theme.text = QColor("#f2f2f4");
    theme.secondary = QColor("#b4b4bb");
    theme.link = QColor("#79b0ff");
    theme.accent = QColor("#0a63d8");
    theme.onAccent = QColor("#ffffff");
    theme.codeBack = QColor("#38383c");
    theme.green = QColor("#4cc76b");
    theme.blue = QColor("#79b0ff");
    theme.orange = QColor("#f0a44b");
    theme.red = QColor("#ff7b72");
    return theme;
}

Theme Theme::forSystem() {
    if (const char* chosen = std::getenv("KELVANO_APPEARANCE")) {
        if (std::strcmp(chosen, "dark") == 0)
            return darkTheme();
        if (std::strcmp(chosen, "light") == 0)
            return light();
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
        case Qt::ColorScheme::Dark:
            return darkTheme();
        case Qt::ColorScheme::Light:
            return light();
        default:
            break;
    }
#endif
    // The platform's palette tells the system's choice: a dark window background means dark.
    const QColor background = QGuiApplication::palette().color(QPalette::Window);
    return background.lightnessF() < 0.5 ? darkTheme() : light();
}

QPalette Theme::palette() const {
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, card);
        palette.setColor(group, QPalette::AlternateBase, codeBack);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, card);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, onAccent);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::ToolTipBase, card);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Mid, border);
    }
    // Disabled controls are dimmed, but stay legible.
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, card);
    palette.setColor(QPalette::Disabled, QPalette::Button, card);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return palette;
}

QColor Theme::tint(const std::string& name) const {
    if (name == "green")
        return green;
    if (name == "blue" || name == "accent")
        return blue;
    if (name == "orange" || name == "yellow")
        return orange;
    if (name == "red")
        return red;
    if (name == "gray" || name == "secondary")
        return secondary;
    return text;
}

QFont Theme::monospaced(double pointSize) {
    // The first monospaced family this system has, named outright: a family list whose first name
    // the system resolves only by alias would fall through to the emoji font for every glyph.
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    const QStringList installed = QFontDatabase::families();
    for (const char* candidate : {"SF Mono", "Menlo", "DejaVu Sans Mono", "Liberation Mono"}) {
        if (installed.contains(candidate)) {
            family = candidate;
            break;
        }
    }
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSize);
    // Homebrew's 🍺 and other emoji come from a colour-emoji font.
    font.setFamilies({family, "Apple Color Emoji", "Noto Color Emoji"});
    return font;
}

namespace {

class WindowStyle final : public QProxyStyle {
public:
    WindowStyle() : QProxyStyle(QStyleFactory::create("Fusion")) { setObjectName("kelvano"); }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_PushButton)
            result = QSize(std::max(result.width(), size.width() + 28),
                           std::max(result.height(), size.height() + 14));
        return result;
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelButtonCommand) {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            const bool flat = button && (button->features & QStyleOptionButton::Flat);
            const bool focused = option->state & State_HasFocus;
            const bool down = option->state & (State_Sunken | State_On);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
            QColor fill = option->palette.color(QPalette::Button);
            if (down)
                fill = fill.darker(112);
            painter->setPen(flat || focused ? Qt::NoPen
                                            : QPen(option->palette.color(QPalette::Mid), 1));
            painter->setBrush(flat ? Qt::transparent : fill);
            painter->drawRoundedRect(box, 6, 6);
            if (focused) {
                // A clear focus ring, for those who move through the window with Tab.
                const QColor ring = option->palette.color(QPalette::Highlight);
                painter->setPen(
                    QPen(ring == fill ? option->palette.color(QPalette::WindowText) : ring, 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(box, 6, 6);
            }
            painter->restore();
            return;
        }
        if (element == PE_FrameFocusRect && qobject_cast<const QPushButton*>(widget))
            return;  // the ring above marks a focused button
        if (element == PE_Frame && widget && widget->property("kelvanoCard").toBool()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(option->palette.color(QPalette::Mid), 1));
            painter->setBrush(option->palette.color(QPalette::Base));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

QStyle* makeWindowStyle() {
    return new WindowStyle;
}

double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

}  // namespace kelvano
