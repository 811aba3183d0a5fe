#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "mac/step_batch.h"
#include "screens/app_context.h"
#include "screens/changes_section.h"
#include "setup/install_output_filter.h"

namespace kelvano {

// Runs one approved batch of steps in a sheet over the screen that asked for it, for both
// products: the transcript as it arrives, a status line that names what it waits for, Cancel
// (which says "Canceling…" until the programs have ended), the GitHub sign-in handed to the
// browser, and a footer that says how it ended. Each step's usage events go out exactly once.
//
// States and transitions:
//   running ──(batch ended: succeeded or failed)──> ended ──(the footer's button)──> handed back
//   running ──Cancel──> running (canceling) ──(programs ended)──> handed back as cancelled
//   running ──(a step cancelled by the user: the password dialog dismissed)──> handed back
class StepSheet final : public ScreenModel {
public:
    struct Button {
        std::string id;
        std::string label;
    };
    struct Options {
        std::string title;
        std::string explainer;  // under the title; none when empty
        StepBatch batch;
        // The identifiers' prefix: "setup-action" gives "setup-action-title", "…-transcript",
        // "…-progress", "…-status", "…-cancel" and "…-failure".
        std::string idPrefix;
        Button succeeded;  // hands back a batch that succeeded
        Button failed;     // hands back a batch that failed
        // What the sheet says under a failure; the default names the step and its code.
        std::function<std::string(const BatchOutcome&)> failureMessage;
        // More for a failure's footer: the product's help links.
        std::function<std::vector<Element>()> failureHelp;
        // The usage events of a step's start and of its end.
        std::function<std::vector<events::Event>(const Step&)> startEvents;
        std::function<std::vector<events::Event>(const Step&, const StepOutcome&)> endEvents;
        // Called once the batch has ended, before the user answers.
        std::function<void(const BatchOutcome&)> ended;
        // What a successful batch still asks before its button (a follow-up edit); while it asks
        // something, the sheet's own button waits.
        std::function<std::vector<Element>()> followUp;
    };

    StepSheet(AppContext context, Options options, std::function<void(BatchOutcome)> onFinish);
    ~StepSheet() override;

    std::string windowTitle() const override { return shownTitle(options_.title); }
    Element render() override;
    // Starts the batch, once.
    void appear() override;

    void cancel();
    // Adds a line of the owner's to the transcript (a follow-up's result).
    void say(std::string line) { lines_.push_back(std::move(line)); }

    const std::vector<std::string>& lines() const { return lines_; }
    bool running() const { return std::holds_alternative<Running>(state_); }
    bool cancelling() const { return running() && std::get<Running>(state_).cancelRequested; }
    // How the batch ended; none while it runs.
    const BatchOutcome* outcome() const {
        const auto* ended = std::get_if<Ended>(&state_);
        return ended ? &ended->outcome : nullptr;
    }

    // "“Install Warp” failed (exit code 1)." and its reason, if any.
    static std::string defaultFailureMessage(const BatchOutcome& outcome, const std::string& title);

private:
    struct Running {
        bool cancelRequested = false;
    };
    struct Ended {
        BatchOutcome outcome;
    };

    void batchEnded(BatchOutcome outcome);
    void handBack();
    void openBrowser(const std::string& url, const std::optional<std::string>& code);
    std::string id(const char* suffix) const { return options_.idPrefix + suffix; }

    AppContext context_;
    Options options_;
    std::function<void(BatchOutcome)> onFinish_;
    std::stop_source cancel_;  // Cancel, and the sheet going away, stop the batch
    bool started_ = false;
    bool handedBack_ = false;
    std::variant<Running, Ended> state_;
    std::vector<std::string> lines_;
    std::string runningStep_;  // the title of the step running now
    InstallOutputFilter filter_;
    CopyReportButton copyReport_{context_};  // on a failure's footer
};

}  // namespace kelvano
