/*
 * Runs the 0-to-10 feedback card through its phases and wraps it for screens that end a flow. A
 * score press moves the card from notYet or scored to scored; Submit sends the score and reason,
 * stores the product's submitted flag, then waits in the background before showing thanks.
 * Dismissing hides the card for good. ClosingFeedback makes the card on its first appear, reports
 * the showing once a visit, and counts leaving with a shown, unanswered card as a dismissal.
 */
#include "screens/feedback_card.h"

#include <condition_variable>
#include <mutex>

namespace kelvano {

using Style = Element::Style;
using Role = Element::Role;

NPSFeedbackCard::NPSFeedbackCard(AppContext context, std::function<void()> onSubmitted,
                                 std::function<void()> onDismissed)
    : context_(std::move(context)),
      onSubmitted_(std::move(onSubmitted)),
      onDismissed_(std::move(onDismissed)) {}

// Reads the same key that submit writes; a missing value counts as never submitted.
bool NPSFeedbackCard::wasSubmitted(const AppContext& context) {
    return context.services.store->boolean(context.product->preferenceKey(".nps_submitted"))
        .value_or(false);
}

// Ignored once the thanks show or after an earlier dismissal, so the dismissed event goes out at
// most once per card; a dismiss during submitting still counts.
void NPSFeedbackCard::dismiss() {
    if (phase_ == Phase::thanks || didDismiss_)
        return;
    context_.telemetry->track(events::npsDismissed());
    didDismiss_ = true;
    if (onDismissed_)
        onDismissed_();
}

void NPSFeedbackCard::submit() {
    // Only from scored: a press before a score is picked, or again while submitting, does nothing.
    if (phase_ != Phase::scored)
        return;
    phase_ = Phase::submitting;
    // The event trims the reason and cuts it to its first 500 characters.
    context_.telemetry->track(events::npsSubmitted(score_, reasonText_));
    // The flag is stored at once, before the delay, so wasSubmitted already holds if the window
    // closes while the thanks are pending.
    context_.services.store->set(preferenceKey(), PreferenceValue(true));
    // Copied out so the background task reads nothing of the card itself.
    const auto delay = thanksDelay;
    context_.work->start(
        life_.resultsOnly(),
        [delay](std::stop_token stop) {
            // The thanks show after a moment; a window closing meanwhile does not wait for it.
            std::mutex mutex;
            std::unique_lock lock(mutex);
            // The predicate is always false, so the wait ends only when the delay runs out or a
            // stop is requested; the local mutex exists only because the wait needs a lock.
            std::condition_variable_any().wait_for(lock, stop, delay, [] { return false; });
        },
        [this] {
            phase_ = Phase::thanks;
            // onSubmitted_ may be empty, as it is when ClosingFeedback makes the card.
            if (onSubmitted_)
                onSubmitted_();
        });
}

std::optional<Element> NPSFeedbackCard::render() {
    // A dismissed card renders nothing; ClosingFeedback::appear relies on this to leave a
    // dismissed card unreported.
    if (didDismiss_)
        return std::nullopt;
    std::vector<Element> card;
    if (phase_ == Phase::thanks) {
        card.push_back(ui::row(
            {ui::symbol("checkmark.circle.fill", "green"), ui::text("Thanks for the feedback.")}));
        return ui::card(std::move(card), "nps-card");
    }
    Element dismissButton =
        ui::button("nps-dismiss", "Dismiss", Role::borderless, [this] { dismiss(); });
    dismissButton.style = Style::footnote;
    card.push_back(ui::row({ui::text("How are we doing?", Style::headline), dismissButton}));
    card.push_back(ui::text("How likely are you to recommend " + context_.product->displayName() +
                            " to a friend or colleague?"));
    std::vector<Element> scores;
    // Eleven buttons, 0 through 10; a press changes the score only in notYet or scored, so presses
    // while submitting are ignored.
    for (int n = 0; n <= 10; ++n) {
        Element button = ui::button("nps-score-" + std::to_string(n), std::to_string(n),
                                    Role::bordered, [this, n] {
                                        if (phase_ == Phase::notYet || phase_ == Phase::scored) {
                                            phase_ = Phase::scored;
                                            score_ = n;
                                        }
                                    });
        // The chosen score stays pressed in; the screen's own button remains its default.
        button.checked = phase_ != Phase::notYet && score_ == n;
        scores.push_back(std::move(button));
    }
    card.push_back(ui::row(std::move(scores)));
    card.push_back(ui::row({ui::secondaryText("Not at all likely", Style::caption),
                            ui::secondaryText("Extremely likely", Style::caption)}));
    // The reason field appears once a score is picked and stays while submitting, where a progress
    // indicator takes the place of Submit.
    if (phase_ == Phase::scored || phase_ == Phase::submitting) {
        Element reason =
            ui::textField("nps-reason", "What's the main reason for your score? (optional)",
                          reasonText_, [this](const std::string& text) { reasonText_ = text; });
        reason.multiline = true;
        card.push_back(std::move(reason));
        if (phase_ == Phase::scored)
            card.push_back(
                ui::button("nps-submit", "Submit feedback", Role::bordered, [this] { submit(); }));
        else
            card.push_back(
                ui::labelled(ui::progress({}, "nps-submitting"), "Sending your feedback"));
    }
    return ui::card(std::move(card), "nps-card");
}

// show_ is decided once here from offered and the stored flag; it is not read again later.
ClosingFeedback::ClosingFeedback(AppContext context, bool offered)
    : context_(std::move(context)), show_(offered && !NPSFeedbackCard::wasSubmitted(context_)) {}

void ClosingFeedback::appear() {
    if (!show_)
        return;
    // Made on the first appear only, so the card's score and phase survive the screen appearing
    // again.
    if (!card_)
        card_ = std::make_unique<NPSFeedbackCard>(context_, nullptr);
    // render() is called just to learn whether the card is still up; a dismissed card is not
    // reported as shown.
    if (card_->render())
        visit_.trackOnce(*context_.telemetry, "nps_shown", events::npsShown());
}

std::optional<Element> ClosingFeedback::render() {
    if (!show_ || !card_)
        return std::nullopt;
    return card_->render();
}

void ClosingFeedback::leaving() {
    // Needs a reported showing, no earlier report, and a card neither dismissed nor submitting;
    // e.g. a shown card with a score picked but never submitted still sends a dismissal.
    if (shown() && !didReportLeaving_ && !(card_ && card_->resolved())) {
        didReportLeaving_ = true;
        context_.telemetry->track(events::npsDismissed());
    }
}

}  // namespace kelvano
