// The renderer in a real Qt window, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTextBlock>

#include <sstream>

#include "app/window/first_frame.h"
#include "app/window/inline_markdown.h"
#include "app/window/main_window.h"
#include "app/window/window.h"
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
    // A link's label takes focus, then its link: one control, two stops.
    std::vector<std::string> reached = {"git-name"};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (const auto name = QApplication::focusWidget()->objectName().toStdString();
            name != reached.back())
            reached.push_back(name);
    }
    EXPECT_EQ(reached, (std::vector<std::string>{"git-name", "git-email", "git-signup",
                                                 "lang-python", "setup-git", "stage-skip"}));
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

// Every screen the screenshots reach, in both products, at the window's minimum size: every
// control has an accessible name and no text is cut off.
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
                    window.resize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight);
                    window.show();
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    EXPECT_EQ(testing::unnamedControls(window), std::vector<std::string>{});
                    EXPECT_EQ(testing::clippedWidgets(window), std::vector<std::string>{});
                    if (QDialog* sheet = window.sheet()) {
                        EXPECT_GE(sheet->width(), MainWindow::kSheetMinimumWidth);
                        EXPECT_GE(sheet->height(), MainWindow::kSheetMinimumHeight);
                        EXPECT_EQ(testing::unnamedControls(*sheet), std::vector<std::string>{});
                        EXPECT_EQ(testing::clippedWidgets(*sheet), std::vector<std::string>{});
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
