// The audit's stage decisions, and the goal, next-step and offer screens with a configured
// catalogue and with the shipped (empty) one.
#include <gtest/gtest.h>

#include <algorithm>

#include "screens/audit.h"
#include "screens/recording.h"
#include "screens/screens.h"
#include "simulated/simulated_mac.h"
#include "tests/support/temporary_folder.h"

namespace kelvano {
namespace {

using Decision = StageDecision;

SystemProfile mac(Architecture architecture, int macosMajor, bool homebrew, bool tools, bool warp) {
    SystemProfile profile;
    profile.architecture = architecture;
    profile.macosVersion = {macosMajor, 1, 0};
    if (homebrew)
        profile.homebrewPrefix = "/opt/homebrew/bin/brew";
    if (tools)
        profile.xcodeCommandLineToolsPath = "/Library/Developer/CommandLineTools";
    profile.terminals.warp = warp;
    return profile;
}

TEST(AuditStages, DecideAsTheRulesSay) {
    const auto silicon = Architecture::appleSilicon;
    const auto intel = Architecture::intel;
    const KelvanoAuditContext buildSoftware{"build_software", std::nullopt, std::nullopt};
    const KelvanoAuditContext school{"course", "school", std::nullopt};
    const KelvanoAuditContext otherStep{"course", "work", std::nullopt};
    struct Case {
        const char* what;
        SystemProfile profile;
        std::optional<KelvanoAuditContext> kelvano;
        Decision foundations;
        Decision terminal;
    };
    const SystemProfile bare = mac(silicon, 26, false, false, false);
    const Case cases[] = {
        {"Apple silicon, macOS 26, everything installed", mac(silicon, 26, true, true, true),
         std::nullopt, Decision::skippedAlreadyOk, Decision::skippedAlreadyOk},
        {"Apple silicon, macOS 25 is one release behind", mac(silicon, 25, true, true, true),
         std::nullopt, Decision::skippedAlreadyOk, Decision::skippedAlreadyOk},
        {"Apple silicon, macOS 24 with everything installed", mac(silicon, 24, true, true, true),
         std::nullopt, Decision::rendered, Decision::skippedAlreadyOk},
        {"Intel, macOS 12 with everything installed", mac(intel, 12, true, true, false),
         std::nullopt, Decision::skippedAlreadyOk, Decision::rendered},
        {"Intel without the Command Line Tools", mac(intel, 15, true, false, false), std::nullopt,
         Decision::rendered, Decision::rendered},
        {"no Warp, next step build_software, no developer tooling", bare, buildSoftware,
         Decision::rendered, Decision::rendered},
        {"no Warp, goal school, no developer tooling", bare, school, Decision::rendered,
         Decision::rendered},
        {"no Warp, another next step, no developer tooling", bare, otherStep, Decision::rendered,
         Decision::skippedMissingBlocked},
        {"no Warp, another next step, Homebrew", mac(silicon, 26, true, true, false), otherStep,
         Decision::skippedAlreadyOk, Decision::rendered},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Stage1Foundations(AppContext{}).decide(c.profile), c.foundations) << c.what;
        EXPECT_EQ(Stage2Terminal(AppContext{}, c.kelvano).decide(c.profile), c.terminal) << c.what;
    }
}

// The screens on a demo Mac with a product of our own, driven by identifier.
class AfterTheFlow : public ::testing::Test, protected RecordedParts {
protected:
    testing::TemporaryFolder folder;
    SimulatedMac simulated = SimulatedMac::demo(folder.path());
    AppServices services = AppServices::live(simulated.root());
    std::unique_ptr<RootFlow> root;

    static ProductConfig configured() {
        GoalPrompt goal{.question = "What brings you here?",
                        .subcopy = "We'll tailor the checks.",
                        .surface = "welcome_goal",
                        .detailMaxChars = 10,
                        .options = {{"work", "For work", "Which team?"},
                                    {"school", "For school", std::nullopt}}};
        NextStepPrompt next{
            .question = "What's next?",
            .leadIn = "Pick one.",
            .surface = "post_fix_next",
            .options = {
                {"read", "Read about Java", Outcome::ready, OfferRoute::content("starter_guide")},
                {"help", "I'm still stuck", Outcome::still_blocked, OfferRoute::guidedHelpWTP()},
                {"build_software", "Build an app", Outcome::unsure,
                 OfferRoute::audit(OfferRoute::aiCodingInterest())}}};
        std::map<std::string, OfferSpec> offers = {
            {"starter_guide",
             {.offerID = "starter_guide",
              .surface = "content_card",
              .title = "A starter guide",
              .body = "Ten minutes to your first program.",
              .actionLabel = "Open the guide",
              .destination = "https://tallowby.com/java/start",
              .eligibilityReason = "verified"}},
            {"guided_help_plan",
             {.offerID = "guided_help_plan",
              .surface = "help_card",
              .title = "A setup plan for you",
              .body = "We look at your Mac with you.",
              .actionLabel = "Get it",
              .eligibilityReason = "still_blocked"}},
        };
        return ProductConfig::java().withRouting(goal, next, offers);
    }

    void launch(const ProductConfig& product) {
        ASSERT_TRUE(simulated.ok());
        services.store->set(product.preferenceKey(".consented"), true);
        root = std::make_unique<RootFlow>(context(services, product));
        root->appear();
        main.drain();
    }
    bool has(const std::string& id) { return findElement(root->render(), id) != nullptr; }
    void press(const std::string& id) {
        const Element tree = root->render();
        const Element* element = findElement(tree, id);
        ASSERT_NE(element, nullptr) << "no " << id << " on " << toJSON(tree).dump();
        element->onPress();
        main.drain();
    }
    void type(const std::string& id, const std::string& text) {
        const Element tree = root->render();
        findElement(tree, id)->onEdit(text);
    }
    void waitForWork() { settle(); }
    std::vector<std::string> events() {
        std::vector<std::string> all;
        for (const auto& event : telemetry.takeEvents())
            all.push_back(event.name + " " + JSONValue(event.data).toJSON().dump());
        return all;
    }
};

TEST_F(AfterTheFlow, TheGoalAndNextStepQuestionsLeadToTheOffers) {
    const ProductConfig product = configured();
    launch(product);
    events();
    EXPECT_FALSE(has("welcome-diagnose-button"));  // the goal question takes its place
    press("goal-continue");                        // nothing chosen: nothing happens
    EXPECT_TRUE(navigation.path().empty());
    press("goal-option-work");
    type("goal-detail-field", "the platform team");
    press("goal-option-school");  // an option without a detail prompt
    EXPECT_FALSE(has("goal-detail-field"));
    press("goal-continue");
    EXPECT_EQ(events(),
              std::vector<std::string>{
                  R"(goal_selected {"detail":null,"goal":"school","surface":"welcome_goal"})"});
    EXPECT_EQ(navigation.selectedGoal(), "school");
    EXPECT_EQ(navigation.path(), std::vector<Screen>{Screen::diagnose()});

    navigation.push(Screen::nextStep());
    main.drain();
    press("next-step-continue");  // nothing chosen: nothing happens
    EXPECT_EQ(navigation.path().size(), 2u);
    press("next-step-option-read");
    press("next-step-continue");
    EXPECT_EQ(navigation.path().back(), Screen::contentOffer("starter_guide"));
    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(next_step_selected {"goal":"school","next_step":"read","outcome":"ready","surface":"post_fix_next"})",
            R"(offer_shown {"eligibility_reason":"verified","goal":"school","next_step":"read","offer_id":"starter_guide","offer_surface":"content_card"})"}));
    press("offer-starter_guide-primary");
    EXPECT_EQ(platform.takeActions().at(0).at("url"), "https://tallowby.com/java/start");
    EXPECT_TRUE(navigation.path().empty());
    EXPECT_EQ(
        events(),
        std::vector<std::string>{
            R"(offer_action {"action":"selected","next_step":"read","offer_id":"starter_guide","offer_surface":"content_card","result":null})"});

    // The guided-help offer: its button goes after one press, and nothing is sold.
    navigation.push(Screen::guidedHelpOffer());
    main.drain();
    press("offer-guided_help_plan-primary");
    EXPECT_FALSE(has("offer-guided_help_plan-primary"));
    EXPECT_TRUE(has("offer-guided_help_plan-unavailable"));
    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(offer_shown {"eligibility_reason":"still_blocked","goal":"school","next_step":"read","offer_id":"guided_help_plan","offer_surface":"help_card"})",
            R"(offer_action {"action":"selected","next_step":"read","offer_id":"guided_help_plan","offer_surface":"help_card","result":"interest_no_fulfillment"})"}));
    EXPECT_TRUE(platform.takeActions().empty());
}

// An audit entered from a next-step answer goes where the answer's route says from its report,
// whose button says it goes on ("Continue", not "Done — back to home"), and the report asks for
// feedback only when the product has no next-step question.
TEST_F(AfterTheFlow, AnAuditFromTheNextStepFollowsItsRoute) {
    const ProductConfig product = configured();
    launch(product);
    navigation.push(Screen::nextStep());
    main.drain();
    press("next-step-option-build_software");
    press("next-step-continue");
    waitForWork();
    while (!has("audit-final-report")) {
        ASSERT_TRUE(has("audit-stage-skip") || has("audit-terminal-later"));
        press(has("audit-stage-skip") ? "audit-stage-skip" : "audit-terminal-later");
        waitForWork();
    }
    EXPECT_FALSE(has("nps-card"));
    EXPECT_FALSE(has("audit-report-done"));
    EXPECT_FALSE(has("completion"));  // the surface of an audit from a next step is excluded
    press("audit-report-continue");
    EXPECT_EQ(navigation.path().back(), Screen::aiCodingOffer());
    const auto sent = events();
    EXPECT_NE(
        std::find(sent.begin(), sent.end(),
                  R"(audit_stage_outcome {"outcome":"rendered","stage_id":"stage_1_foundations"})"),
        sent.end());
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& e) { return e.starts_with("audit_reached "); }),
              1);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& e) { return e.starts_with("audit_gated "); }),
              0);  // only the heuristic entry is gated
}

TEST_F(AfterTheFlow, TheShippedProductShowsBuiltInTextsAndSendsNoOfferEvents) {
    launch(ProductConfig::java());
    events();
    EXPECT_TRUE(has("welcome-diagnose-button"));
    navigation.push(Screen::contentOffer("not_in_the_catalogue"));
    main.drain();
    const Element offer = root->render();
    EXPECT_EQ(offer.children.at(0).text, "You're all set");
    EXPECT_EQ(offer.children.at(1).text, "Java is set up and verified.");
    EXPECT_EQ(findElement(offer, "offer-not_in_the_catalogue-primary"), nullptr);
    press("offer-not_in_the_catalogue-dismiss");
    EXPECT_TRUE(navigation.path().empty());

    navigation.push(Screen::aiCodingOffer());
    main.drain();
    EXPECT_FALSE(has("offer-ai_coding_setup-primary"));
    press("offer-ai_coding_setup-dismiss");
    navigation.push(Screen::nextStep());
    main.drain();
    EXPECT_TRUE(has("next-step-empty"));
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace kelvano
