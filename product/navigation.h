#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "java/completion_surface.h"
#include "product/product_config.h"

namespace kelvano {

// How the audit was entered; its text is reported as `entry`.
enum class AuditEntry {
    heuristic,
    buildIntent,
    nextStepCourse,
    nextStepBuildSoftware,
    nextStepNotSure
};
const char* toString(AuditEntry entry);

struct KelvanoAuditContext {
    std::string nextStep;
    std::optional<std::string> goal;
    std::optional<OfferRoute> thenRoute;
    bool operator==(const KelvanoAuditContext&) const = default;
};

// One step of the set-up the audit follows, as the screen before it left it ("Fix", "done").
struct StepBefore {
    std::string name;
    std::string state;
    bool operator==(const StepBefore&) const = default;
};

struct AuditContext {
    AuditEntry entry = AuditEntry::heuristic;
    CompletionSurface completionSurface = CompletionSurface::excluded();
    std::optional<KelvanoAuditContext> kelvano;
    // The setup the audit is the last step of ("Your Java setup") and its steps before it, for
    // the user's place; none when the audit stands alone.
    std::string stepsGroup;
    std::vector<StepBefore> stepsBefore;
    bool operator==(const AuditContext&) const = default;
};

// One entry of the window's stack of screens.
struct Screen {
    enum class Kind {
        diagnose,
        setupWorkflow,
        audit,
        nextStep,
        contentOffer,
        guidedHelpOffer,
        aiCodingOffer
    };
    Kind kind = Kind::setupWorkflow;
    std::optional<AuditContext> audit;  // for `audit`
    std::string offerID;                // for `contentOffer`

    static Screen diagnose() { return {Kind::diagnose, {}, {}}; }
    static Screen setupWorkflow() { return {Kind::setupWorkflow, {}, {}}; }
    static Screen auditScreen(AuditContext context) {
        return {Kind::audit, std::move(context), {}};
    }
    static Screen nextStep() { return {Kind::nextStep, {}, {}}; }
    static Screen contentOffer(std::string offerID) {
        return {Kind::contentOffer, {}, std::move(offerID)};
    }
    static Screen guidedHelpOffer() { return {Kind::guidedHelpOffer, {}, {}}; }
    static Screen aiCodingOffer() { return {Kind::aiCodingOffer, {}, {}}; }
    bool operator==(const Screen&) const = default;
};
// "setupWorkflow", "audit", "nextStep", "contentOffer", "guidedHelpOffer", "aiCodingOffer",
// "diagnose".
const char* screenName(Screen::Kind kind);
// The screen of the audit and after it that `--drive`'s `open` and the staged screenshots push by
// that name: the audit as the Java diagnosis opens it after a fix, the next-step question, the
// content offer `offerID`, the guided-help and the AI-coding offers. Nothing for another name.
std::optional<Screen> screenAfterTheFlow(std::string_view name, std::string offerID = {});

// The window's stack of screens and the answers given on the way. Every change notifies the
// observers. Main thread only.
class AppNavigation {
public:
    const std::vector<Screen>& path() const { return path_; }
    const std::optional<std::string>& selectedGoal() const { return selectedGoal_; }
    const std::optional<std::string>& selectedNextStep() const { return selectedNextStep_; }

    // Every forward move is a push.
    void push(Screen screen);
    // Back to the welcome screen (the chosen goal and next step stay).
    void returnHome();
    // The window's back button.
    void pop();
    void setSelectedGoal(std::optional<std::string> goal);
    void setSelectedNextStep(std::optional<std::string> nextStep);

    void observe(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

    // Pushes the one screen a next-step answer leads to.
    void pushForNextStep(const std::string& key, const OfferRoute& route);

private:
    void changed();

    std::vector<Screen> path_;
    std::optional<std::string> selectedGoal_;
    std::optional<std::string> selectedNextStep_;
    std::vector<std::function<void()>> observers_;
};

// The screen a route leads to after an audit (content, guided help, AI-coding interest).
std::optional<Screen> screenForRoute(const OfferRoute& route);

}  // namespace kelvano
