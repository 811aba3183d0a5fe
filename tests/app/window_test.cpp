// The renderer in a real Qt window, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/window/main_window.h"
#include "host/simulated_mac.h"
#include "screens/recording.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

class Window : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    AppServices services = AppServices::live(mac.root());
    RecordingTelemetry telemetry;
    RecordingPlatform platform;
    ManualMainQueue main;
    BackgroundWork work{main};
    AppNavigation navigation;
    RootFlow root{AppContext{.services = services,
                             .product = &ProductConfig::claude(),
                             .main = &main,
                             .work = &work,
                             .telemetry = &telemetry,
                             .platform = &platform,
                             .navigation = &navigation}};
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

}  // namespace
}  // namespace kelvano

// The application lives for the whole run and ends before the program's own exit handlers.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
