/*
 * Runs one batch of steps from a sheet. appear hands the batch to a worker thread, whose observer
 * posts each step start, output line, browser request and the final outcome back through the
 * screen poster, where they change the transcript, the running step and the state. The state moves
 * from Running to Ended once, in batchEnded. handBack passes the outcome to the owner's callback
 * at most once: at once for a cancel, otherwise when the footer's button is pressed. render reads
 * only that posted state and chooses its footer from it: progress with Cancel, a failure, a bare
 * cancel notice, or success with an optional follow-up.
 */
#include "screens/step_sheet.h"

#include "host/text.h"

namespace kelvano {

using Role = Element::Role;
using Style = Element::Style;

StepSheet::StepSheet(AppContext context, Options options,
                     std::function<void(BatchOutcome)> onFinish)
    : context_(std::move(context)),
      options_(std::move(options)),
      onFinish_(std::move(onFinish)),
      state_(Running{}) {}

StepSheet::~StepSheet() {
    // A sheet that goes away stops what it was running.
    cancel_.request_stop();
}

void StepSheet::appear() {
    // A screen can appear more than once; started_ keeps the batch from being launched a second
    // time.
    if (started_)
        return;
    started_ = true;
    // An empty batch ends at once with a default-constructed outcome and starts no work; whether
    // it is handed back straight away depends on that outcome's kind, as batchEnded shows.
    if (options_.batch.steps.empty()) {
        batchEnded({});
        return;
    }
    const ScreenPoster post = poster(*context_.main);
    // Usage events go out even when the sheet has gone by the time they arrive.
    const auto track = [&main = *context_.main,
                        telemetry = context_.telemetry](std::vector<events::Event> events) {
        // The events are moved into the posted closure and sent one by one, in the order the
        // callback returned them.
        main.post([telemetry, events = std::move(events)] {
            for (const auto& event : events)
                telemetry->track(event);
        });
    };
    // The work is tied to the sheet's lifetime and to cancel_'s token. The batch, the event
    // callbacks and the journal are copied in, so the thread reads its own copies rather than
    // options_.
    context_.work->start(
        {lifetime(), cancel_.get_token()},
        [this, post, track, batch = options_.batch, startEvents = options_.startEvents,
         endEvents = options_.endEvents,
         journal = context_.services.journal](std::stop_token stop) {
            // Runs on its own thread and touches nothing of the sheet: every change is posted.
            const BatchObserver observer{
                .stepStarted =
                    [&](const Step& step) {
                        // This title is the transcript's placeholder text in render until output
                        // arrives.
                        post([this, title = step.title] { runningStep_ = title; });
                        // startEvents and endEvents are optional; when one is unset, no usage
                        // event is sent at that point.
                        if (startEvents)
                            track(startEvents(step));
                    },
                .event =
                    [&](const Step&, const StepEvent& event) {
                        // A browser request never reaches the transcript as raw text; openBrowser
                        // writes its own line instead.
                        if (event.kind == StepEvent::Kind::openBrowser)
                            post([this, url = event.text, code = event.code] {
                                openBrowser(url, code);
                            });
                        else
                            post([this, line = event.text] { lines_.push_back(line); });
                    },
                .stepEnded =
                    [&](const Step& step, const StepOutcome& outcome) {
                        if (endEvents)
                            track(endEvents(step, outcome));
                    },
            };
            // runSteps holds this thread until the batch ends or a stop is requested, so the
            // observer's by-reference captures of post and track stay valid for the whole call.
            BatchOutcome outcome = runSteps(batch, stop, observer, journal);
            // The outcome is posted after everything the observer posted for this batch.
            post([this, outcome = std::move(outcome)] { batchEnded(outcome); });
        });
}

void StepSheet::cancel() {
    // Only a running sheet whose cancel has not yet been asked can cancel; a second press, or a
    // press after the end, does nothing.
    auto* running = std::get_if<Running>(&state_);
    if (!running || running->cancelRequested)
        return;
    // The flag leaves the state Running, but render now shows the canceling status and disables
    // the button; the state ends only when the worker's outcome is posted.
    running->cancelRequested = true;
    cancel_.request_stop();
}

void StepSheet::batchEnded(BatchOutcome outcome) {
    // From here on running() is false and outcome() points at this value.
    state_ = Ended{outcome};
    // ended is called for every outcome, a cancel included, before any hand-back.
    if (options_.ended)
        options_.ended(outcome);
    // A cancel needs no answer: the user has already said what they want.
    if (outcome.kind == BatchOutcome::Kind::cancelled)
        handBack();
}

void StepSheet::handBack() {
    // An ended state is required, and handedBack_ makes the owner's callback run at most once even
    // if the button is pressed again.
    const BatchOutcome* ended = outcome();
    if (handedBack_ || !ended)
        return;
    handedBack_ = true;
    // The owner usually lets this sheet go in its handler: nothing of it is touched after.
    auto onFinish = std::move(onFinish_);
    if (onFinish)
        onFinish(*ended);
}

void StepSheet::openBrowser(const std::string& url, const std::optional<std::string>& code) {
    // With a device code, the code goes to the clipboard and the transcript shows it; without one,
    // only the sign-in hint is added.
    if (code) {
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

std::string StepSheet::defaultFailureMessage(const BatchOutcome& outcome,
                                             const std::string& title) {
    // The title goes through shownTitle into curly quotes; the rest is the step outcome's own
    // failureText.
    return "“" + shownTitle(title) + "” " + outcome.step.failureText();
}

Element StepSheet::render() {
    std::vector<Element> content;
    content.push_back(ui::text(shownTitle(options_.title), Style::title, id("-title")));
    if (!options_.explainer.empty())
        content.push_back(ui::secondaryText(options_.explainer, Style::footnote));
    Element transcript;
    transcript.kind = Element::Kind::transcript;
    transcript.id = id("-transcript");
    transcript.style = Style::monospaced;
    // The transcript shows the filtered lines, while lines_ keeps every raw line, and the retry
    // scan below reads those.
    transcript.lines = filter_.apply(lines_);
    // Until the first line arrives the box says what it waits for.
    if (running())
        transcript.text = runningStep_.empty() ? "Starting…"
                                               : "Waiting for the first output of “" +
                                                     shownTitle(runningStep_) + "”…";
    content.push_back(std::move(transcript));
    // Homebrew's recovery from a JDK missing behind "already installed" is called out.
    for (const auto& line : lines_) {
        // Only the first matching raw line is shown, as a caption under the transcript.
        if (text::contains(line, "Retrying with `brew reinstall")) {
            content.push_back(ui::text(line, Style::caption, id("-retry-line")));
            break;
        }
    }
    // While running, the footer is progress plus Cancel and render returns early; everything after
    // handles the Ended state.
    if (const auto* running = std::get_if<Running>(&state_)) {
        const std::string waiting =
            running->cancelRequested
                ? "Canceling… waiting for the running program to stop."
                : "Working… this can take a minute — please keep this window open.";
        content.push_back(
            ui::row({ui::labelled(ui::progress("", id("-progress")), shownTitle(options_.title)),
                     ui::text(waiting, Style::body, id("-status"))}));
        // Marked as cancelling so Escape presses it; once a cancel is asked, its label says so and
        // it is disabled.
        Element cancelButton = ui::cancelling(
            ui::button(id("-cancel"), running->cancelRequested ? "Canceling…" : "Cancel",
                       Role::bordered, guarded([this] { cancel(); })));
        cancelButton.enabled = !running->cancelRequested;
        content.push_back(std::move(cancelButton));
        return ui::column(std::move(content));
    }
    const BatchOutcome& ended = std::get<Ended>(state_).outcome;
    if (ended.kind == BatchOutcome::Kind::failed) {
        // The step's title is looked up by id, falling back to the id itself; the loop does not
        // stop early, so with duplicate ids the last match wins.
        std::string title = ended.stepID;
        for (const auto& step : options_.batch.steps) {
            if (step.id == ended.stepID)
                title = step.title;
        }
        // A product's failureMessage replaces the default text entirely.
        const std::string message = options_.failureMessage ? options_.failureMessage(ended)
                                                            : defaultFailureMessage(ended, title);
        content.push_back(ui::row({ui::symbol("xmark.octagon.fill", "red", "Failed"),
                                   ui::text(message, Style::body, id("-failure"))}));
        if (options_.failureHelp) {
            for (auto& element : options_.failureHelp())
                content.push_back(std::move(element));
        }
        // copyReport_ may render nothing, in which case no copy button is added.
        if (auto copy = copyReport_.render())
            content.push_back(std::move(*copy));
        content.push_back(
            // The one way on from a failure, so Return takes it as well as Escape.
            ui::cancelling(ui::button(options_.failed.id, options_.failed.label, Role::prominent,
                                      guarded([this] { handBack(); }))));
        return ui::column(std::move(content));
    }
    if (ended.kind == BatchOutcome::Kind::cancelled) {
        // No button here: a cancelled batch was already handed back in batchEnded.
        content.push_back(ui::text("Canceled.", Style::body, id("-status")));
        return ui::column(std::move(content));
    }
    // Ended well: said as plainly as a failure is.
    content.push_back(ui::row({ui::symbol("checkmark.circle.fill", "green", "Done"),
                               ui::text("Finished without errors.", Style::body, id("-done"))}));
    // While followUp returns elements, they take the place of the succeeded button; once it
    // returns none, the button appears on the next render.
    if (options_.followUp) {
        auto asked = options_.followUp();
        if (!asked.empty()) {
            for (auto& element : asked)
                content.push_back(std::move(element));
            return ui::column(std::move(content));
        }
    }
    content.push_back(ui::button(options_.succeeded.id, options_.succeeded.label, Role::prominent,
                                 guarded([this] { handBack(); })));
    return ui::column(std::move(content));
}

}  // namespace kelvano
