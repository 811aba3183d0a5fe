#include "screens/root_flow.h"

#include "profile/system_profiler.h"
#include "screens/engine_events.h"
#include "screens/java_diagnose.h"
#include "screens/setup_workflow.h"

namespace kelvano {
namespace {

using Style = Element::Style;
using Role = Element::Role;

// "tallowby.com/kelvano/privacy" for "https://tallowby.com/kelvano/privacy".
std::string hostAndPath(const std::string& url) {
    const auto scheme = url.find("://");
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const auto query = rest.find_first_of("?#");
    return query == std::string::npos ? rest : rest.substr(0, query);
}

Element bullets(const std::string& heading, const std::vector<std::string>& items) {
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
        ui::secondaryText("Read the privacy details:", Style::footnote),
        webLink(context_.platform, "consent-privacy-link", hostAndPath(privacy), privacy),
        ui::button("consent-continue", "Continue", Role::prominent, [this] { proceed(); }),
    });
}

void ConsentScreen::proceed() {
    context_.services.store->set(context_.product->preferenceKey(".consented"), true);
    context_.telemetry->track(events::consentGiven());
    onContinue_();
}

// MARK: Welcome

Element WelcomeScreen::render() {
    const ProductConfig& product = *context_.product;
    ScreenScaffold frame{product.welcomeTitle(), product.copy().welcomeExplainer, {}, {}, {}};
    // A product with a goal prompt asks it here instead; neither product has one yet.
    Element start =
        ui::button("welcome-diagnose-button", product.copy().primaryCTA, Role::prominent,
                   [context = context_] {
                       context.navigation->push(context.product->flow() == SetupFlow::setupWorkflow
                                                    ? Screen::setupWorkflow()
                                                    : Screen::diagnose());
                   });
    start.large = true;
    frame.content.push_back(std::move(start));
    return frame.render(context_);
}

// MARK: Placeholder

Element PlaceholderScreen::render() {
    ScreenScaffold frame{"Not available yet",
                         "The " + name_ + " step isn't in this build of " +
                             context_.product->displayName() + " yet.",
                         {},
                         {},
                         {}};
    frame.content.push_back(
        ui::button("placeholder-home", "Back to the start", Role::bordered,
                   [navigation = context_.navigation] { navigation->returnHome(); }));
    return frame.render(context_);
}

// MARK: Root

RootFlow::RootFlow(AppContext context) : context_(std::move(context)) {
    hasConsented_ = context_.services.store->boolean(context_.product->preferenceKey(".consented"))
                        .value_or(false);
    consent_ = std::make_unique<ConsentScreen>(context_, [this] { consented(); });
    welcome_ = std::make_unique<WelcomeScreen>(context_);
    context_.navigation->observe([this] { syncStack(); });
}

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
    if (stackShown_)
        return;
    stackShown_ = true;
    const AppServices services = context_.services;
    auto profile = context_.rootProfile;
    TelemetryTracking* telemetry = context_.telemetry;
    context_.work->run<std::optional<SystemProfile>>(
        {alive_, {}},
        [services, known = *profile](std::stop_token stop) -> std::optional<SystemProfile> {
            if (known || services.isFixtureMode)
                return known;
            const AppServices stopping = services.stoppingAt(std::move(stop));
            return SystemProfiler{ShellRunner{stopping.processRunner}, stopping.fs, stopping.root}
                .profile();
        },
        [profile, telemetry](std::optional<SystemProfile> result) {
            *profile = result;
            telemetry->track(events::appLaunched(result ? &*result : nullptr));
        });
}

std::unique_ptr<ScreenModel> RootFlow::makeScreen(const Screen& screen) {
    if (screen.kind == Screen::Kind::setupWorkflow)
        return std::make_unique<SetupWorkflowScreen>(context_);
    if (screen.kind == Screen::Kind::diagnose)
        return std::make_unique<JavaDiagnoseScreen>(context_, *context_.rootProfile);
    const std::string names[] = {"Java diagnosis", "setup workflow", "system check", "next step",
                                 "offer",          "guided help",    "AI coding"};
    return std::make_unique<PlaceholderScreen>(context_, names[static_cast<int>(screen.kind)]);
}

void RootFlow::syncStack() {
    const auto& path = context_.navigation->path();
    if (stack_.size() > path.size())
        stack_.resize(path.size());
    const bool grew = stack_.size() < path.size();
    while (stack_.size() < path.size())
        stack_.push_back(makeScreen(path[stack_.size()]));
    if (grew)
        stack_.back()->appear();
}

}  // namespace kelvano
