/*
 * Runs a batch of setup remediations in the background and shows their transcript. appear starts
 * the batch once. The worker reports back only by posting changes and telemetry onto the main
 * queue, where a change touches the screen only while it is still alive. The batch ends by posting
 * either the canceled flag or the exit code. Cancel stops the work through a stop source and
 * reports at once, while Continue turns the recorded state into an Outcome for onFinish_.
 */
#include "screens/setup_action_progress.h"

#include "host/text.h"

namespace kelvano {

SetupActionProgressScreen::SetupActionProgressScreen(
    AppContext context, Batch batch, std::function<ClaudeRemediationRunner()> makeRunner,
    std::function<void(Outcome)> onFinish)
    : context_(std::move(context)),
      batch_(std::move(batch)),
      makeRunner_(std::move(makeRunner)),
      onFinish_(std::move(onFinish)) {}

SetupActionProgressScreen::~SetupActionProgressScreen() {
    // A screen that goes away stops what it was running.
    cancel_.request_stop();
}

void SetupActionProgressScreen::appear() {
    if (started_)
        return;
    started_ = true;
    // An empty batch records a zero exit code without starting any work, so its outcome computes
    // as success.
    if (batch_.remediations.empty()) {
        exitCode_ = 0;
        return;
    }
    MainQueue& main = *context_.main;
    const auto alive = lifetime();
    // Each change is posted to the main queue and applied only if the screen's lifetime has not
    // expired by then, so a screen closed mid-batch is never touched.
    const auto post = [&main, alive, self = this](Change change) {
        main.post([alive, self, change = std::move(change)] {
            if (!alive.expired())
                change(*self);
        });
    };
    // Telemetry raised by the worker is handed to the main queue rather than tracked from the
    // worker.
    const auto track = [&main, telemetry = context_.telemetry](events::Event event) {
        main.post([telemetry, event = std::move(event)] { telemetry->track(event); });
    };
    // The stop token comes from cancel_, which both cancel and the destructor trigger.
    context_.work->run<int>(
        {alive, cancel_.get_token()},
        [batch = batch_, makeRunner = makeRunner_, post, track,
         home = context_.services.fs->homeDirectory()](std::stop_token stop) {
            runSteps(batch, makeRunner, std::move(stop), post, track, home);
            return 0;
        },
        [](int) {});
}

void SetupActionProgressScreen::runSteps(const Batch& batch,
                                         const std::function<ClaudeRemediationRunner()>& makeRunner,
                                         std::stop_token stop,
                                         const std::function<void(Change)>& post,
                                         const std::function<void(events::Event)>& track,
                                         const std::string& home) {
    const BatchObserver observer{
        .stepStarted =
            [&](const ClaudeRemediation& remediation) {
                // Each started step is tracked as applied, whatever its result turns out to be.
                track(events::remediationApplied(remediation.id(), remediation.telemetryMethod()));
            },
        .event =
            [&](const RunnerEvent& event) {
                // A browser request carries the address and an optional one-time code; any other
                // runner event becomes one transcript line.
                if (event.kind == RunnerEvent::Kind::openBrowser) {
                    post([url = event.text, code = event.code](SetupActionProgressScreen& screen) {
                        screen.openBrowser(url, code);
                    });
                } else {
                    post([line = event.text](SetupActionProgressScreen& screen) {
                        screen.lines_.push_back(line);
                    });
                }
            },
        .stepFinished =
            [&](const ClaudeRemediation& remediation, int32_t code) {
                track(events::remediationCompleted(remediation.id(), code));
                // A success event follows the completion event only for exit code 0, and only for
                // the kinds successEvent knows.
                if (code == 0) {
                    if (auto success = successEvent(remediation, home))
                        track(std::move(*success));
                }
            },
    };
    const BatchResult result = runBatch({batch.remediations, batch.continuesPastFailure},
                                        makeRunner, kPrompt, std::move(stop), observer);
    // Either way, the end reaches the screen as a change posted after every line the steps
    // produced.
    if (result.outcome == BatchResult::Outcome::canceled)
        post([](SetupActionProgressScreen& screen) { screen.canceled_ = true; });
    else
        post([code = result.exitCode](SetupActionProgressScreen& screen) {
            screen.finishBatch(code);
        });
}

void SetupActionProgressScreen::finishBatch(int32_t exitCode) {
    exitCode_ = exitCode;
}

void SetupActionProgressScreen::openBrowser(const std::string& url,
                                            const std::optional<std::string>& code) {
    if (code) {
        // With a code, it is both copied to the clipboard and written into the transcript line.
        context_.platform->copyToClipboard(*code);
        lines_.push_back("Opened your browser. Your one-time code is " + *code +
                         " (copied to the clipboard) — paste it and authorize.");
    } else {
        lines_.push_back("Opened your browser — follow the GitHub sign-in there.");
    }
    // Only a web address is handed to the browser.
    const bool web = (text::startsWith(url, "https://") || text::startsWith(url, "http://")) &&
                     url.find_first_of(" \t\r\n") == std::string::npos;
    if (web)
        context_.platform->openURL(url);
}

std::optional<events::Event> SetupActionProgressScreen::successEvent(
    const ClaudeRemediation& remediation, const std::string& home) {
    // Only PATH repair and the two installs have a success event; the repair's event carries its
    // directory along with the home directory.
    switch (remediation.kind()) {
        case ClaudeRemediation::Kind::repairPath:
            return events::claudePathRepaired(
                std::get<ClaudeRemediation::RepairPath>(remediation.payload()).directory, home);
        case ClaudeRemediation::Kind::installClaudeCLI:
            return events::claudeCLIInstalled();
        case ClaudeRemediation::Kind::installClaudeDesktop:
            return events::claudeDesktopInstalled();
        default:
            return std::nullopt;
    }
}

void SetupActionProgressScreen::cancel() {
    // Only a running batch can be canceled, and the caller hears canceled at once, without waiting
    // for the worker to stop.
    if (!running())
        return;
    cancel_.request_stop();
    canceled_ = true;
    if (onFinish_)
        onFinish_(Outcome::canceled);
}

void SetupActionProgressScreen::proceed() {
    if (running())
        return;
    // Canceled wins; after that, a missing or nonzero exit code is a failure. Exit code 3 gives
    // failure, and 0 gives success.
    const Outcome outcome = canceled_                         ? Outcome::canceled
                            : (!exitCode_ || *exitCode_ != 0) ? Outcome::failure
                                                              : Outcome::success;
    if (onFinish_)
        onFinish_(outcome);
}

Element SetupActionProgressScreen::render() {
    std::vector<Element> content;
    content.push_back(ui::text(batch_.title, Element::Style::title, "setup-action-title"));
    Element transcript;
    transcript.kind = Element::Kind::transcript;
    transcript.id = "setup-action-transcript";
    transcript.style = Element::Style::monospaced;
    // The transcript shows lines_ as filtered by filter_, not the raw runner output.
    transcript.lines = filter_.apply(lines_);
    content.push_back(std::move(transcript));
    if (running()) {
        content.push_back(
            ui::row({ui::labelled(ui::progress("", "setup-action-progress"), batch_.title),
                     ui::text("Working… this can take a minute — please keep this window open.",
                              Element::Style::body, "setup-action-status")}));
        content.push_back(ui::cancelling(ui::button(
            "setup-action-cancel", "Cancel", Element::Role::bordered, [this] { cancel(); })));
    } else {
        // The copy-report control appears only after a run that was not canceled and has no zero
        // exit code, including a run with no code at all.
        if (!canceled_ && exitCode_ != 0) {
            if (auto copy = copyReport_.render())
                content.push_back(std::move(*copy));
        }
        content.push_back(ui::button("setup-action-continue", "Continue", Element::Role::prominent,
                                     [this] { proceed(); }));
    }
    return ui::column(std::move(content));
}

}  // namespace kelvano
