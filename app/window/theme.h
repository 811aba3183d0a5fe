#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStyle>

#include <string>

namespace kelvano {

// The window's colours, light or dark as the system is. Every text colour is chosen to keep at
// least 4.5:1 contrast against the background it is drawn on, and every control's outline and the
// focus ring at least 3:1.
struct Theme {
    bool dark = false;
    QColor window;     // the window's background
    QColor card;       // a card's background
    QColor border;     // a card's and a sheet's edge (a divider, not a control)
    QColor outline;    // a control's edge: a button, a field, a checkbox, a radio button
    QColor focus;      // the focus ring, and a checked checkbox or radio button
    QColor onFocus;    // a mark on the focus colour (a checkbox's tick)
    QColor text;       // body text
    QColor secondary;  // secondary text and footnotes
    QColor link;
    QColor accent;                    // the prominent button
    QColor onAccent;                  // text on the prominent button
    QColor codeBack;                  // behind a code span
    QColor green, blue, orange, red;  // status tints; gray is the secondary colour

    // The theme for the system's appearance: KELVANO_APPEARANCE=light or dark when set, otherwise
    // the platform's colour scheme.
    static Theme forSystem();
    static Theme light();
    static Theme darkTheme();

    // The palette every widget of the window draws from: Mid is a card's edge, Dark a control's
    // outline, Highlight the focus ring, Link and LinkVisited the link colour.
    QPalette palette() const;
    // A symbol's tint by the name the view tree gives ("green", "orange", …); text colour when
    // unnamed.
    QColor tint(const std::string& name) const;
    // The monospaced font, falling back to a colour-emoji font for the glyphs it lacks.
    static QFont monospaced(double pointSize);
};

// Fusion with rounder, roomier buttons and cards, drawn from the palette: the window's look off a
// Mac (on a Mac the system's style serves). Cheaper than a style sheet, which re-polishes every
// widget it touches. Every control that takes focus draws a ring in the palette's Highlight when it
// has it (around a button, a field, a checkbox or radio button with its label, a focused link), and
// the default button is drawn in the accent colour its palette gives it.
QStyle* makeWindowStyle();

// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace kelvano
