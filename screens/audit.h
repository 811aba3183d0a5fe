#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "java/java_remediation.h"
#include "product/navigation.h"
#include "profile/system_profile.h"
#include "screens/app_context.h"
#include "screens/changes_section.h"
#include "screens/feedback_card.h"
#include "screens/java_fix_sheet.h"

namespace kelvano {

// What an audit stage does with the Mac it finds.
enum class StageDecision { rendered, skippedAlreadyOk, skippedMissingBlocked };
const char* toString(StageDecision decision);  // "rendered", "skipped_already_ok", …

// The macOS release the audit measures against, and how far behind it the profile's Mac is.
inline constexpr int kCurrentMacOSMajor = 26;
int macosReleasesBehind(const SystemProfile& profile);

// Re-profiles the Mac in the background, then runs the action on the main thread.
using ProfileRefresh = std::function<void(std::function<void()> then)>;

// One stage's screen: its content, and the fix sheet over it while an install runs. An install
// that succeeds refreshes the profile (when the stage can) and advances; one that fails advances
// too, so the user is never stuck; a cancelled one keeps the stage.
class AuditStageView : public ScreenModel {
public:
    AuditStageView(AppContext context, SystemProfile profile, std::function<void()> onAdvance,
                   ProfileRefresh onProfileRefresh = {});
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;

    JavaFixSheet* sheet() { return sheet_.get(); }

protected:
    virtual Element renderStage() = 0;
    // Runs the fix in the sheet; a second press while one runs does nothing.
    void install(const Remediation& remediation);
    void skippedByUser(const std::string& stageID);
    // A link of the stage that reports which guide or download it opened.
    Element outboundLink(std::string id, std::string label, std::string tool, std::string url,
                         bool advances = false);
    void advance() { onAdvance_(); }
    bool refreshing() const { return refreshing_; }

    AppContext context_;
    SystemProfile profile_;

private:
    void sheetFinished(JavaFixSheet::Outcome outcome);

    std::function<void()> onAdvance_;
    ProfileRefresh onProfileRefresh_;
    std::unique_ptr<JavaFixSheet> sheet_;
    bool refreshing_ = false;
};

// A stage of the audit: its identifier, whether to show it for a profile, and its screen.
class AuditStage {
public:
    virtual ~AuditStage() = default;
    virtual std::string id() const = 0;
    virtual StageDecision decide(const SystemProfile& profile) const = 0;
    virtual std::unique_ptr<AuditStageView> makeView(const SystemProfile& profile,
                                                     std::function<void()> onAdvance) const = 0;
};

// Xcode Command Line Tools, Homebrew and the macOS version.
class Stage1Foundations final : public AuditStage {
public:
    static constexpr const char* kID = "stage_1_foundations";
    Stage1Foundations(AppContext context, ProfileRefresh onProfileRefresh = {})
        : context_(std::move(context)), onProfileRefresh_(std::move(onProfileRefresh)) {}
    std::string id() const override { return kID; }
    StageDecision decide(const SystemProfile& profile) const override;
    std::unique_ptr<AuditStageView> makeView(const SystemProfile& profile,
                                             std::function<void()> onAdvance) const override;

private:
    AppContext context_;
    ProfileRefresh onProfileRefresh_;
};

// The Warp offer.
class Stage2Terminal final : public AuditStage {
public:
    static constexpr const char* kID = "stage_2_terminal";
    Stage2Terminal(AppContext context, std::optional<KelvanoAuditContext> kelvano)
        : context_(std::move(context)), kelvano_(std::move(kelvano)) {}
    std::string id() const override { return kID; }
    StageDecision decide(const SystemProfile& profile) const override;
    std::unique_ptr<AuditStageView> makeView(const SystemProfile& profile,
                                             std::function<void()> onAdvance) const override;

private:
    AppContext context_;
    std::optional<KelvanoAuditContext> kelvano_;
};

// What the audit found, read from a fresh profile, and the audit's close: when the audit's
// completion surface is a prompt, "Java is working" with the build-intent card; the feedback card
// when the product asks for it there; and one last button, "Done — back to home", or "Continue"
// when a next-step answer's route comes after the audit.
class FinalAuditReport final : public ScreenModel {
public:
    struct Ending {
        CompletionSurface surface = CompletionSurface::excluded();
        std::function<void()> onSeeRecommendations;  // the build-intent card's button
        bool leadsOn = false;                        // `onDone` opens another screen
    };

    FinalAuditReport(AppContext context, Ending ending, std::function<void()> onDone);
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;
    void appear() override;

private:
    std::optional<Element> renderCompletion();

    AppContext context_;
    Ending ending_;
    std::function<void()> onDone_;
    ClosingFeedback feedback_;
    ChangesSection changes_;
    VisitEvents visit_;
};

// The staged system audit: profiles the Mac, walks the stages (skipping those with nothing to
// show), then shows the final report, which closes it. After it: the route the next-step answer
// chose, else home.
class StagedAuditFlow final : public ScreenModel {
public:
    enum class Phase { profiling, stage, report };

    StagedAuditFlow(AppContext context, AuditContext audit);
    std::string windowTitle() const override { return context_.product->displayName(); }
    Element render() override;
    void appear() override;

    Phase phase() const { return phase_; }
    int currentIndex() const { return currentIndex_; }
    AuditStageView* stageView() { return view_.get(); }

private:
    void refreshProfile(std::function<void()> then);
    void reached();
    // Decides the current stage: shows it, or reports it skipped and goes on to the next.
    void showCurrent();
    void advance();
    void reportDone();
    // A sub-screen being replaced may still be on the call stack: it goes once the main queue
    // has moved on.
    template <class T>
    void retire(std::unique_ptr<T>& screen);
    const SystemProfile& profileInUse() const;

    AppContext context_;
    AuditContext audit_;
    std::vector<std::unique_ptr<AuditStage>> stages_;
    Phase phase_ = Phase::profiling;
    int currentIndex_ = 0;
    bool started_ = false;
    VisitEvents visit_;
    std::unique_ptr<AuditStageView> view_;
    std::unique_ptr<FinalAuditReport> report_;
};

}  // namespace kelvano
