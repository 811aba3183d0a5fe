// The real window on a real display server (Xvfb): `kelvano --demo` and `brannock --demo` as
// launched from the command line, driven the way a keyboard or screen-reader user drives them —
// controls found by their accessible names, then clicked, typed into, Return and Escape — with a
// screenshot of every screen on the way into build/screenshots/.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/window/main_window.h"
#include "app/window/window.h"
#include "product/product_config.h"
#include "tests/app/window_checks.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

class Walk {
public:
    // The pictures an earlier run of this walk took go first: the folder shows this run's.
    // In the dark appearance (KELVANO_APPEARANCE=dark, the walks' second run) the pictures are
    // named "window-dark-claude-01-…".
    Walk(MainWindow& window, std::string product)
        : window_(window), product_((window.renderer().theme().dark ? "dark-" : "") + product) {
        const std::string own = "window-" + product_ + "-";
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(KELVANO_SCREENSHOT_DIR, ignored)) {
            const std::string name = entry.path().filename().string();
            // "window-claude-01-…", not "window-claude-failure-01-…"
            if (name.starts_with(own) && name.size() > own.size() + 2 &&
                std::isdigit(static_cast<unsigned char>(name[own.size()])) &&
                std::isdigit(static_cast<unsigned char>(name[own.size() + 1])))
                std::filesystem::remove(entry.path(), ignored);
        }
    }

    // The visible, enabled widget with this accessible name, in the sheet when one is up; waits
    // for it to appear (background work runs meanwhile). Null after `seconds`.
    QWidget* find(const QString& name, int seconds = 30) {
        QWidget* found = nullptr;
        const bool appeared = QTest::qWaitFor(
            [&] {
                found = lookUp(name);
                return found != nullptr;
            },
            seconds * 1000);
        return appeared ? found : nullptr;
    }
    bool shows(const QString& name) { return lookUp(name) != nullptr; }

    void click(const QString& name) {
        QWidget* widget = find(name);
        ASSERT_NE(widget, nullptr) << "no \"" << name.toStdString() << "\" on " << where();
        QTest::mouseClick(widget, Qt::LeftButton);
        QTest::qWait(20);
    }
    void type(const QString& name, const QString& text) {
        QWidget* widget = find(name);
        ASSERT_NE(widget, nullptr) << "no \"" << name.toStdString() << "\" on " << where();
        widget->setFocus();
        QTest::keyClicks(widget, text);
    }
    // A key where the user is: the sheet when one is up, else the window's focused control.
    void key(Qt::Key key) {
        QWidget* target = window_.sheet() ? static_cast<QWidget*>(window_.sheet())
                                          : static_cast<QWidget*>(&window_);
        QWidget* focused = QApplication::focusWidget();
        if (focused && (focused == target || target->isAncestorOf(focused)))
            target = focused;
        QTest::keyClick(target, key);
        QTest::qWait(20);
    }

    // Checks the screen as a screen-reader user meets it and that nothing on it is cut off, and
    // takes its picture.
    void screen(const std::string& name) {
        QTest::qWait(50);
        EXPECT_EQ(testing::unnamedControls(window_), std::vector<std::string>{}) << name;
        EXPECT_EQ(testing::clippedWidgets(window_), std::vector<std::string>{}) << name;
        if (QDialog* sheet = window_.sheet()) {
            EXPECT_EQ(testing::unnamedControls(*sheet), std::vector<std::string>{}) << name;
            EXPECT_EQ(testing::clippedWidgets(*sheet), std::vector<std::string>{}) << name;
        }
        const std::filesystem::path folder = KELVANO_SCREENSHOT_DIR;
        std::filesystem::create_directories(folder);
        char number[16];
        std::snprintf(number, sizeof number, "%02d", ++shots_);
        const auto file = folder / ("window-" + product_ + "-" + number + "-" + name + ".png");
        EXPECT_TRUE(window_.picture().save(QString::fromStdString(file.string()), "PNG"));
    }

    std::string where() const { return window_.windowTitle().toStdString(); }

    // Tab from the focused control round the screen (or its sheet) back to it: every stop is a
    // control that draws its focus ring, each a stop once. The stops, by accessible name.
    std::vector<std::string> tabRound() {
        QWidget* start = QApplication::focusWidget();
        if (!start) {
            // Xvfb has no window manager: a window can lose its activation to nothing at all.
            QWidget* top = window_.sheet() ? static_cast<QWidget*>(window_.sheet())
                                           : static_cast<QWidget*>(&window_);
            QTest::qWaitFor(
                [&] {
                    top->activateWindow();
                    // Nothing in it has the keyboard: Tab, as a user would, to its first control.
                    if (top->isActiveWindow() && !QApplication::focusWidget())
                        QTest::keyClick(top, Qt::Key_Tab);
                    start = QApplication::focusWidget();
                    return start != nullptr;
                },
                5000);
        }
        EXPECT_NE(start, nullptr) << "nothing has focus on " << where();
        if (!start)
            return {};
        const QColor ring = start->palette().color(QPalette::Highlight);
        std::vector<std::string> stops, faint;
        QWidget* current = start;
        QImage focused = current->grab().toImage();
        for (int i = 0; i < 60; ++i) {
            stops.push_back(current->accessibleName().isEmpty()
                                ? std::string(current->metaObject()->className())
                                : current->accessibleName().toStdString());
            QTest::keyClick(current, Qt::Key_Tab);
            QTest::qWait(10);
            if (testing::ringPixels(current->grab().toImage(), focused, ring) <
                testing::kRingPixels)
                faint.push_back(stops.back());
            current = QApplication::focusWidget();
            if (!current || current == start)
                break;
            focused = current->grab().toImage();
        }
        EXPECT_EQ(current, start) << "Tab does not come round on " << where();
        EXPECT_EQ(faint, std::vector<std::string>{}) << "no focus ring on " << where();
        return stops;
    }

private:
    QWidget* lookUp(const QString& name) const {
        QWidget* top = window_.sheet() ? static_cast<QWidget*>(window_.sheet())
                                       : static_cast<QWidget*>(&window_);
        for (QWidget* widget : top->findChildren<QWidget*>()) {
            if (widget->accessibleName() == name && widget->isVisible() && widget->isEnabled())
                return widget;
        }
        return nullptr;
    }

    MainWindow& window_;
    std::string product_;
    int shots_ = 0;
};

// Launches the product's window on a demo Mac through the command line and hands it to `walk`;
// `prepare` may change the demo Mac first.
void launch(ProductChoice choice, const std::function<void(MainWindow&)>& walk,
            const std::function<void(const SystemRoot&)>& prepare = {}) {
    const ProductConfig& product =
        choice == ProductChoice::claude ? ProductConfig::claude() : ProductConfig::java();
    ProductConfig::setCurrent(product);
    std::ostringstream out, err;
    std::istringstream in;
    const int code =
        runCommandLine(choice, {"--demo"}, out, err, in, [&](const WindowRequest& request) {
            if (prepare)
                prepare(request.services.root);
            WindowSession session(request);
            MainWindow& window = session.window();
            window.show();
            window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
            EXPECT_GE(window.width(), MainWindow::kMinimumWidth);
            EXPECT_GE(window.height(), MainWindow::kMinimumHeight);
            walk(window);
            window.close();
            return 0;
        });
    EXPECT_EQ(code, 0) << err.str();
}

TEST(RealWindow, ClaudeFromConsentToTheOutcome) {
    launch(ProductChoice::claude, [](MainWindow& window) {
        Walk walk(window, "claude");
        walk.screen("consent");
        walk.click("Continue");
        ASSERT_NE(walk.find("Check my setup"), nullptr);
        walk.screen("welcome");

        // Return presses the default button; Escape goes back; Return again.
        walk.key(Qt::Key_Return);
        ASSERT_NE(walk.find("Continue"), nullptr) << walk.where();
        walk.screen("diagnosis");
        walk.key(Qt::Key_Escape);
        ASSERT_NE(walk.find("Check my setup"), nullptr) << walk.where();
        walk.key(Qt::Key_Return);
        ASSERT_NE(walk.find("Continue"), nullptr) << walk.where();
        walk.key(Qt::Key_Return);

        // The first domain to set up: its install runs in a sheet over it.
        ASSERT_NE(walk.find("Install Claude Desktop (recommended)"), nullptr) << walk.where();
        walk.screen("domain");
        walk.click("Install Claude Desktop (recommended)");
        ASSERT_NE(window.sheet(), nullptr);
        EXPECT_GE(window.sheet()->width(), MainWindow::kSheetMinimumWidth);
        EXPECT_GE(window.sheet()->height(), MainWindow::kSheetMinimumHeight);
        ASSERT_NE(walk.find("Continue"), nullptr) << walk.where();
        walk.screen("progress-sheet");
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() == nullptr; }, 10000));

        // The rest skipped, the paid-plan note read, the extras skipped, then onwards to the
        // developer environment (where Git gets a name and an email, unless it has them).
        bool typed = false;
        for (int step = 0; step < 60 && !walk.shows("Yes, all set"); ++step) {
            QTest::qWait(50);
            if (window.sheet()) {
                if (walk.shows("Continue"))
                    walk.key(Qt::Key_Return);
            } else if (walk.shows("Got it")) {
                walk.screen("paid-plan");
                walk.key(Qt::Key_Return);
            } else if (walk.shows("Keep going")) {
                walk.screen("keep-going");
                walk.click("Keep going");
            } else if (!typed && walk.shows("Your name")) {
                walk.type("Your name", "Ada Lovelace");
                walk.type("you@example.com", "ada@example.com");
                walk.screen("git");
                walk.click("Set up Git with GitHub");
                typed = true;
            } else if (walk.shows("Skip")) {
                walk.click("Skip");
            }
        }
        ASSERT_NE(walk.find("Yes, all set"), nullptr) << walk.where();
        EXPECT_EQ(walk.find("Your Mac is ready for Claude Code") != nullptr, true);
        walk.screen("outcome");
        walk.click("Yes, all set");
        ASSERT_NE(walk.find("Done"), nullptr) << walk.where();
        walk.screen("feedback");
        // A score, then the reason typed into the field that appears for it.
        walk.click("8");
        const QString reason = "What's the main reason for your score? (optional)";
        walk.type(reason, "Clear steps.");
        EXPECT_EQ(static_cast<QPlainTextEdit*>(walk.find(reason))->toPlainText().toStdString(),
                  "Clear steps.");
        walk.screen("feedback-scored");
        walk.click("Done");
        ASSERT_NE(walk.find("Check my setup"), nullptr) << walk.where();
    });
}

// A failed install: the sheet says it failed and offers Close; a second press on Close before the
// window has caught up reaches no sheet that has gone, and the step stays to try again.
TEST(RealWindow, AFailedClaudeInstallSaysSoAndClosesOnceHoweverOftenItIsPressed) {
    const auto failClaudeDesktop = [](const SystemRoot& root) {
        const std::filesystem::path answer =
            std::filesystem::path(root.path("/.simulated-mac/answers")) /
            "brew install --cask claude";
        std::filesystem::create_directories(answer);
        std::ofstream(answer / "exit") << "1\n";
        std::ofstream(answer / "stderr") << "Error: Download failed\n";
    };
    launch(
        ProductChoice::claude,
        [](MainWindow& window) {
            Walk walk(window, "claude-failure");
            walk.click("Continue");
            ASSERT_NE(walk.find("Check my setup"), nullptr);
            walk.key(Qt::Key_Return);
            ASSERT_NE(walk.find("Continue"), nullptr) << walk.where();
            walk.key(Qt::Key_Return);
            ASSERT_NE(walk.find("Install Claude Desktop (recommended)"), nullptr) << walk.where();
            walk.click("Install Claude Desktop (recommended)");
            QPointer<QWidget> close = walk.find("Close");
            ASSERT_FALSE(close.isNull()) << walk.where();
            EXPECT_TRUE(walk.shows("“Install Claude Desktop” failed (exit code 1)."));
            walk.screen("failed-sheet");
            QTest::mouseClick(close, Qt::LeftButton);
            if (!close.isNull() && close->isVisible())
                QTest::mouseClick(close, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() == nullptr; }, 10000));
            EXPECT_NE(walk.find("Install Claude Desktop (recommended)"), nullptr) << walk.where();

            // Back through three steps: the step skipped to, the failed one, the diagnosis, and
            // then off the setup — by the window's ‹ Back and by Escape.
            walk.click("Skip");
            ASSERT_NE(walk.find("Also install Codex?"), nullptr) << walk.where();
            walk.click("Back");
            ASSERT_NE(walk.find("Add Claude Desktop"), nullptr) << walk.where();
            walk.key(Qt::Key_Escape);
            ASSERT_NE(walk.find("Here's what the system check found"), nullptr) << walk.where();
            walk.click("Back");
            ASSERT_NE(walk.find("Check my setup"), nullptr) << walk.where();
            // Leaving from a step is its own action.
            walk.key(Qt::Key_Return);
            ASSERT_NE(walk.find("Continue"), nullptr) << walk.where();
            walk.key(Qt::Key_Return);
            ASSERT_NE(walk.find("Leave setup"), nullptr) << walk.where();
            walk.click("Leave setup");
            ASSERT_NE(walk.find("Check my setup"), nullptr) << walk.where();
        },
        failClaudeDesktop);
}

TEST(RealWindow, JavaFromConsentThroughItsFix) {
    launch(ProductChoice::java, [](MainWindow& window) {
        Walk walk(window, "java");
        walk.screen("consent");
        walk.click("Continue");
        ASSERT_NE(walk.find("Diagnose Java"), nullptr);
        walk.screen("welcome");
        walk.key(Qt::Key_Return);
        // No Java on the demo Mac: pick a version, install it in the sheet, verify.
        ASSERT_NE(walk.find("Install Java 25", 60), nullptr) << walk.where();
        walk.screen("diagnosis");
        walk.click("Java 21");
        ASSERT_NE(walk.find("Install Java 21"), nullptr) << walk.where();
        walk.key(Qt::Key_Return);
        ASSERT_NE(window.sheet(), nullptr);
        ASSERT_NE(walk.find("Continue to verify", 120), nullptr) << walk.where();
        walk.screen("fix-sheet");
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() == nullptr; }, 10000));
        ASSERT_NE(walk.find("Continue to system audit", 60), nullptr) << walk.where();
        walk.screen("verified");
    });
}

// A fix whose check fails: the failure says what to do next, "Try again" checks again, and Back
// looks at the Mac afresh, so the diagnosis is the one the install left behind.
TEST(RealWindow, AJavaCheckThatFailsLeadsOnAndBackShowsWhatTheFixDid) {
    const auto javaFails = [](const SystemRoot& root) {
        const std::filesystem::path answer =
            std::filesystem::path(root.path("/.simulated-mac/answers")) / "java -version";
        std::filesystem::create_directories(answer);
        std::ofstream(answer / "exit") << "1\n";
        std::ofstream(answer / "stderr")
            << "The operation couldn’t be completed. Unable to locate a Java Runtime.\n";
    };
    launch(
        ProductChoice::java,
        [](MainWindow& window) {
            Walk walk(window, "java-check-fails");
            walk.click("Continue");
            ASSERT_NE(walk.find("Diagnose Java"), nullptr);
            walk.key(Qt::Key_Return);
            ASSERT_NE(walk.find("Install Java 25", 60), nullptr) << walk.where();
            walk.click("Install Java 25");
            ASSERT_NE(walk.find("Continue to verify", 120), nullptr) << walk.where();
            walk.key(Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() == nullptr; }, 10000));
            ASSERT_NE(walk.find("Try again", 60), nullptr) << walk.where();
            EXPECT_TRUE(walk.shows("Copy report"));
            walk.screen("check-failed");
            walk.click("Try again");
            ASSERT_NE(walk.find("Try again", 60), nullptr) << walk.where();
            walk.click("Back to the diagnosis");
            ASSERT_NE(walk.find("Set JAVA_HOME in ~/.zprofile (recommended)", 60), nullptr)
                << walk.where();
            EXPECT_FALSE(walk.shows("Install Java 25"));
            walk.screen("diagnosis-after-the-fix");
        },
        javaFails);
}

// The keyboard on two screens: Tab stops on every control, each drawing its ring; Return on a link
// presses the screen's default button rather than opening the link, and after a sheet cancelled
// with Escape focus is back on the screen's default button.
TEST(RealWindow, TabRingsEveryControlAndReturnPressesTheDefault) {
    launch(ProductChoice::java, [](MainWindow& window) {
        Walk walk(window, "java-keyboard");
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        walk.click("Continue");
        ASSERT_NE(walk.find("Diagnose Java"), nullptr);
        walk.key(Qt::Key_Return);
        ASSERT_NE(walk.find("Install Java 25", 60), nullptr) << walk.where();
        const std::vector<std::string> stops = walk.tabRound();
        for (const char* control : {"Java 25 (recommended)", "Java 21", "Install Java 25",
                                    "Other Java install methods", "Back"})
            EXPECT_EQ(std::count(stops.begin(), stops.end(), control), 1) << control;

        auto* link = qobject_cast<QLabel*>(walk.find("Other Java install methods"));
        ASSERT_NE(link, nullptr);
        int opened = 0;
        QObject::connect(link, &QLabel::linkActivated, [&opened] { ++opened; });
        link->setFocus(Qt::TabFocusReason);
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() != nullptr; }, 10000))
            << "Return on the link did not press Install Java 25";
        EXPECT_EQ(opened, 0);
        ASSERT_NE(walk.find("Continue to verify", 120), nullptr) << walk.where();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() == nullptr; }, 10000));

        // The JAVA_HOME follow-up, its sheet cancelled.
        const QString setHome = "Set JAVA_HOME (recommended)";
        ASSERT_NE(walk.find(setHome, 60), nullptr) << walk.where();
        walk.screen("verify-followup");
        walk.tabRound();
        walk.click(setHome);
        ASSERT_NE(walk.find("Cancel"), nullptr) << walk.where();
        walk.tabRound();
        walk.key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() == nullptr; }, 10000));
        // Back to the diagnosis, focus on its default button once it can be pressed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QPushButton* primary = window.renderer().defaultButton();
                return primary && QApplication::focusWidget() == primary;
            },
            60000))
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->accessibleName().toStdString()
                    : std::string("nothing"))
            << " has focus on " << walk.where();
        walk.screen("diagnosis-after-cancel");
    });
    launch(ProductChoice::claude, [](MainWindow& window) {
        Walk walk(window, "claude-keyboard");
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        walk.click("Continue");
        ASSERT_NE(walk.find("Check my setup"), nullptr);
        walk.key(Qt::Key_Return);
        ASSERT_NE(walk.find("Continue"), nullptr) << walk.where();
        walk.key(Qt::Key_Return);
        ASSERT_NE(walk.find("Install Claude Desktop (recommended)"), nullptr) << walk.where();
        const std::vector<std::string> stops = walk.tabRound();
        for (const char* control : {"Install Claude Desktop (recommended)", "Skip", "Back"})
            EXPECT_EQ(std::count(stops.begin(), stops.end(), control), 1) << control;
        // Return, wherever focus is, presses the screen's one default button.
        walk.find("Skip")->setFocus(Qt::TabFocusReason);
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.sheet() != nullptr; }, 10000))
            << "Return on Skip did not press Install Claude Desktop";
    });
}

}  // namespace
}  // namespace kelvano

// The application lives for the whole run and ends before the program's own exit handlers.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the walks (as the build does to register each with CTest) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // "--dark": the walks in the dark appearance (CTest's "Dark.RealWindow.…").
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--dark")
            ::setenv("KELVANO_APPEARANCE", "dark", 1);
    }
    QApplication app(argc, argv);
    // Remembered window geometry goes to a folder of the run's own: one walk's window never
    // opens where another left its own, and the user's settings are never touched.
    kelvano::testing::TemporaryFolder settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(settings.path()));
    return RUN_ALL_TESTS();
}
