// The renderer in a real Qt window, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>

#include <map>
#include <set>
#include <sstream>

#include "app/window/first_frame.h"
#include "app/window/inline_markdown.h"
#include "app/window/main_window.h"
#include "app/window/theme.h"
#include "app/window/window.h"
#include "screens/feedback_card.h"
#include "screens/recording.h"
#include "simulated/simulated_mac.h"
#include "tests/app/window_checks.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

class Window : public ::testing::Test, protected RecordedParts {
protected:
    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    AppServices services = AppServices::live(mac.root());
    RootFlow root{context(services, ProductConfig::claude())};
    MainWindow window{root, true};

    template <class Widget>
    Widget* find(const char* id) {
        return window.findChild<Widget*>(id);
    }
};

TEST_F(Window, ClickingContinueOnConsentShowsTheWelcomeScreen) {
    window.refresh();
    EXPECT_EQ(window.windowTitle().toStdString(),
              "Kelvano for Claude Code — demo Mac (simulated; nothing on this machine changes)");
    auto* proceed = find<QPushButton>("consent-continue");
    ASSERT_NE(proceed, nullptr);
    QTest::mouseClick(proceed, Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* start = find<QPushButton>("welcome-diagnose-button");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text().toStdString(), "Check my setup");
    EXPECT_EQ(find<QPushButton>("consent-continue"), nullptr);
    EXPECT_EQ(services.store->boolean("tallowby.kelvano.claude.consented"), true);
}

TEST_F(Window, ALinkGoesThroughThePlatformsOpenURL) {
    window.refresh();
    auto* link = find<QLabel>("consent-privacy-link");
    ASSERT_NE(link, nullptr);
    emit link->linkActivated("https://tallowby.com/kelvano/privacy");
    const auto actions = platform.takeActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].at("action"), "openURL");
    EXPECT_EQ(actions[0].at("url"), "https://tallowby.com/kelvano/privacy");
}

// A screen with a field whose model lags behind the typing, the way a slow screen would.
class FormScreen final : public ScreenModel {
public:
    std::string windowTitle() const override { return "Form"; }
    Element render() override {
        ++renders;
        return ui::column({ui::textField("git-name", "Your name", stored,
                                         [this](const std::string& text) { typed = text; }),
                           ui::checkbox("lang-python", "Python", checked,
                                        [this](bool value) { checked = value; })});
    }
    std::string stored;
    std::string typed;
    bool checked = false;
    int renders = 0;
};

TEST_F(Window, TypingIntoAFieldSurvivesARedraw) {
    FormScreen form;
    QWidget host;
    int changes = 0;
    ViewRenderer renderer(&host, [&] { ++changes; });
    renderer.show(form.render());
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto* field = static_cast<QLineEdit*>(renderer.widget("git-name"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "Ada");
    EXPECT_EQ(form.typed, "Ada");
    EXPECT_EQ(changes, 3);

    // Redraw while the model still holds the old text: the widget is the same one and keeps
    // what was typed, with the cursor where it was.
    renderer.show(form.render());
    EXPECT_EQ(renderer.widget("git-name"), field);
    EXPECT_EQ(field->text().toStdString(), "Ada");
    EXPECT_EQ(field->cursorPosition(), 3);

    // A checkbox toggled by the model is updated in place, without calling the handler back.
    form.checked = true;
    renderer.show(form.render());
    EXPECT_TRUE(static_cast<QCheckBox*>(renderer.widget("lang-python"))->isChecked());
    EXPECT_EQ(changes, 3);
}

TEST_F(Window, AnAnswerToPickIsARadioButtonThatFollowsTheChoice) {
    std::string chosen = "25";
    const auto render = [&] {
        return ui::column(
            {ui::choice("pick-25", "Java 25 (recommended)", chosen == "25", [&] { chosen = "25"; }),
             ui::choice("pick-21", "Java 21", chosen == "21", [&] { chosen = "21"; })});
    };
    QWidget host;
    ViewRenderer* shown = nullptr;
    ViewRenderer renderer(&host, [&] { shown->show(render()); });
    shown = &renderer;
    renderer.show(render());
    host.show();
    auto* recommended = qobject_cast<QRadioButton*>(renderer.widget("pick-25"));
    auto* older = qobject_cast<QRadioButton*>(renderer.widget("pick-21"));
    ASSERT_NE(recommended, nullptr);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->accessibleName().toStdString(), "Java 21");
    EXPECT_TRUE(recommended->isChecked());
    EXPECT_FALSE(older->isChecked());
    // The radio button draws the mark, so the tree's own mark is not drawn beside it.
    for (const QLabel* label : host.findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible());

    QTest::mouseClick(older, Qt::LeftButton);
    EXPECT_EQ(chosen, "21");
    EXPECT_FALSE(recommended->isChecked());
    EXPECT_TRUE(older->isChecked());
    // Pressing the chosen answer again keeps it chosen.
    QTest::mouseClick(older, Qt::LeftButton);
    EXPECT_EQ(chosen, "21");
    EXPECT_TRUE(older->isChecked());
}

TEST_F(Window, ReturnPressesTheDefaultButtonAndFocusLandsOnTheNextOne) {
    window.refresh();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_NE(find<QPushButton>("welcome-diagnose-button"), nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "welcome-diagnose-button");
}

TEST_F(Window, OpensWithTheSizeAndPlaceItWasClosedWith) {
    window.rememberGeometry();
    window.refresh();
    window.show();
    window.resize(900, 780);
    QCoreApplication::processEvents();
    window.close();
    MainWindow again{root, true};
    again.rememberGeometry();
    EXPECT_EQ(again.size(), QSize(900, 780));
    // Never smaller than the minimum, whatever was saved.
    again.resize(300, 200);
    EXPECT_EQ(again.size(), QSize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight));
}

// A form in the order a reader meets it: Tab goes through every control in that order.
TEST(WindowKeyboard, TabReachesEveryControlInReadingOrder) {
    QWidget host;
    ViewRenderer renderer(&host, [] {});
    renderer.show(ui::column({
        ui::text("Set up Git", Element::Style::title),
        ui::textField("git-name", "Your name", "", [](const std::string&) {}),
        ui::textField("git-email", "you@example.com", "", [](const std::string&) {}),
        ui::link("git-signup", "Create a GitHub account →", "https://github.com/signup", [] {}),
        ui::checkbox("lang-python", "Python", false, [](bool) {}),
        ui::row({ui::button("setup-git", "Set up Git", Element::Role::prominent, [] {}),
                 ui::button("stage-skip", "Skip", Element::Role::borderless, [] {})}),
    }));
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QWidget* first = renderer.firstFocus();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName().toStdString(), "git-name");
    first->setFocus();
    // One stop per control: Tab lands on a link itself, not first on the label around it.
    std::vector<std::string> reached = {"git-name"};
    const auto* link = static_cast<QLabel*>(renderer.widget("git-signup"));
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget()->objectName().toStdString());
        if (reached.back() == "git-signup") {
            EXPECT_TRUE(link->hasSelectedText());  // the link itself, ringed
        }
    }
    EXPECT_EQ(reached, (std::vector<std::string>{"git-name", "git-email", "git-signup",
                                                 "lang-python", "setup-git", "stage-skip"}));
    // And back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "git-signup");
    EXPECT_TRUE(link->hasSelectedText());
    EXPECT_EQ(renderer.defaultButton(), renderer.widget("setup-git"));
}

// What a screen reader is told: the visible words, or the label when they say less.
TEST(WindowAccessibility, NamesComeFromTextLabelsAndCaptions) {
    QWidget host;
    ViewRenderer renderer(&host, [] {});
    Element guide = ui::link("audit-clt-guide", "Read the article on Tallowby →",
                             "https://tallowby.com/clt", [] {});
    guide.label = "Xcode CLT install guide";
    Element key = ui::secretField("mcp-key", "API key", "", [](const std::string&) {});
    key.caption = "Stored in your Keychain";
    renderer.show(ui::column({
        ui::row({ui::symbol("checkmark.circle.fill", "green", "Ready"), ui::text("Homebrew")}),
        ui::symbol("circle", ""),
        guide,
        key,
        ui::progress("Installing…", "install-progress"),
        ui::steps("Main steps", {{"Homebrew", step_state::done}, {"Warp", step_state::current}},
                  "where-am-i-main"),
    }));
    const auto nameOf = [&](const char* id) {
        return renderer.widget(id)->accessibleName().toStdString();
    };
    EXPECT_EQ(nameOf("audit-clt-guide"), "Xcode CLT install guide");
    EXPECT_EQ(nameOf("mcp-key"), "API key");
    EXPECT_EQ(renderer.widget("mcp-key")->accessibleDescription().toStdString(),
              "Stored in your Keychain");
    EXPECT_EQ(nameOf("install-progress"), "Installing…");
    // A busy indicator also writes what it waits for under the bar.
    const auto* waitsFor = renderer.widget("install-progress")->findChild<QLabel*>();
    ASSERT_NE(waitsFor, nullptr);
    EXPECT_EQ(waitsFor->text().toStdString(), "Installing…");
    EXPECT_TRUE(waitsFor->isVisibleTo(&host));
    EXPECT_EQ(nameOf("where-am-i-main"), "Main steps: Homebrew, done; Warp, you are here.");
    std::vector<std::string> symbols;
    for (const QLabel* label : host.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            symbols.push_back(label->accessibleName().toStdString());
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"Ready", "Not selected"}));
}

TEST(InlineMarkdown, CodeSpansAndWebLinks) {
    struct Case {
        const char* text;
        const char* html;
        const char* plain;
    };
    const Case cases[] = {
        {"We'll run `brew install --cask claude` now.",
         "We'll run <span style=\"C\">brew install --cask claude</span> now.",
         "We'll run brew install --cask claude now."},
        {"The article at [Tallowby](https://tallowby.com/a) may help.",
         "The article at <a href=\"https://tallowby.com/a\">Tallowby</a> may help.",
         "The article at Tallowby may help."},
        // Markup in what is escaped, and marks with no partner, stay as typed.
        {"a <b> & `x<y`", "a &lt;b&gt; &amp; <span style=\"C\">x&lt;y</span>", "a <b> & x<y"},
        {"one ` alone", "one ` alone", "one ` alone"},
        {"``", "``", "``"},
        {"[no link] here", "[no link] here", "[no link] here"},
        // Only web addresses become links: tool output may quote anything.
        {"[open](file:///etc/passwd)", "[open](file:///etc/passwd)", "[open](file:///etc/passwd)"},
        {"[x](javascript:alert(1))", "[x](javascript:alert(1))", "[x](javascript:alert(1))"},
        {"[a\"b](https://e.com/\"x)", "[a&quot;b](https://e.com/&quot;x)",
         "[a\"b](https://e.com/\"x)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inlineMarkdownToHTML(c.text, "C"), c.html) << c.text;
        EXPECT_EQ(inlineMarkdownToPlain(c.text), c.plain) << c.text;
    }
    EXPECT_FALSE(hasInlineMarkdown("Homebrew: installed"));
    EXPECT_TRUE(hasInlineMarkdown("Run `java -version`"));
}

// One of every control the screens show, with a caption under the checkbox and the answer.
Element everyControl(std::map<std::string, int>& pressed) {
    const auto press = [&pressed](const char* id) { return [&pressed, id] { ++pressed[id]; }; };
    Element reason = ui::textField("reason", "Tell us more", "", [](const std::string&) {});
    reason.multiline = true;
    Element picker;
    picker.kind = Element::Kind::picker;
    picker.id = "shown-file";
    picker.options = {"The change", "The whole file"};
    picker.value = "The change";
    Element score = ui::button("score-8", "8", Element::Role::bordered, press("score-8"));
    score.checked = false;
    return ui::column({
        ui::text("Read [the guide](https://tallowby.com/guide) first.", Element::Style::body,
                 "inline-link"),
        ui::link("guide", "Read the guide →", "https://tallowby.com/guide", press("guide")),
        ui::checkbox("python", "Python", false, [](bool) {}),
        ui::secondaryText("For scripts and data work", Element::Style::caption, "python-caption"),
        ui::choice("java-21", "Java 21", false, press("java-21")),
        ui::secondaryText("The previous long-term release", Element::Style::callout,
                          "java-21-caption"),
        ui::textField("name", "Your name", "", [](const std::string&) {}),
        reason,
        picker,
        score,
        ui::row({ui::button("install", "Install", Element::Role::prominent, press("install")),
                 ui::button("later", "Maybe later", Element::Role::bordered, press("later")),
                 ui::button("skip", "Skip", Element::Role::borderless, press("skip"))}),
    });
}

const char* const kEveryControl[] = {"inline-link", "guide",  "python",     "java-21",
                                     "name",        "reason", "shown-file", "score-8",
                                     "install",     "later",  "skip"};

// Shows `tree` in a window of its own, active, in `theme`'s colours and the window's style.
struct Shown {
    Shown(const Element& tree, const Theme& theme)
        : renderer(
              &host, [] {}, {}, theme) {
        renderer.show(tree);
        host.resize(640, 900);
        host.show();
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
    }
    QWidget host;
    ViewRenderer renderer;
};

// Every control, focused, draws a ring in the focus colour that it did not draw without focus:
// flat buttons and links too, in both appearances.
TEST(WindowKeyboard, EveryControlDrawsAFocusRingInBothAppearances) {
    for (const Theme& theme : {Theme::light(), Theme::darkTheme()}) {
        std::map<std::string, int> pressed;
        Shown shown(everyControl(pressed), theme);
        for (const char* id : kEveryControl) {
            SCOPED_TRACE(std::string(id) + (theme.dark ? " (dark)" : " (light)"));
            QWidget* control = shown.renderer.widget(id);
            ASSERT_NE(control, nullptr);
            shown.renderer.widget(std::string(id) == "name" ? "reason" : "name")->setFocus();
            QCoreApplication::processEvents();
            const QImage before = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            ASSERT_TRUE(control->hasFocus());
            EXPECT_GE(testing::ringPixels(before, control->grab().toImage(), theme.focus),
                      testing::kRingPixels);
        }
    }
}

// Return is the default button's: a link, a borderless or bordered button with focus lets it
// through to the window; Space opens the link and presses the button. One default button per
// tree, drawn as the only prominent one.
TEST(WindowKeyboard, OneDefaultButtonAndLinksTakeSpaceNotReturn) {
    std::map<std::string, int> pressed;
    Shown shown(everyControl(pressed), Theme::light());
    ViewRenderer& renderer = shown.renderer;
    auto* install = qobject_cast<QPushButton*>(renderer.widget("install"));
    EXPECT_EQ(renderer.defaultButton(), install);
    for (auto* button : shown.host.findChildren<QPushButton*>())
        EXPECT_EQ(button->isDefault(), button == install) << button->objectName().toStdString();

    for (const char* id : {"guide", "skip", "later", "score-8"}) {
        SCOPED_TRACE(id);
        renderer.widget(id)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(pressed[id], 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(pressed[id], 1);
    }
    EXPECT_EQ(pressed["install"], 0);

    // Two prominent buttons, the first disabled: the enabled one is the default, and the only one
    // drawn in the accent colour.
    const Theme theme = Theme::light();
    Element waiting = ui::button("verify", "Continue", Element::Role::prominent, [] {});
    waiting.enabled = false;
    renderer.show(ui::column(
        {waiting, ui::button("set-home", "Set JAVA_HOME", Element::Role::prominent, [] {}),
         ui::button("also", "Also prominent", Element::Role::prominent, [] {})}));
    auto* setHome = qobject_cast<QPushButton*>(renderer.widget("set-home"));
    EXPECT_EQ(renderer.defaultButton(), setHome);
    for (const char* id : {"verify", "set-home", "also"}) {
        const auto* button = qobject_cast<QPushButton*>(renderer.widget(id));
        EXPECT_EQ(button->isDefault(), button == setHome) << id;
        EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::Button) == theme.accent,
                  button == setHome)
            << id;
    }
}

// Controls read at the size of the text around them, and a caption under a checkbox or an
// answer starts where the control's label does.
TEST(WindowLayout, ControlsAtBodySizeAndCaptionsUnderTheirLabels) {
    std::map<std::string, int> pressed;
    Shown shown(everyControl(pressed), Theme::light());
    for (const char* id : kEveryControl) {
        const QWidget* control = shown.renderer.widget(id);
        if (qobject_cast<const QLabel*>(control))
            continue;  // text, in its own style
        EXPECT_EQ(control->font().pointSize(), pointSize(Element::Style::body)) << id;
    }
    for (const auto& [controlID, captionID] :
         {std::pair{"python", "python-caption"}, std::pair{"java-21", "java-21-caption"}}) {
        const auto* control = qobject_cast<QAbstractButton*>(shown.renderer.widget(controlID));
        const auto* caption = qobject_cast<QLabel*>(shown.renderer.widget(captionID));
        QStyleOptionButton option;
        option.initFrom(control);
        option.rect = control->rect();
        const QRect label = control->style()->subElementRect(
            qobject_cast<const QRadioButton*>(control) ? QStyle::SE_RadioButtonContents
                                                       : QStyle::SE_CheckBoxContents,
            &option, control);
        EXPECT_EQ(
            caption->mapTo(&shown.host, caption->contentsRect().topLeft()).x() + caption->indent(),
            control->mapTo(&shown.host, label.topLeft()).x())
            << captionID;
    }
}

// The strongest contrast any pixel of `area` has against `background`.
double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
    double strongest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.rect().contains(x, y))
                strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), background));
        }
    }
    return strongest;
}

// Outlines and the focus ring stand 3:1 off both backgrounds, as drawn; links, in a text too,
// are in the theme's link colour.
TEST(WindowTheme, OutlinesFocusRingAndLinksInBothAppearances) {
    for (const Theme& theme : {Theme::light(), Theme::darkTheme()}) {
        SCOPED_TRACE(theme.dark ? "dark" : "light");
        for (const QColor& background : {theme.window, theme.card}) {
            EXPECT_GE(contrastRatio(theme.outline, background), 3.0);
            EXPECT_GE(contrastRatio(theme.focus, background), 3.0);
        }
        EXPECT_GE(contrastRatio(theme.onFocus, theme.focus), 4.5);
        const QPalette palette = theme.palette();
        EXPECT_EQ(palette.color(QPalette::Link), theme.link);
        EXPECT_EQ(palette.color(QPalette::LinkVisited), theme.link);
        EXPECT_EQ(palette.color(QPalette::Highlight), theme.focus);
        EXPECT_EQ(palette.color(QPalette::Dark), theme.outline);

        std::map<std::string, int> pressed;
        Shown shown(everyControl(pressed), theme);
        shown.renderer.widget("install")->setFocus();
        QCoreApplication::processEvents();
        const QImage picture = shown.host.grab().toImage();
        const auto area = [&](const char* id, QRect rect) {
            const QWidget* widget = shown.renderer.widget(id);
            return QRect(widget->mapTo(&shown.host, rect.topLeft()), rect.size());
        };
        // A checkbox's and a radio button's mark, a field's and a bordered button's left edge.
        for (const char* id : {"python", "java-21"}) {
            const auto* control = qobject_cast<QAbstractButton*>(shown.renderer.widget(id));
            QStyleOptionButton option;
            option.initFrom(control);
            option.rect = control->rect();
            const QRect mark = control->style()->subElementRect(
                qobject_cast<const QRadioButton*>(control) ? QStyle::SE_RadioButtonIndicator
                                                           : QStyle::SE_CheckBoxIndicator,
                &option, control);
            EXPECT_GE(strongestContrast(picture, area(id, mark), theme.window), 3.0) << id;
        }
        for (const char* id : {"name", "reason", "shown-file", "later", "score-8"}) {
            const QWidget* control = shown.renderer.widget(id);
            const QRect edge(0, control->height() / 3, 6, control->height() / 3);
            EXPECT_GE(strongestContrast(picture, area(id, edge), theme.window), 3.0) << id;
        }
        for (const char* id : {"inline-link", "guide"}) {
            QTextDocument document;
            document.setHtml(qobject_cast<QLabel*>(shown.renderer.widget(id))->text());
            int anchors = 0;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                    const QTextCharFormat format = fragment.fragment().charFormat();
                    if (!format.isAnchor())
                        continue;
                    ++anchors;
                    EXPECT_EQ(format.foreground().color(), theme.link) << id;
                }
            }
            EXPECT_EQ(anchors, 1) << id;
        }
    }
}

TEST(WindowTheme, TextKeepsItsContrastInBothPalettes) {
    for (const Theme& theme : {Theme::light(), Theme::darkTheme()}) {
        for (const QColor& background : {theme.window, theme.card}) {
            for (const QColor& text : {theme.text, theme.secondary, theme.link})
                EXPECT_GE(contrastRatio(text, background), 4.5)
                    << text.name().toStdString() << " on " << background.name().toStdString();
            // Status marks are symbols: 3:1 is the bar for graphics.
            for (const char* tint : {"green", "blue", "orange", "red", "gray"})
                EXPECT_GE(contrastRatio(theme.tint(tint), background), 3.0)
                    << tint << (theme.dark ? " (dark)" : " (light)");
        }
        EXPECT_GE(contrastRatio(theme.onAccent, theme.accent), 4.5);
    }
}

// Long texts, long entries and a long transcript in a window of the minimum width: nothing is
// cut off or runs past the edge, and a line more is one line appended.
TEST(WindowLayout, LongContentWrapsInsteadOfBeingCutOff) {
    QWidget host;
    host.resize(MainWindow::kMinimumWidth, 4000);
    ViewRenderer renderer(&host, [] {});
    std::string longText;
    for (int i = 0; i < 20; ++i)
        longText += "Claude Code's start-up files need a line for Homebrew's folder. ";
    std::vector<Element> scores;
    for (int score = 0; score <= 10; ++score)
        scores.push_back(ui::button("nps-score-" + std::to_string(score), std::to_string(score),
                                    Element::Role::bordered, [] {}));
    Element reason = ui::textField("nps-reason", "Tell us more", std::string(500, 'r'),
                                   [](const std::string&) {});
    reason.multiline = true;
    Element transcript;
    transcript.kind = Element::Kind::transcript;
    transcript.id = "transcript";
    for (int i = 0; i < 10000; ++i)
        transcript.lines.push_back("==> Pouring line " + std::to_string(i));
    Element tree = ui::column({
        ui::text(longText, Element::Style::largeTitle),
        ui::row({ui::symbol("exclamationmark.triangle.fill", "orange"),
                 ui::text(longText, Element::Style::body, "stage-detail")}),
        ui::textField("git-name", "Your name", std::string(100, 'N'), [](const std::string&) {}),
        ui::row(scores),
        ui::row(
            {ui::button("a", "Install Claude Desktop (recommended)", Element::Role::prominent,
                        [] {}),
             ui::button("b", "Install the Codex command-line tool", Element::Role::bordered, [] {}),
             ui::button("c", "Skip this step for now", Element::Role::borderless, [] {})}),
        reason,
        transcript,
    });
    renderer.show(tree);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::clippedWidgets(host), std::vector<std::string>{});

    auto* shown = static_cast<QPlainTextEdit*>(renderer.widget("transcript"));
    ASSERT_EQ(shown->blockCount(), 10000);
    tree.children.back().lines.push_back("🍺  claude was successfully installed!");
    EXPECT_FALSE(renderer.show(tree));  // updated in place
    EXPECT_EQ(shown->blockCount(), 10001);
    EXPECT_EQ(shown->document()->lastBlock().text().toStdString(),
              "🍺  claude was successfully installed!");
}

// The screens that have no default button: nothing on them is the one thing to do next (an
// install under way, a failure to read, a next step this product does not ask about).
const std::set<std::string> kWithoutDefault = {"loading", "progress", "next-step"};

// What a keyboard user meets in `top` (the window or its sheet): one default button, the only one
// in the accent colour, that Return presses from every control but a field of several lines;
// controls at the size of the text.
void checkKeyboard(QWidget& top, ViewRenderer& renderer, bool hasDefault) {
    QPushButton* chosen = renderer.defaultButton();
    std::vector<QPushButton*> defaults;
    for (QPushButton* button : top.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&top))
            continue;
        if (button->isDefault())
            defaults.push_back(button);
        if (button->isEnabled() &&
            button->palette().color(QPalette::Button) == renderer.theme().accent) {
            EXPECT_EQ(button, chosen) << "drawn as the default: " << button->text().toStdString();
        }
    }
    if (!hasDefault) {
        EXPECT_LE(defaults.size(), 1u);
        return;
    }
    ASSERT_NE(chosen, nullptr) << "no default button";
    EXPECT_EQ(defaults, std::vector<QPushButton*>{chosen});

    std::vector<QWidget*> controls;
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&top) || !widget->isEnabled() ||
            !(widget->focusPolicy() & Qt::TabFocus) || widget->objectName().startsWith("qt_") ||
            widget->inherits("QScrollBar") || widget->inherits("QAbstractScrollArea"))
            continue;
        if (!qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(widget->font().pointSize(), pointSize(Element::Style::body))
                << widget->objectName().toStdString();
        }
        controls.push_back(widget);
    }
    // The default button does nothing here but count: the screen stays as it is.
    QObject::disconnect(chosen, &QPushButton::clicked, nullptr, nullptr);
    int presses = 0;
    QObject::connect(chosen, &QPushButton::clicked, [&presses] { ++presses; });
    int opened = 0;
    for (QLabel* label : top.findChildren<QLabel*>())
        QObject::connect(label, &QLabel::linkActivated, [&opened] { ++opened; });
    for (QWidget* control : controls) {
        control->setFocus(Qt::TabFocusReason);
        const int before = presses;
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_EQ(presses, before + 1) << "Return on " << control->objectName().toStdString();
    }
    EXPECT_EQ(opened, 0);
}

// Every screen the screenshots reach, in both products, at the window's minimum size: every
// control has an accessible name, no text is cut off, and the keyboard finds one default button.

// Where the 0–10 scale of a feedback card is wrong: it is one row, with its end labels under 0
// and 10.
std::vector<std::string> scaleFaults(const QWidget& top) {
    const auto* zero = top.findChild<QPushButton*>("nps-score-0");
    const auto* ten = top.findChild<QPushButton*>("nps-score-10");
    if (!zero || !ten || !zero->isVisibleTo(&top))
        return {};
    std::vector<std::string> faults;
    for (int score = 1; score <= 10; ++score) {
        const auto* button = top.findChild<QPushButton*>(
            QString::fromStdString("nps-score-" + std::to_string(score)));
        if (button->y() != zero->y() || button->x() <= zero->x())
            faults.push_back(std::to_string(score) + " is not in 0's row");
    }
    const auto left = [&](const QWidget* widget) { return widget->mapTo(&top, QPoint(0, 0)).x(); };
    for (const QLabel* label : top.findChildren<QLabel*>()) {
        if (label->text() == "Not at all likely" && left(label) != left(zero))
            faults.push_back("\"Not at all likely\" is not under 0");
        if (label->text() == "Extremely likely" &&
            left(label) + label->width() != left(ten) + ten->width())
            faults.push_back("\"Extremely likely\" does not end under 10");
    }
    return faults;
}

// Rows that lead with a mark, at the minimum width and in a wide window: the mark keeps its own
// width at the row's left and the text after it takes the rest; a sentence with a link in it
// reads as one text; buttons side by side sit together.
TEST(WindowLayout, ARowsTextTakesTheRoomItsMarkLeaves) {
    const std::string sentence =
        "Installs the Claude Code CLI and Claude Desktop with Homebrew, if you wish, and asks for "
        "your permission before installing or changing anything.";
    bool opened = false;
    const Element tree = ui::column({
        ui::row({ui::secondaryText("•", Element::Style::body),
                 ui::text(sentence, Element::Style::body, "bullet-text")}),
        ui::row({ui::symbol("checkmark.circle.fill", "green"), ui::text(sentence)}),
        ui::row({ui::symbol("xmark.octagon.fill", "red", "Failed"), ui::text(sentence),
                 ui::button("retry", "Try again", Element::Role::bordered, [] {})}),
        ui::row({ui::secondaryText("We may earn a commission if you install Warp through ",
                                   Element::Style::footnote),
                 ui::link("warp-link", "Warp", "https://warp.dev", [&] { opened = true; }),
                 ui::secondaryText(". Our recommendation is editorial.", Element::Style::footnote)},
                "disclosure"),
        ui::row({ui::button("a", "Install Homebrew (recommended)", Element::Role::prominent, [] {}),
                 ui::button("b", "Maybe later", Element::Role::bordered, [] {})}),
    });
    for (const int width : {MainWindow::kMinimumWidth, 1420}) {
        SCOPED_TRACE(width);
        QWidget host;
        host.resize(width, 900);
        ViewRenderer renderer(&host, [] {});
        renderer.show(tree);
        host.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::misplacedRows(host), std::vector<std::string>{});
        EXPECT_EQ(testing::scatteredButtons(host), std::vector<std::string>{});
        EXPECT_EQ(testing::clippedWidgets(host), std::vector<std::string>{});
        // The text beside a mark is not squeezed: at most a line more than it needs on its own.
        EXPECT_GE(renderer.widget("bullet-text")->width(),
                  std::min(width - 56, ViewRenderer::kReadableWidth) - 30);

        // The disclosure is one text, its link among its words.
        auto* disclosure = renderer.widget("disclosure")->findChild<QLabel*>("sentence");
        ASSERT_NE(disclosure, nullptr);
        EXPECT_TRUE(disclosure->isVisibleTo(&host));
        EXPECT_FALSE(renderer.widget("warp-link")->isVisibleTo(&host));
        EXPECT_EQ(disclosure->accessibleName().toStdString(),
                  "We may earn a commission if you install Warp through Warp. Our "
                  "recommendation is editorial.");
        opened = false;
        emit disclosure->linkActivated("kelvano-element:warp-link");
        EXPECT_TRUE(opened);
    }
}

// A sheet's content at the top, its buttons in one row at the foot, at the right: the default
// (prominent) one rightmost, the way out (Cancel, Close) to its left, anything else before them.
// A button above the last ones (Copy report, which turns into what it did) stays in the content.
TEST(WindowSheets, ButtonsGoInOneRowAtTheBottomRightDefaultLast) {
    const auto button = [](const char* id, const char* label, Element::Role role) {
        return ui::button(id, label, role, [] {});
    };
    const auto cancel = [&](const char* id, const char* label) {
        return ui::cancelling(button(id, label, Element::Role::bordered));
    };
    const Element title = ui::text("Set JAVA_HOME in ~/.zprofile", Element::Style::title);
    Element running = ui::progress("", "remediation-progress");
    struct Case {
        const char* name;
        std::vector<Element> tail;
        std::vector<std::string> order;  // the buttons left to right
    };
    const std::vector<Case> cases = {
        {"running", {running, cancel("remediation-cancel", "Cancel")}, {"remediation-cancel"}},
        {"review",
         {ui::row({button("zprofile-apply", "Apply", Element::Role::prominent),
                   cancel("zprofile-cancel", "Cancel")})},
         {"zprofile-cancel", "zprofile-apply"}},
        {"follow-up",
         {ui::row({button("zshrc-apply", "Apply ~/.zshrc change", Element::Role::prominent),
                   button("zshrc-skip", "Skip", Element::Role::bordered)})},
         {"zshrc-skip", "zshrc-apply"}},
        {"failed",
         {ui::row({ui::symbol("xmark.octagon.fill", "red", "Failed"),
                   ui::text("Install failed (exit 1).")}),
          button("copy-report", "Copy report", Element::Role::bordered),
          cancel("remediation-close", "Close")},
         {"remediation-close"}},
        {"three",
         {ui::row({button("apply", "Apply", Element::Role::prominent), cancel("cancel", "Cancel"),
                   button("details", "Show the whole file", Element::Role::bordered)})},
         {"details", "cancel", "apply"}},
        {"done",
         {button("remediation-continue", "Continue to verify", Element::Role::prominent)},
         {"remediation-continue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Element> content = {title};
        content.insert(content.end(), c.tail.begin(), c.tail.end());
        QWidget sheet;
        sheet.resize(MainWindow::kSheetMinimumWidth, MainWindow::kSheetMinimumHeight);
        ViewRenderer renderer(&sheet, [] {});
        renderer.layOutAsSheet();
        renderer.show(ui::column(content));
        sheet.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::sheetButtonFaults(sheet), std::vector<std::string>{});
        std::vector<QWidget*> shown;
        for (const std::string& id : c.order)
            shown.push_back(renderer.widget(id));
        std::vector<std::string> order;
        for (QWidget* widget :
             testing::laidOut(*sheet.findChild<QWidget*>("sheet-buttons")->layout()))
            order.push_back(widget->objectName().toStdString());
        EXPECT_EQ(order, c.order);
        // The title stays at the top.
        EXPECT_LE(sheet.findChild<QLabel*>()->mapTo(&sheet, QPoint(0, 0)).y(), 24);
        // Tab goes through the buttons left to right.
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i - 1]->nextInFocusChain(), shown[i]);
    }
}

// The 0–10 scale stays one row, its end labels under 0 and 10, in the narrowest window and the
// narrowest sheet.
TEST_F(Window, AFeedbackScaleIsOneRowAtTheNarrowestWidth) {
    NPSFeedbackCard card(context(services, ProductConfig::claude()), nullptr);
    for (const int width : {MainWindow::kMinimumWidth, MainWindow::kSheetMinimumWidth}) {
        SCOPED_TRACE(width);
        QWidget host;
        host.resize(width, 600);
        ViewRenderer renderer(&host, [] {});
        renderer.show(ui::column({*card.render()}));
        host.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(scaleFaults(host), std::vector<std::string>{});
        EXPECT_EQ(testing::clippedWidgets(host), std::vector<std::string>{});
    }
}

// A path in a wrapped text breaks only after a '/' (never after its leading one, never at a
// hyphen), in plain text and in code; what is copied has none of the marks that allow it.
TEST(WindowText, APathWrapsOnlyAfterASlash) {
    const std::string path = "/Library/Java/JavaVirtualMachines/temurin-25.jdk/Contents/Home";
    const std::vector<std::string> texts = {
        "JAVA_HOME points at " + path +
            " and ~/.zprofile sets it, see ~/Library/Application-Support/x",
        "JAVA_HOME points at `" + path + "` and `~/.zprofile` sets it.",
        "Backup: ~/.zprofile.bak — the folder " + path + "/bin/java-home-finder-tool runs",
    };
    for (const std::string& text : texts) {
        for (int width = 160; width <= 420; width += 13) {
            SCOPED_TRACE(text + " at " + std::to_string(width));
            QWidget host;
            host.resize(width + 56, 400);
            ViewRenderer renderer(&host, [] {});
            renderer.show(ui::column({ui::text(text, Element::Style::body, "t")}));
            host.show();
            QCoreApplication::processEvents();
            const auto lines = testing::wrappedLines(*static_cast<QLabel*>(renderer.widget("t")));
            ASSERT_GT(lines.size(), 1u);
            const auto unmarked = [](QString line) {
                return line.remove(QChar(0x200B)).remove(QChar(0x2060));
            };
            for (size_t i = 0; i + 1 < lines.size(); ++i) {
                const QString end = unmarked(lines[i]);
                const QString next = unmarked(lines[i + 1]);
                if (end.isEmpty() || next.isEmpty() || end.back().isSpace() ||
                    next.front().isSpace())
                    continue;
                // A break inside a word: after a '/' that ends a folder's name.
                const QString word = end.section(' ', -1);
                EXPECT_TRUE(word.endsWith('/') && word != "/" && word != "~/")
                    << "\"" << end.toStdString() << "\" / \"" << next.toStdString() << "\"";
            }
        }
    }
    // Marks out again, and out of what is copied.
    for (const std::string& text : texts)
        EXPECT_EQ(withoutPathBreaks(withPathBreaks(text)), text);
    EXPECT_EQ(withPathBreaks("see https://tallowby.com/a-b/c and a-b"),
              "see https://tallowby.com/a-b/c and a-b");
    // Copied in the app's own window.
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QGuiApplication::clipboard()->setText(QString::fromStdString(withPathBreaks(path)));
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), path);
}

// A text's height follows what it shows: a label asked for its height at a width answers from
// what it measured before only while its text, format and font are the same.
TEST(WindowText, AHeightFollowsTheTextAndItsFont) {
    const std::string shortText = "Checks what is needed.";
    std::string longText;
    for (int i = 0; i < 12; ++i)
        longText += "Installs the command line tool and the desktop app with Homebrew. ";
    struct Step {
        std::string text;
        Element::Style style;
    };
    QWidget host;
    host.resize(MainWindow::kMinimumWidth, 900);
    ViewRenderer renderer(&host, [] {});
    host.show();
    for (const Step& step :
         {Step{shortText, Element::Style::body}, Step{longText, Element::Style::body},
          Step{longText, Element::Style::largeTitle},
          Step{"A `code` span in **bold**. " + longText, Element::Style::body},
          Step{shortText, Element::Style::footnote}}) {
        SCOPED_TRACE(step.text.substr(0, 30) + " " + std::to_string(static_cast<int>(step.style)));
        renderer.show(ui::column({ui::text(step.text, step.style, "words")}));
        QCoreApplication::processEvents();
        const auto* shown = static_cast<QLabel*>(renderer.widget("words"));
        QLabel fresh;
        fresh.setWordWrap(true);
        fresh.setTextFormat(shown->textFormat());
        fresh.setTextInteractionFlags(shown->textInteractionFlags());
        fresh.setFont(shown->font());
        fresh.setText(shown->text());
        for (const int width : {160, 300, 640}) {
            // Asked twice: the second answer comes from what the first measured.
            EXPECT_EQ(shown->heightForWidth(width), fresh.heightForWidth(width)) << width;
            EXPECT_EQ(shown->heightForWidth(width), fresh.heightForWidth(width)) << width;
        }
    }
}

// Code in a text takes no more height than the words around it: lines with code are as far
// apart as lines without.
TEST(WindowText, CodeSpansKeepTheLineHeight) {
    std::string withCode;
    std::string plain;
    for (int i = 0; i < 6; ++i) {
        withCode += "Run `java -version` in a fresh shell and check `JAVA_HOME` again. ";
        plain += "Run java -version in a fresh shell and check JAVA_HOME again. ";
    }
    // The platform's text font and its monospaced font differ in height (as on a Mac); here a
    // text font shorter than the monospaced one stands in for it.
    const QFont platformFont = QApplication::font();
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{platformFont};
    for (const auto& [family, style] :
         {std::pair{platformFont.family(), Element::Style::body},
          std::pair{QString("DejaVu Math TeX Gyre"), Element::Style::title},
          std::pair{QString("DejaVu Math TeX Gyre"), Element::Style::body},
          std::pair{QString("DejaVu Math TeX Gyre"), Element::Style::footnote},
          std::pair{QString("DejaVu Math TeX Gyre"), Element::Style::caption}}) {
        SCOPED_TRACE(family.toStdString() + " " + std::to_string(static_cast<int>(style)));
        QApplication::setFont(QFont(family));
        QWidget host;
        host.resize(MainWindow::kMinimumWidth, 900);
        ViewRenderer renderer(&host, [] {});
        renderer.show(
            ui::column({ui::text(withCode, style, "code"), ui::text(plain, style, "plain")}));
        host.show();
        QCoreApplication::processEvents();
        const auto* code = static_cast<QLabel*>(renderer.widget("code"));
        const auto* words = static_cast<QLabel*>(renderer.widget("plain"));
        ASSERT_EQ(code->textFormat(), Qt::RichText);
        const auto lines = static_cast<double>(testing::wrappedLines(*code).size());
        const auto plainLines = static_cast<double>(testing::wrappedLines(*words).size());
        ASSERT_GT(lines, 2);
        EXPECT_NEAR(code->height() / lines, words->height() / plainLines, 0.5);
    }
}

// The root column of what a renderer shows in `host`, the scroll area's content.
const QWidget* shownColumn(const QWidget& window) {
    const auto* host = window.findChild<QWidget*>("content");
    for (const QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(host))
            return child;
    }
    return nullptr;
}

// Every screen the screenshots reach, in both products. At the window's default size consent's
// Continue shows without scrolling. At the minimum size every control has an accessible name, no
// text is cut off, a row's text takes the room its mark leaves, buttons side by side sit
// together, a feedback scale is one row, a sheet's buttons are in a row at its foot with the
// default one rightmost, and the way back stays where it is behind a sheet. In a wide window no
// text runs wider than the readable width, and the column is centred.
TEST(WindowScreens, EveryControlIsNamedAndNothingIsCutOff) {
    for (const ProductChoice choice : {ProductChoice::claude, ProductChoice::java}) {
        const ProductConfig& product =
            choice == ProductChoice::claude ? ProductConfig::claude() : ProductConfig::java();
        ProductConfig::setCurrent(product);
        for (const std::string& name : stagedScreenNames(product)) {
            SCOPED_TRACE(product.displayName() + " " + name);
            std::ostringstream out, err;
            std::istringstream in;
            const int code = runCommandLine(
                choice, {"--demo"}, out, err, in, [&](const WindowRequest& launched) {
                    WindowRequest request = launched;
                    if (name != "consent")
                        request.services.store->set(product.preferenceKey(".consented"), true);
                    WindowSession session(request);
                    if (session.stage(name) != 0)
                        return 1;
                    MainWindow& window = session.window();
                    window.show();
                    window.activateWindow();
                    QCoreApplication::processEvents();
                    if (name == "consent") {
                        const auto* proceed = window.findChild<QPushButton*>("consent-continue");
                        const auto* viewport = proceed->parentWidget();
                        while (viewport->objectName() != "qt_scrollarea_viewport")
                            viewport = viewport->parentWidget();
                        EXPECT_LE(proceed->mapTo(viewport, QPoint(0, proceed->height())).y(),
                                  viewport->height())
                            << "Continue is below the fold of a " << window.width() << "×"
                            << window.height() << " window";
                    }
                    window.resize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight);
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    EXPECT_EQ(testing::unnamedControls(window), std::vector<std::string>{});
                    EXPECT_EQ(testing::clippedWidgets(window), std::vector<std::string>{});
                    EXPECT_EQ(testing::misplacedRows(window), std::vector<std::string>{});
                    EXPECT_EQ(testing::scatteredButtons(window), std::vector<std::string>{});
                    EXPECT_EQ(scaleFaults(window), std::vector<std::string>{});
                    if (QDialog* sheet = window.sheet()) {
                        EXPECT_GE(sheet->width(), MainWindow::kSheetMinimumWidth);
                        EXPECT_GE(sheet->height(), MainWindow::kSheetMinimumHeight);
                        EXPECT_EQ(testing::unnamedControls(*sheet), std::vector<std::string>{});
                        EXPECT_EQ(testing::clippedWidgets(*sheet), std::vector<std::string>{});
                        EXPECT_EQ(testing::misplacedRows(*sheet), std::vector<std::string>{});
                        EXPECT_EQ(testing::sheetButtonFaults(*sheet), std::vector<std::string>{});
                        const auto* back = window.findChild<QPushButton*>("navigation-back");
                        if (session.root().canGoBack()) {
                            EXPECT_TRUE(back->isVisible()) << "the way back moved the screen";
                            EXPECT_FALSE(back->isEnabled()) << "back is usable behind a sheet";
                        }
                        sheet->activateWindow();
                        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
                        checkKeyboard(*sheet, *window.sheetRenderer(),
                                      !kWithoutDefault.count(name));
                    } else {
                        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
                        checkKeyboard(window, window.renderer(), !kWithoutDefault.count(name));
                    }
                    window.resize(1420, 900);
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    EXPECT_EQ(testing::widerThan(window, ViewRenderer::kReadableWidth),
                              std::vector<std::string>{});
                    const QWidget* column = shownColumn(window);
                    if (!column)
                        return 1;
                    const int beside = column->parentWidget()->width() - column->width();
                    EXPECT_EQ(column->width(), ViewRenderer::kReadableWidth);
                    EXPECT_NEAR(column->x(), beside / 2, 1) << "the column is not centred";
                    if (QDialog* sheet = window.sheet()) {
                        EXPECT_EQ(testing::widerThan(*sheet, ViewRenderer::kReadableWidth),
                                  std::vector<std::string>{});
                        EXPECT_EQ(testing::sheetButtonFaults(*sheet), std::vector<std::string>{});
                    }
                    return 0;
                });
            EXPECT_EQ(code, 0) << out.str() << err.str();
        }
    }
}

// What waits for the first frame runs once a widget of the window has painted, in the order it
// was asked for, and once only.
TEST(FirstFrame, RunsWhatWaitsForItAfterThePaintInOrderAndOnce) {
    class CountedLabel final : public QLabel {
    public:
        using QLabel::QLabel;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent* event) override {
            ++paints;
            QLabel::paintEvent(event);
        }
    };
    CountedLabel label("Is your Mac ready?");
    label.show();
    std::vector<std::string> ran;
    onFirstFrame(label, [&] { ran.push_back(label.paints > 0 ? "first, painted" : "first"); });
    onFirstFrame(label, [&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], "first, painted");
    EXPECT_EQ(ran[1], "second");
    label.setText("Changed");
    label.repaint();
    QTest::qWait(50);
    EXPECT_EQ(ran.size(), 2u);
}

// A session told to wait starts nothing behind the first screen (the look at the Mac of a
// returning user) until asked.
TEST(WindowSession, LaunchWorkAskedForLaterStartsOnlyThen) {
    std::ostringstream out, err;
    std::istringstream in;
    ProductConfig::setCurrent(ProductConfig::claude());
    const int code = runCommandLine(
        ProductChoice::claude, {"--demo"}, out, err, in, [&](const WindowRequest& launched) {
            launched.services.store->set(ProductConfig::claude().preferenceKey(".consented"), true);
            WindowSession session(launched, WindowSession::LaunchWork::whenAsked);
            session.settle();
            EXPECT_FALSE(session.root().context().mac->current().has_value());
            session.startLaunchWork();
            session.settle();
            EXPECT_TRUE(session.root().context().mac->current().has_value());
            return 0;
        });
    EXPECT_EQ(code, 0) << err.str();
}

}  // namespace
}  // namespace kelvano

// The application lives for the whole run and ends before the program's own exit handlers.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The style the window has off a Mac, which draws the focus rings and outlines.
    QApplication::setStyle(kelvano::makeWindowStyle());
    // Remembered window geometry goes to a folder of the run's own, never the user's settings.
    kelvano::testing::TemporaryFolder settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(settings.path()));
    QCoreApplication::setOrganizationName("Tallowby");
    QCoreApplication::setApplicationName("Kelvano window tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
