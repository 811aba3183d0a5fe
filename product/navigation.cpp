#include "product/navigation.h"

namespace kelvano {

const char* toString(AuditEntry entry) {
    switch (entry) {
        case AuditEntry::heuristic:
            return "heuristic";
        case AuditEntry::buildIntent:
            return "build_intent";
        case AuditEntry::nextStepCourse:
            return "next_step_course";
        case AuditEntry::nextStepBuildSoftware:
            return "next_step_build_software";
        case AuditEntry::nextStepNotSure:
            break;
    }
    return "next_step_not_sure";
}

const char* screenName(Screen::Kind kind) {
    switch (kind) {
        case Screen::Kind::diagnose:
            return "diagnose";
        case Screen::Kind::setupWorkflow:
            return "setupWorkflow";
        case Screen::Kind::audit:
            return "audit";
        case Screen::Kind::nextStep:
            return "nextStep";
        case Screen::Kind::contentOffer:
            return "contentOffer";
        case Screen::Kind::guidedHelpOffer:
            return "guidedHelpOffer";
        case Screen::Kind::aiCodingOffer:
            break;
    }
    return "aiCodingOffer";
}

std::optional<Screen> screenAfterTheFlow(std::string_view name, std::string offerID) {
    if (name == "audit")
        return Screen::auditScreen(
            {.entry = AuditEntry::heuristic,
             .completionSurface = CompletionSurface::prompt(BuildIntentSurface::postFix)});
    if (name == "nextStep")
        return Screen::nextStep();
    if (name == "contentOffer" && !offerID.empty())
        return Screen::contentOffer(std::move(offerID));
    if (name == "guidedHelpOffer")
        return Screen::guidedHelpOffer();
    if (name == "aiCodingOffer")
        return Screen::aiCodingOffer();
    return std::nullopt;
}

void AppNavigation::push(Screen screen) {
    path_.push_back(std::move(screen));
    changed();
}

void AppNavigation::returnHome() {
    path_.clear();
    changed();
}

void AppNavigation::pop() {
    if (path_.empty())
        return;
    path_.pop_back();
    changed();
}

void AppNavigation::setSelectedGoal(std::optional<std::string> goal) {
    selectedGoal_ = std::move(goal);
    changed();
}

void AppNavigation::setSelectedNextStep(std::optional<std::string> nextStep) {
    selectedNextStep_ = std::move(nextStep);
    changed();
}

void AppNavigation::changed() {
    // A copy: an observer may add observers.
    const auto observers = observers_;
    for (const auto& observer : observers)
        observer();
}

std::optional<Screen> screenForRoute(const OfferRoute& route) {
    switch (route.kind()) {
        case OfferRoute::Kind::content:
            return Screen::contentOffer(route.offerID());
        case OfferRoute::Kind::guidedHelpWTP:
            return Screen::guidedHelpOffer();
        case OfferRoute::Kind::aiCodingInterest:
            return Screen::aiCodingOffer();
        case OfferRoute::Kind::audit:
            break;
    }
    return std::nullopt;
}

void AppNavigation::pushForNextStep(const std::string& key, const OfferRoute& route) {
    if (route.kind() != OfferRoute::Kind::audit) {
        push(*screenForRoute(route));
        return;
    }
    const AuditEntry entry = key == "course"           ? AuditEntry::nextStepCourse
                             : key == "build_software" ? AuditEntry::nextStepBuildSoftware
                                                       : AuditEntry::nextStepNotSure;
    std::optional<OfferRoute> then;
    if (route.then())
        then = *route.then();
    push(Screen::auditScreen(AuditContext{
        .entry = entry,
        .completionSurface = CompletionSurface::excluded(),
        .kelvano =
            KelvanoAuditContext{.nextStep = key, .goal = selectedGoal_, .thenRoute = then}}));
}

}  // namespace kelvano
