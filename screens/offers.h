#pragma once

#include <functional>
#include <optional>
#include <string>

#include "product/product_config.h"
#include "screens/app_context.h"

namespace kelvano {

// The welcome screen's goal question, for a product that configures one.
class GoalPromptView {
public:
    GoalPromptView(AppContext context, GoalPrompt prompt,
                   std::function<void(const std::string& key)> onContinue)
        : context_(std::move(context)),
          prompt_(std::move(prompt)),
          onContinue_(std::move(onContinue)) {}
    Element render();

private:
    void proceed();
    const GoalOption* selected() const;

    AppContext context_;
    GoalPrompt prompt_;
    std::function<void(const std::string&)> onContinue_;
    std::optional<std::string> selectedKey_;
    std::string detail_;
};

// "What's next?": one answer leads to one screen. Empty for a product without the question.
class NextStepScreen final : public ScreenModel {
public:
    explicit NextStepScreen(AppContext context) : context_(std::move(context)) {}
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;

private:
    void proceed();
    AppContext context_;
    std::optional<std::string> selectedKey_;
};

// An offer screen: the catalogue's texts when the product has the offer, its built-in texts and
// no usage events when it does not.
class OfferScreen : public ScreenModel {
public:
    OfferScreen(AppContext context, std::string offerID);
    std::string windowTitle() const override { return context_.product->displayName(); }
    void appear() override;

protected:
    const OfferSpec* offer() const { return offer_; }
    // `offer_action`, sent only for an offer the catalogue has.
    void reportAction(const std::string& action, std::optional<std::string> result);
    void openDestinationAndGoHome();
    void goHome() { context_.navigation->returnHome(); }
    std::string buttonID(const std::string& suffix) const { return "offer-" + offerID_ + suffix; }

    AppContext context_;
    std::string offerID_;

private:
    const OfferSpec* offer_ = nullptr;
    VisitEvents visit_;
};

class ContentOfferScreen final : public OfferScreen {
public:
    using OfferScreen::OfferScreen;
    Element render() override;
};

// A demand test: "Get my setup plan ($2)" sells nothing and collects nothing; it says so.
class GuidedHelpOfferScreen final : public OfferScreen {
public:
    static constexpr const char* kOfferID = "guided_help_plan";
    explicit GuidedHelpOfferScreen(AppContext context)
        : OfferScreen(std::move(context), kOfferID) {}
    Element render() override;

private:
    bool showedUnavailable_ = false;
};

class AICodingInterestScreen final : public OfferScreen {
public:
    static constexpr const char* kOfferID = "ai_coding_setup";
    explicit AICodingInterestScreen(AppContext context)
        : OfferScreen(std::move(context), kOfferID) {}
    Element render() override;
};

}  // namespace kelvano
