#include "screens/offers.h"

#include "screens/scaffold.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

}  // namespace

// MARK: Goal prompt

const GoalOption* GoalPromptView::selected() const {
    for (const auto& option : prompt_.options)
        if (selectedKey_ && option.key == *selectedKey_)
            return &option;
    return nullptr;
}

Element GoalPromptView::render() {
    std::vector<Element> rows = {ui::text(prompt_.question, Style::headline),
                                 ui::secondaryText(prompt_.subcopy, Style::callout)};
    for (const auto& option : prompt_.options)
        rows.push_back(ui::choice("goal-option-" + option.key, option.label,
                                  selectedKey_ == option.key,
                                  [this, key = option.key] { selectedKey_ = key; }));
    if (const GoalOption* option = selected(); option && option->detailPrompt)
        rows.push_back(ui::textField("goal-detail-field", *option->detailPrompt, detail_,
                                     [this](const std::string& text) { detail_ = text; }));
    Element proceed = ui::button("goal-continue", context_.product->copy().primaryCTA,
                                 Role::prominent, [this] { this->proceed(); });
    proceed.large = true;
    rows.push_back(std::move(proceed));
    rows.push_back(ui::secondaryText("Nothing changes on your Mac until you review and approve it.",
                                     Style::footnote));
    return ui::column(std::move(rows), "goal-prompt");
}

void GoalPromptView::proceed() {
    const GoalOption* option = selected();
    if (!option)
        return;
    // Text typed for an option that asks for detail never rides along with one that does not.
    const std::optional<std::string> detail =
        option->detailPrompt ? std::optional<std::string>(detail_) : std::nullopt;
    context_.telemetry->track(events::goalSelected(option->key, detail, prompt_.surface,
                                                   static_cast<size_t>(prompt_.detailMaxChars)));
    onContinue_(option->key);
}

// MARK: Next step

Element NextStepScreen::render() {
    const auto& prompt = context_.product->nextStepPrompt();
    if (!prompt)
        return ui::column({}, "next-step-empty");
    ScreenScaffold frame{prompt->question, prompt->leadIn, {}, {}, {}};
    for (const auto& option : prompt->options)
        frame.content.push_back(ui::choice("next-step-option-" + option.key, option.label,
                                           selectedKey_ == option.key,
                                           [this, key = option.key] { selectedKey_ = key; }));
    frame.content.push_back(
        ui::button("next-step-continue", "Show next step", Role::prominent, [this] { proceed(); }));
    Element screen = frame.render(context_);
    screen.id = "next-step";
    return screen;
}

void NextStepScreen::proceed() {
    const auto& prompt = context_.product->nextStepPrompt();
    if (!prompt || !selectedKey_)
        return;
    for (const auto& option : prompt->options) {
        if (option.key != *selectedKey_)
            continue;
        AppNavigation& navigation = *context_.navigation;
        navigation.setSelectedNextStep(option.key);
        context_.telemetry->track(events::nextStepSelected(
            option.key, toString(option.outcome), navigation.selectedGoal(), prompt->surface));
        return navigation.pushForNextStep(option.key, option.offer);
    }
}

// MARK: Offers

OfferScreen::OfferScreen(AppContext context, std::string offerID)
    : context_(std::move(context)), offerID_(std::move(offerID)) {
    const auto& catalog = context_.product->offerCatalog();
    if (const auto found = catalog.find(offerID_); found != catalog.end())
        offer_ = &found->second;
}

void OfferScreen::appear() {
    if (!offer_)
        return;
    const AppNavigation& navigation = *context_.navigation;
    visit_.trackOnce(*context_.telemetry, "offer_shown",
                     events::offerShown(offerID_, offer_->surface, offer_->eligibilityReason,
                                        navigation.selectedNextStep(), navigation.selectedGoal()));
}

void OfferScreen::reportAction(const std::string& action, std::optional<std::string> result) {
    if (!offer_)
        return;
    context_.telemetry->track(events::offerAction(offerID_, offer_->surface, action, result,
                                                  context_.navigation->selectedNextStep()));
}

void OfferScreen::openDestinationAndGoHome() {
    if (offer_ && offer_->destination)
        context_.platform->openURL(*offer_->destination);
    goHome();
}

Element ContentOfferScreen::render() {
    const OfferSpec* spec = offer();
    ScreenScaffold frame{spec ? spec->title : "You're all set",
                         spec ? spec->body : "Java is set up and verified.",
                         {},
                         {},
                         {}};
    if (spec && spec->destination)
        frame.content.push_back(
            ui::button(buttonID("-primary"), spec->actionLabel, Role::prominent, [this] {
                reportAction("selected", std::nullopt);
                openDestinationAndGoHome();
            }));
    // The way home is the default when there is nothing to open.
    frame.content.push_back(ui::button(buttonID("-dismiss"), "Done — back to home",
                                       spec && spec->destination ? Role::bordered : Role::prominent,
                                       [this] {
                                           reportAction("dismissed", std::nullopt);
                                           goHome();
                                       }));
    return frame.render(context_);
}

Element GuidedHelpOfferScreen::render() {
    const OfferSpec* spec = offer();
    ScreenScaffold frame{
        spec ? spec->title : "Still stuck?", spec ? spec->body : "We can help.", {}, {}, {}};
    if (!showedUnavailable_) {
        frame.content.push_back(
            ui::row({ui::button(buttonID("-primary"), "Get my setup plan ($2)", Role::prominent,
                                [this] {
                                    if (showedUnavailable_)
                                        return;
                                    // Nothing is bought and nothing about the user is collected.
                                    reportAction("selected", "interest_no_fulfillment");
                                    showedUnavailable_ = true;
                                }),
                     ui::button(buttonID("-dismiss"), "No thanks", Role::bordered, [this] {
                         reportAction("dismissed", std::nullopt);
                         goHome();
                     })}));
    } else {
        frame.content.push_back(ui::column(
            {ui::text("Thanks — this isn't available yet. We're seeing how many people want it. "
                      "You haven't been charged, and we didn't collect any personal details.")},
            buttonID("-unavailable")));
        frame.content.push_back(ui::button(buttonID("-done"), "Done — back to home",
                                           Role::prominent, [this] { goHome(); }));
    }
    return frame.render(context_);
}

Element AICodingInterestScreen::render() {
    const OfferSpec* spec = offer();
    ScreenScaffold frame{spec ? spec->title : "Build with AI?",
                         spec ? spec->body : "We can help you set that up.",
                         {},
                         {},
                         {}};
    if (spec && spec->destination)
        frame.content.push_back(
            ui::button(buttonID("-primary"), spec->actionLabel, Role::prominent, [this] {
                reportAction("selected", "interest");
                openDestinationAndGoHome();
            }));
    frame.content.push_back(ui::button(buttonID("-dismiss"), "No thanks",
                                       spec && spec->destination ? Role::bordered : Role::prominent,
                                       [this] {
                                           reportAction("dismissed", std::nullopt);
                                           goHome();
                                       }));
    return frame.render(context_);
}

}  // namespace kelvano
