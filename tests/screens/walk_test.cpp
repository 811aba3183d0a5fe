// Walks every screen of the Claude setup on the demo Mac and uses every link and button on the
// way: each must do something a user would notice (change the screen, open something, record an
// event, or move the navigation). A control wired to nothing fails here, whichever screen it is on.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "screens/recording.h"
#include "screens/screens.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

// A fresh demo Mac with the whole flow on it, consent given.
class Session {
public:
    Session() {
        services.store->set("tallowby.kelvano.claude.consented", true);
        root = std::make_unique<RootFlow>(AppContext{.services = services,
                                                     .product = &ProductConfig::claude(),
                                                     .main = &main,
                                                     .work = &work,
                                                     .telemetry = &telemetry,
                                                     .platform = &platform,
                                                     .navigation = &navigation});
        root->appear();
        settle();
    }

    // Runs what the last action started (probes, installs) to its end.
    void settle() {
        main.drain();
        while (work.pending() > 0) {
            main.waitForWork();
            main.drain();
        }
    }

    // What a user would notice: the screen, the desktop, the usage events, the navigation.
    std::string noticeable() {
        return toJSON(root->render()).dump() + "|" + platform.takeActions().dump() + "|" +
               std::to_string(telemetry.events().size()) + "|" +
               std::to_string(navigation.path().size());
    }

    bool press(const std::string& id) {
        const Element tree = root->render();
        const Element* element = findElement(tree, id);
        if (!element || !element->onPress || !element->enabled)
            return false;
        element->onPress();
        main.drain();
        return true;
    }

    testing::TemporaryFolder folder;
    SimulatedMac mac = SimulatedMac::demo(folder.path());
    AppServices services = AppServices::live(mac.root());
    RecordingTelemetry telemetry;
    RecordingPlatform platform;
    ManualMainQueue main;
    BackgroundWork work{main};
    AppNavigation navigation;
    std::unique_ptr<RootFlow> root;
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
        const Element tree = walk.root->render();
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
                const auto actions = walk.platform.takeActions();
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
        EXPECT_NE(walk.noticeable(), before) << next << " did nothing";
        path.push_back(next);
        if (walk.navigation.path().empty())
            break;  // back home: the walk is over
    }
    EXPECT_TRUE(walk.navigation.path().empty()) << "the walk did not get back home";
    EXPECT_GE(tried.size(), 20u);
    EXPECT_TRUE(inert.empty()) << ::testing::PrintToString(inert);
}

}  // namespace
}  // namespace kelvano
