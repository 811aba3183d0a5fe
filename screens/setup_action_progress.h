#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "screens/app_context.h"
#include "screens/changes_section.h"
#include "setup/claude_remediation.h"
#include "setup/claude_remediation_runner.h"
#include "setup/install_output_filter.h"
#include "setup/remediation_batch.h"

namespace kelvano {

// Carries out one approved batch of remediations: runs them one after another, shows the
// transcript as it arrives, lets the user cancel, hands the GitHub sign-in to the browser, and
// reports each step. Finished once the batch has ended or was cancelled; Continue then hands the
// outcome back.
class SetupActionProgressScreen final : public ScreenModel {
public:
    enum class Outcome { success, failure, canceled };
    struct Batch {
        std::string title;
        std::vector<ClaudeRemediation> remediations;
        bool continuesPastFailure = false;
    };
    static constexpr const char* kPrompt = "Set up Claude Code";

    // `makeRunner` makes the runner of each step, so a step finds what an earlier one installed.
    SetupActionProgressScreen(AppContext context, Batch batch,
                              std::function<ClaudeRemediationRunner()> makeRunner,
                              std::function<void(Outcome)> onFinish);
    ~SetupActionProgressScreen() override;

    std::string windowTitle() const override { return batch_.title; }
    Element render() override;
    // Starts the batch the first time the screen is shown.
    void appear() override;

    const std::vector<std::string>& lines() const { return lines_; }
    std::optional<int32_t> exitCode() const { return exitCode_; }
    bool canceled() const { return canceled_; }
    bool running() const { return !exitCode_ && !canceled_; }

    void cancel();
    void proceed();

private:
    using Change = std::function<void(SetupActionProgressScreen&)>;
    // Runs on a background thread and touches nothing of the screen: every change is posted to
    // the main queue through `post`, which drops it once the screen is gone.
    // Usage events are posted on their own: they are sent even when the screen has closed (after
    // Cancel, say).
    static void runSteps(const Batch& batch,
                         const std::function<ClaudeRemediationRunner()>& makeRunner,
                         std::stop_token stop, const std::function<void(Change)>& post,
                         const std::function<void(events::Event)>& track, const std::string& home);
    void finishBatch(int32_t exitCode);
    void openBrowser(const std::string& url, const std::optional<std::string>& code);
    static std::optional<events::Event> successEvent(const ClaudeRemediation& remediation,
                                                     const std::string& home);

    AppContext context_;
    Batch batch_;
    std::function<ClaudeRemediationRunner()> makeRunner_;
    std::function<void(Outcome)> onFinish_;
    // Cancel, and the screen going away, stop the batch through this.
    std::stop_source cancel_;
    bool started_ = false;

    std::vector<std::string> lines_;
    std::optional<int32_t> exitCode_;
    bool canceled_ = false;
    InstallOutputFilter filter_;
    CopyReportButton copyReport_{context_};  // once the batch has failed
};

}  // namespace kelvano
