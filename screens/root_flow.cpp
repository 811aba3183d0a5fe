/*
 * Builds the window's root flow and its first two screens. RootFlow shows the consent screen until
 * the stored consent flag is set. After that it shows the welcome screen, with a stack of screens
 * on top that mirrors the navigation path and is rebuilt through makeScreen on each navigation
 * change. Once the stack first shows, the Mac is looked at in the background and the launch is
 * reported. Consent stores its flag, tracks an event and calls back into RootFlow, while welcome
 * pushes the product's first screen or asks its goal question.
 */
#include "screens/root_flow.h"

#include "screens/audit.h"
#include "screens/engine_events.h"
#include "screens/java_diagnose.h"
#include "screens/mac_observer.h"
#include "screens/offers.h"
#include "screens/setup_workflow.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

// "tallowby.com/kelvano/privacy" for "https://tallowby.com/kelvano/privacy".
std::string hostAndPath(const std::string& url) {
    const auto scheme = url.find("://");
    // Without "://" the whole string is kept, and everything from the first "?" or "#" is cut, so
    // "a.org/p?q=1#f" gives "a.org/p".
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const auto query = rest.find_first_of("?#");
    return query == std::string::npos ? rest : rest.substr(0, query);
}

Element bullets(const std::string& heading, const std::vector<std::string>& items) {
    // The heading comes first, and each item gets its own bullet row; an empty list yields the
    // heading alone.
    std::vector<Element> rows = {ui::text(heading, Style::headline)};
    for (const auto& item : items)
        rows.push_back(ui::row({ui::secondaryText("•", Style::body), ui::text(item, Style::body)}));
    return ui::column(std::move(rows));
}

}  // namespace

// MARK: Consent

Element ConsentScreen::render() {
    const ProductConfig& product = *context_.product;
    const auto& consent = product.consent();
    const std::string privacy = product.urls().privacy;
    return ui::column({
        ui::text("Welcome to " + product.displayName(), Style::largeTitle),
        bullets(consent.whatTitle, consent.whatBullets),
        bullets(consent.privacyTitle, consent.privacyBullets),
        // One line: the words and the address they lead to.
        ui::row(
            {ui::secondaryText("Read the privacy details:", Style::footnote),
             webLink(context_.platform, "consent-privacy-link", hostAndPath(privacy), privacy)}),
        ui::button("consent-continue", "Continue", Role::prominent, [this] { proceed(); }),
    });
}

void ConsentScreen::proceed() {
    // Stored before onContinue_, which swaps this screen out; RootFlow's constructor reads the
    // same key, so later launches skip consent.
    context_.services.store->set(context_.product->preferenceKey(".consented"), true);
    context_.telemetry->track(events::consentGiven());
    onContinue_();
}

// MARK: Welcome

WelcomeScreen::WelcomeScreen(AppContext context) : context_(std::move(context)) {
    // The callback captures a copy of the context rather than this, and start is static, so
    // choosing a goal relies on nothing of the screen itself.
    if (const auto& prompt = context_.product->goalPrompt())
        goal_ = std::make_unique<GoalPromptView>(context_, *prompt,
                                                 [context = context_](const std::string& key) {
                                                     context.navigation->setSelectedGoal(key);
                                                     start(context);
                                                 });
}

WelcomeScreen::~WelcomeScreen() = default;

void WelcomeScreen::start(const AppContext& context) {
    context.navigation->push(context.product->flow() == SetupFlow::setupWorkflow
                                 ? Screen::setupWorkflow()
                                 : Screen::diagnose());
}

Element WelcomeScreen::render() {
    const ProductConfig& product = *context_.product;
    ScreenScaffold frame{product.welcomeTitle(), product.copy().welcomeExplainer, {}, {}, {}};
    // A product with a goal question asks it here, in place of the start button.
    if (goal_) {
        frame.content.push_back(goal_->render());
        return frame.render(context_);
    }
    Element button = ui::button("welcome-diagnose-button", product.copy().primaryCTA,
                                Role::prominent, [context = context_] { start(context); });
    button.large = true;
    frame.content.push_back(std::move(button));
    return frame.render(context_);
}

// MARK: Root

RootFlow::RootFlow(AppContext context) : context_(std::move(context)) {
    // Made before the consent and welcome screens copy context_, so they and every stacked screen
    // share this one observer.
    if (!context_.mac)
        context_.mac = std::make_shared<MacObserver>(context_.services, *context_.work);
    hasConsented_ = context_.services.store->boolean(context_.product->preferenceKey(".consented"))
                        .value_or(false);
    consent_ = std::make_unique<ConsentScreen>(context_, [this] { consented(); });
    welcome_ = std::make_unique<WelcomeScreen>(context_);
    // This callback and the consent callback capture this; RootFlow cannot be copied, so that
    // pointer stays the object's own.
    context_.navigation->observe([this] { syncStack(); });
}

// Consent comes first until it is given; afterwards the top of the stack is shown, or welcome when
// the path is empty.
ScreenModel& RootFlow::current() {
    if (!hasConsented_)
        return *consent_;
    if (!stack_.empty())
        return *stack_.back();
    return *welcome_;
}

void RootFlow::appear() {
    if (hasConsented_)
        stackAppeared();
}

void RootFlow::consented() {
    hasConsented_ = true;
    stackAppeared();
}

void RootFlow::stackAppeared() {
    // Both appear and consented lead here, and the flag keeps the launch report to one per
    // RootFlow.
    if (stackShown_)
        return;
    stackShown_ = true;
    TelemetryTracking* telemetry = context_.telemetry;
    // Captures only the telemetry pointer, so it can run at once or later from the refresh.
    const auto launched = [telemetry](const MacLook& look) {
        telemetry->track(events::appLaunched(&look.profile));
    };
    // A look the observer already holds is reported at once; otherwise the profile scope is
    // refreshed and the report waits for that result.
    if (const auto& known = context_.mac->current())
        return launched(*known);
    context_.mac->refresh(life_.resultsOnly(), LookScope::profile, launched);
}

std::unique_ptr<ScreenModel> RootFlow::makeScreen(const Screen& screen) {
    switch (screen.kind) {
        case Screen::Kind::setupWorkflow:
            return std::make_unique<SetupWorkflowScreen>(context_);
        case Screen::Kind::diagnose:
            return std::make_unique<JavaDiagnoseScreen>(context_);
        case Screen::Kind::audit:
            return std::make_unique<StagedAuditFlow>(context_,
                                                     screen.audit.value_or(AuditContext{}));
        case Screen::Kind::nextStep:
            return std::make_unique<NextStepScreen>(context_);
        case Screen::Kind::contentOffer:
            return std::make_unique<ContentOfferScreen>(context_, screen.offerID);
        case Screen::Kind::guidedHelpOffer:
            return std::make_unique<GuidedHelpOfferScreen>(context_);
        case Screen::Kind::aiCodingOffer:
            return std::make_unique<AICodingInterestScreen>(context_);
    }
    // Reached only for a kind value outside the cases above.
    return std::make_unique<NextStepScreen>(context_);
}

void RootFlow::syncStack() {
    const auto& path = context_.navigation->path();
    if (stack_.size() > path.size()) {
        // A screen may have gone home from its own button: it goes once the main queue has moved
        // on, not while its handler still runs.
        std::vector<std::shared_ptr<ScreenModel>> gone;
        for (size_t i = path.size(); i < stack_.size(); ++i)
            gone.emplace_back(std::move(stack_[i]));
        stack_.resize(path.size());
        // The posted task owns the removed screens and does nothing else, so they are destroyed
        // along with it once the queue is done with it.
        context_.main->post([gone = std::move(gone)] {});
    }
    // Only the new top is told it appeared. A push of two entries builds both but calls appear
    // only on the last, and a pop reveals the old top without a second appear.
    const bool grew = stack_.size() < path.size();
    while (stack_.size() < path.size())
        stack_.push_back(makeScreen(path[stack_.size()]));
    if (grew)
        stack_.back()->appear();
}

}  // namespace kelvano
