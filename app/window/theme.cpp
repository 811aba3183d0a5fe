/*
 * Builds the app's two colour themes, picks one from an environment override, the system's colour
 * scheme or its palette, and turns it into a QPalette, named tints and a monospaced font. It also
 * supplies a proxy style over Fusion that draws buttons, checkboxes, radio buttons, text fields
 * and cards from that palette's roles, with a rounded focus ring inside each control's own
 * rectangle. The theme reaches the style only through the palette: Highlight gives the ring and
 * checked fills, Dark the outlines, Mid the card edge, Base and Button the fills. contrastRatio
 * measures two colours against each other by relative luminance.
 */
#include "app/window/theme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextCharFormat>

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
    theme.outline = QColor("#84848a");
    theme.focus = QColor("#0a63d8");
    theme.onFocus = QColor("#ffffff");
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
    theme.outline = QColor("#86868e");
    theme.focus = QColor("#79b0ff");
    theme.onFocus = QColor("#1e1e20");
    theme.text = QColor("#f2f2f4");
    theme.secondary = QColor("#b4b4bb");
    theme.link = QColor("#79b0ff");
    // The accent and the text on it are the same in both themes; only the colours around them
    // change.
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
    // Only the exact values "dark" and "light" choose a theme here; any other value, or none,
    // falls through to the system's choice.
    if (const char* chosen = std::getenv("KELVANO_APPEARANCE")) {
        if (std::strcmp(chosen, "dark") == 0)
            return darkTheme();
        if (std::strcmp(chosen, "light") == 0)
            return light();
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // An unknown scheme breaks out of the switch and leaves the choice to the palette test below.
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
    // lightnessF runs from 0 to 1, so any window background lighter than mid grey gives the light
    // theme and any darker one the dark theme.
    return background.lightnessF() < 0.5 ? darkTheme() : light();
}

QPalette Theme::palette() const {
    QPalette palette;
    // Active and Inactive get the same colours, so a window that loses focus keeps its look; roles
    // not set here keep QPalette's defaults.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, card);
        palette.setColor(group, QPalette::AlternateBase, codeBack);
        palette.setColor(group, QPalette::Text, text);
        // Button and Base are both the card colour: the button painter treats a Button that
        // differs from Base as a filled button and drops its outline.
        palette.setColor(group, QPalette::Button, card);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, focus);
        palette.setColor(group, QPalette::HighlightedText, onFocus);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, link);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::ToolTipBase, card);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Mid, border);
        palette.setColor(group, QPalette::Dark, outline);
    }
    // Disabled controls are dimmed, but stay legible.
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, card);
    palette.setColor(QPalette::Disabled, QPalette::Button, card);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Mid, border);
    palette.setColor(QPalette::Disabled, QPalette::Dark, border);
    // The disabled Highlight is the secondary colour, so a ticked checkbox or radio button that is
    // disabled is filled grey, not in the focus colour.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, secondary);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, card);
    palette.setColor(QPalette::Disabled, QPalette::Link, secondary);
    palette.setColor(QPalette::Disabled, QPalette::LinkVisited, secondary);
    return palette;
}

// Any name not listed, including an empty one, gets the plain text colour; "accent" maps to the
// blue tint, not to the accent field.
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
    // The first listed family that is installed replaces the system's fixed font; with none
    // installed the system's own family stays.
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

// Room around a checkbox or radio button for its focus ring.
constexpr int kToggleMargin = 4;
// The focus ring's width, and the gap between it and a button's body.
constexpr qreal kRingWidth = 2;
constexpr qreal kRingGap = 1;
// How far a button's body sits inside its edge, leaving the ring its room.
constexpr int kBodyInset = 3;

QColor mixed(const QColor& base, const QColor& over, qreal amount) {
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                            base.greenF() + (over.greenF() - base.greenF()) * amount,
                            base.blueF() + (over.blueF() - base.blueF()) * amount);
}

// A focus ring inside `rect`, in the palette's Highlight.
void drawRing(QPainter* painter, const QStyleOption& option, const QRectF& rect, qreal radius) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option.palette.color(QPalette::Highlight), kRingWidth));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is pulled in by half the pen's width: with a width
    // of 2 the stroke fills the outermost 2 pixels of rect and nothing outside it.
    const qreal half = kRingWidth / 2;
    painter->drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter->restore();
}

class WindowStyle final : public QProxyStyle {
public:
    // Fusion does everything not overridden below; the object name tells this style apart from
    // others.
    WindowStyle() : QProxyStyle(QStyleFactory::create("Fusion")) { setObjectName("kelvano"); }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight:
                return 16;
            case PM_CheckBoxLabelSpacing:
            case PM_RadioButtonLabelSpacing:
                return 7;
            // Only a plain text edit gets a frame width of 3 (ring width 2 plus 1), which keeps
            // its text clear of the ring drawn inside the frame.
            case PM_DefaultFrameWidth:
                // Room for the focus ring around a field of several lines, outside its text.
                if (qobject_cast<const QPlainTextEdit*>(widget))
                    return static_cast<int>(kRingWidth) + 1;
                return QProxyStyle::pixelMetric(metric, option, widget);
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        // A push button is at least 28 pixels wider and 14 taller than its contents, or Fusion's
        // own size if that is larger.
        if (type == CT_PushButton)
            result = QSize(std::max(result.width(), size.width() + 28),
                           std::max(result.height(), size.height() + 14));
        // A checkbox or radio button grows by 8 pixels each way, 4 on every side, the room
        // toggleIndicator and toggleContents leave for the ring.
        if (type == CT_CheckBox || type == CT_RadioButton)
            result += QSize(2 * kToggleMargin, 2 * kToggleMargin);
        if (type == CT_ComboBox)  // its body sits inside the ring's room, as a button's does
            result += QSize(2 * kBodyInset, 2 * kBodyInset);
        return result;
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        // The edit field moves in by 6 on the left and 3 on the right, and the arrow shifts left
        // by 3, matching the combo box's body inset by 3 on each side.
        if (control == CC_ComboBox && part == SC_ComboBoxEditField)
            rect.adjust(2 * kBodyInset, 0, -kBodyInset, 0);
        if (control == CC_ComboBox && part == SC_ComboBoxArrow)
            rect.translate(-kBodyInset, 0);
        return rect;
    }

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        switch (element) {
            case SE_CheckBoxIndicator:
            case SE_RadioButtonIndicator:
                return toggleIndicator(*option);
            case SE_CheckBoxContents:
            case SE_RadioButtonContents:
                return toggleContents(*option);
            // The focus and click rectangles are the whole control, so the ring circles indicator
            // and label together and a click anywhere on the control counts.
            case SE_CheckBoxFocusRect:
            case SE_RadioButtonFocusRect:
            case SE_CheckBoxClickRect:
            case SE_RadioButtonClickRect:
                return option->rect;
            default:
                return QProxyStyle::subElementRect(element, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // A link that has the keyboard's focus is ringed like every other control.
        if (hint == SH_TextControl_FocusIndicatorTextCharFormat && option) {
            // The outline pen is put into the returned text format, drawn in Highlight at the
            // ring's width; returning 1 says the hint is supplied even when no format was asked
            // for.
            if (auto* variant = qstyleoption_cast<QStyleHintReturnVariant*>(returned)) {
                QTextCharFormat format;
                format.setProperty(QTextFormat::OutlinePen,
                                   QPen(option->palette.color(QPalette::Highlight), kRingWidth));
                variant->variant = format;
            }
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        switch (element) {
            // Going straight to the panel skips Fusion's bevel, which draws nothing for a flat
            // button; the panel decides for itself what a flat button shows.
            case CE_PushButtonBevel:
                // A flat button too, so it has a ring when it has focus.
                drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
                return;
            case CE_CheckBox:
            case CE_RadioButton:
                if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                    const bool radio = element == CE_RadioButton;
                    // A copy of the option is reused for the indicator and then the label, each
                    // with its own rectangle, so the caller's option is left as it was.
                    QStyleOptionButton part = *button;
                    part.rect = toggleIndicator(*button);
                    drawPrimitive(radio ? PE_IndicatorRadioButton : PE_IndicatorCheckBox, &part,
                                  painter, widget);
                    part.rect = toggleContents(*button);
                    // The label goes through proxy() so a style layered over this one still draws
                    // it.
                    proxy()->drawControl(radio ? CE_RadioButtonLabel : CE_CheckBoxLabel, &part,
                                         painter, widget);
                    if (button->state & State_HasFocus)
                        drawRing(painter, *option, option->rect, 6);
                    return;
                }
                // An option that is not a button option falls through to Fusion's drawing.
                break;
            default:
                break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const QPalette& palette = option->palette;
        const bool focused = option->state & State_HasFocus;
        switch (element) {
            case PE_PanelButtonCommand: {
                const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                const bool flat = button && (button->features & QStyleOptionButton::Flat);
                const bool checked = option->state & State_On;
                const bool down = option->state & State_Sunken;
                // The body sits inside the ring's room, so the ring never covers it.
                const qreal inset = kBodyInset + 0.5;
                const QRectF body = QRectF(option->rect).adjusted(inset, inset, -inset, -inset);
                QColor fill = palette.color(QPalette::Button);
                // A button filled in its own colour (the default button) needs no outline.
                const bool filled = fill != palette.color(QPalette::Base);
                QPen edge = filled ? QPen(Qt::NoPen) : QPen(palette.color(QPalette::Dark), 1);
                if (checked) {
                    // Chosen (a score): tinted, edged in the focus colour.
                    fill = mixed(fill, palette.color(QPalette::Highlight), 0.2);
                    edge = QPen(palette.color(QPalette::Highlight), 1.5);
                }
                // A pressed dark fill (lightness under 0.3) is lightened by 30 percent, a lighter
                // one darkened by 12 percent, so pressing always shows against either theme.
                if (down)
                    fill = fill.lightnessF() < 0.3 ? fill.lighter(130) : fill.darker(112);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                // A flat button shows no body unless pressed or checked; pressed but unchecked, it
                // gets a fill and no edge.
                if (!flat || down || checked) {
                    painter->setPen(flat && !checked ? QPen(Qt::NoPen) : edge);
                    painter->setBrush(fill);
                    painter->drawRoundedRect(body, 5, 5);
                }
                painter->restore();
                // The ring is drawn last, over the full rect with radius 7, so it circles the body
                // of radius 5 set 3.5 pixels in.
                if (focused)
                    drawRing(painter, *option, option->rect, 7);
                return;
            }
            case PE_FrameFocusRect:
                // Buttons, checkboxes and radio buttons draw their own ring.
                if (qobject_cast<const QAbstractButton*>(widget) ||
                    qobject_cast<const QComboBox*>(widget))
                    return;
                drawRing(painter, *option, option->rect, 4);
                return;
            case PE_IndicatorCheckBox: {
                const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
                // A partly checked box (NoChange) is filled like a checked one and then marked
                // with a dash instead of a tick.
                const bool on = option->state & (State_On | State_NoChange);
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(on ? QPen(Qt::NoPen) : QPen(palette.color(QPalette::Dark), 1));
                painter->setBrush(on ? palette.color(QPalette::Highlight)
                                     : palette.color(QPalette::Base));
                painter->drawRoundedRect(box, 3.5, 3.5);
                if (on) {
                    // Mark points are on a 16-unit grid scaled to the box: a 16-pixel indicator,
                    // trimmed by half a pixel each side to 15, gives a unit of 0.9375 pixels.
                    const qreal unit = box.width() / 16;
                    painter->setPen(QPen(palette.color(QPalette::HighlightedText), 2 * unit,
                                         Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    const QPointF at = box.topLeft();
                    if (option->state & State_NoChange) {
                        painter->drawLine(at + QPointF(4 * unit, 8 * unit),
                                          at + QPointF(12 * unit, 8 * unit));
                    } else {
                        const QPointF tick[] = {at + QPointF(4 * unit, 8.5 * unit),
                                                at + QPointF(7 * unit, 11.5 * unit),
                                                at + QPointF(12 * unit, 5 * unit)};
                        painter->drawPolyline(tick, 3);
                    }
                }
                painter->restore();
                return;
            }
            case PE_IndicatorRadioButton: {
                const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
                const bool on = option->state & State_On;
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(on ? QPen(Qt::NoPen) : QPen(palette.color(QPalette::Dark), 1));
                painter->setBrush(on ? palette.color(QPalette::Highlight)
                                     : palette.color(QPalette::Base));
                painter->drawEllipse(box);
                if (on) {
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(palette.color(QPalette::HighlightedText));
                    // The dot's radius is the box's width over 5.5: about 2.7 pixels for the
                    // 15-pixel box of a 16-pixel indicator.
                    painter->drawEllipse(box.center(), box.width() / 5.5, box.width() / 5.5);
                }
                painter->restore();
                return;
            }
            case PE_PanelLineEdit:
            case PE_FrameLineEdit: {
                const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
                // A frameless line edit (line width 0 or less) gets only its Base fill, with no
                // edge and no ring.
                if (element == PE_PanelLineEdit && frame && frame->lineWidth <= 0) {
                    painter->fillRect(option->rect, palette.color(QPalette::Base));
                    return;
                }
                // The panel draws a filled field; the frame element draws only the edge, so it
                // does not paint over the text.
                drawField(painter, *option, element == PE_PanelLineEdit);
                return;
            }
            case PE_Frame:
                // A widget with the kelvanoCard property set true is drawn as a rounded card: a
                // Mid edge around a Base fill, radius 10.
                if (widget && widget->property("kelvanoCard").toBool()) {
                    painter->save();
                    painter->setRenderHint(QPainter::Antialiasing);
                    painter->setPen(QPen(palette.color(QPalette::Mid), 1));
                    painter->setBrush(palette.color(QPalette::Base));
                    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5),
                                             10, 10);
                    painter->restore();
                    return;
                }
                if (qobject_cast<const QPlainTextEdit*>(widget)) {
                    QStyleOption field = *option;
                    // The focus state comes from the widget itself, so a focused text edit's frame
                    // gets its ring whatever state the option carries.
                    if (widget->hasFocus())
                        field.state |= State_HasFocus;
                    drawField(painter, field, true);
                    return;
                }
                break;
            default:
                break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    // A text field's edge, with the ring inside it when it has focus.
    static void drawField(QPainter* painter, const QStyleOption& option, bool fill) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Trimming half a pixel puts the 1-pixel edge on whole pixels; the ring, drawn after
        // restore over the untrimmed rect, covers that edge with its outer 2 pixels.
        const QRectF edge = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(option.palette.color(QPalette::Dark), 1));
        painter->setBrush(fill ? option.palette.brush(QPalette::Base) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(edge, 4, 4);
        painter->restore();
        if (option.state & State_HasFocus)
            drawRing(painter, option, option.rect, 4);
    }

    QRect toggleIndicator(const QStyleOption& option) const {
        // The size comes through proxy(), 16 unless a style above changes it; the checkbox width
        // serves radio buttons too.
        const int size = proxy()->pixelMetric(PM_IndicatorWidth, &option, nullptr);
        const QRect rect = option.rect;
        // The indicator sits 4 pixels in from the leading edge and is centred top to bottom: in a
        // rect 24 high a 16-pixel box starts 4 below its top. visualRect mirrors it to the right
        // side for right-to-left text.
        return QStyle::visualRect(
            option.direction, rect,
            QRect(rect.x() + kToggleMargin, rect.y() + (rect.height() - size) / 2, size, size));
    }

    QRect toggleContents(const QStyleOption& option) const {
        const QRect indicator = toggleIndicator(option);
        // The label starts past margin, indicator and spacing: 4 + 16 + 7 = 27 pixels in, and
        // keeps 4 pixels clear at the far end, so a control 200 wide gives a label 169 wide; too
        // narrow a control gives width 0, never less.
        const int left = kToggleMargin + indicator.width() +
                         proxy()->pixelMetric(PM_CheckBoxLabelSpacing, &option, nullptr);
        const QRect rect = option.rect;
        return QStyle::visualRect(
            option.direction, rect,
            QRect(rect.x() + left, rect.y(), std::max(0, rect.width() - left - kToggleMargin),
                  rect.height()));
    }
};

}  // namespace

QStyle* makeWindowStyle() {
    // Each call makes a new style object, and the caller takes it over.
    return new WindowStyle;
}

double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double value) {
            // Each channel is linearised first: values up to 0.03928 are scaled down straight,
            // larger ones raised to the power 2.4.
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double first = luminance(a), second = luminance(b);
    // The lighter luminance always goes on top, so the order of a and b does not matter: black
    // against white gives 1.05 / 0.05 = 21, and a colour against itself gives 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

}  // namespace kelvano
