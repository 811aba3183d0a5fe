#include "app/window/theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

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
    theme.gray = QColor("#5a5a60");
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
    theme.gray = QColor("#b4b4bb");
    return theme;
}

Theme Theme::forSystem() {
    if (const char* chosen = std::getenv("KELVANO_APPEARANCE")) {
        if (std::strcmp(chosen, "dark") == 0)
            return darkTheme();
        if (std::strcmp(chosen, "light") == 0)
            return light();
    }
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
        return gray;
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
