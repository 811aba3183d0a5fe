// Walks every screen of the Claude setup on the demo Mac and uses every link and button on the
// way: each must do something a user would notice (change the screen, open something, record an
// event, or move the navigation). A control wired to nothing fails here, whichever screen it is on.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/screen_harness.h"

namespace kelvano {
namespace {

// A fresh demo Mac with the whole flow on it, consent given.
class Session : public testing::ScreenHarness {
public:
    Session() : ScreenHarness(ProductConfig::claude()) {}

    // What a user would notice: the screen, the desktop, the usage events, the navigation.
    std::string noticeable() {
        return toJSON(render()).dump() + "|" + driver->platform().takeActions().dump() + "|" +
               std::to_string(driver->telemetry().events().size()) + "|" +
               std::to_string(driver->navigation().path().size());
    }
};

// The links and buttons of a tree that can be used now.
std::vector<const Element*> usableControls(const Element& tree) {
    std::vector<const Element*> controls;
    forEachElement(tree, [&](const Element& element) {
        if ((element.kind == Element::Kind::button || element.kind == Element::Kind::link) &&
            element.enabled)
            controls.push_back(&element);
    });
    return controls;
}

TEST(ScreenWalk, EveryLinkAndButtonOfTheSetupDoesSomething) {
    // The main line through the flow: the first of these each screen has.
    const std::vector<std::string> mainLine = {
        "welcome-diagnose-button", "diagnosis-continue", "stage-skip",      "stage-continue",
        "paid-plan-continue",      "keep-going",         "outcome-blocked", "nps-done"};
    std::vector<std::string> path;
    std::set<std::string> tried;
    std::vector<std::string> inert;
    Session walk;
    for (int step = 0; step < 40; ++step) {
        const Element tree = walk.render();
        std::string next;
        for (const auto& id : mainLine) {
            if (findElement(tree, id)) {
                next = id;
                break;
            }
        }
        for (const Element* control : usableControls(tree)) {
            const std::string id = control->id;
            if (id.empty() || id == next || !tried.insert(id).second)
                continue;
            if (control->kind == Element::Kind::link) {
                ASSERT_TRUE(walk.press(id)) << id << " has no handler";
                const auto actions = walk.driver->platform().takeActions();
                if (actions.empty() || actions.back().value("url", "") != control->url)
                    inert.push_back(id + " (link to " + control->url + ")");
                continue;
            }
            // A button may change the Mac or the flow: it is tried on a session of its own that
            // has walked the same way.
            Session replay;
            for (const auto& earlier : path) {
                ASSERT_TRUE(replay.press(earlier)) << earlier;
                replay.settle();
            }
            const std::string before = replay.noticeable();
            ASSERT_TRUE(replay.press(id)) << id << " has no handler";
            if (replay.noticeable() == before)
                inert.push_back(id);
            replay.settle();  // an install it started runs to its end before the Mac goes
        }
        if (next.empty())
            break;
        const std::string before = walk.noticeable();
        ASSERT_TRUE(walk.press(next));
        walk.settle();
        // Drawing has no effects: the screen the press led to, drawn twice, sends nothing.
        const size_t sent = walk.driver->telemetry().events().size();
        (void)walk.render();
        (void)walk.render();
        EXPECT_EQ(walk.driver->telemetry().events().size(), sent) << "drawing after " << next;
        EXPECT_NE(walk.noticeable(), before) << next << " did nothing";
        path.push_back(next);
        if (walk.driver->navigation().path().empty())
            break;  // back home: the walk is over
    }
    EXPECT_TRUE(walk.driver->navigation().path().empty()) << "the walk did not get back home";
    EXPECT_GE(tried.size(), 20u);
    EXPECT_TRUE(inert.empty()) << ::testing::PrintToString(inert);
}

// Drawing a screen sends nothing: the Java diagnosis, its fix sheet, and the diagnosis again after
// a Cancel, each drawn twice.
TEST(ScreenWalk, DrawingTheJavaScreensSendsNothing) {
    testing::ScreenHarness java(ProductConfig::java(), testing::ScreenHarness::Mac::bare,
                                [](SimulatedMac& mac, AppServices&) {
                                    mac.installHomebrew();
                                    mac.setAnswer("brew install --cask temurin@25", 0, "", "",
                                                  30.0);
                                });
    // Each press is followed by its work, then the screen it led to is drawn twice.
    for (const std::string id :
         {"welcome-diagnose-button", "diagnosis-d1-install-chosen", "remediation-cancel"}) {
        ASSERT_TRUE(java.press(id)) << id;
        if (id != "diagnosis-d1-install-chosen")
            java.settle();
        const size_t sent = java.driver->telemetry().events().size();
        (void)java.render();
        (void)java.render();
        EXPECT_EQ(java.driver->telemetry().events().size(), sent) << "drawing after " << id;
    }
    // Back on the diagnosis the cancel returned to: its chooser was reported once.
    size_t choosers = 0;
    for (const auto& event : java.driver->telemetry().events())
        choosers += event.name == "chooser_shown";
    EXPECT_EQ(choosers, 1u);
}

}  // namespace
}  // namespace kelvano
