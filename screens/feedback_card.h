#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "screens/app_context.h"

namespace kelvano {

// The 0-to-10 "How are we doing?" card that closes a flow. Once a score has been submitted the
// product remembers it, and no flow offers the card again.
class NPSFeedbackCard {
public:
    enum class Phase { notYet, scored, submitting, thanks };

    NPSFeedbackCard(AppContext context, std::function<void()> onSubmitted,
                    std::function<void()> onDismissed = {});

    // Whether a score was ever submitted for the product.
    static bool wasSubmitted(const AppContext& context);

    // Nothing once dismissed.
    std::optional<Element> render();

    Phase phase() const { return phase_; }
    int score() const { return score_; }
    bool dismissed() const { return didDismiss_; }
    // Answered either way: dismissed, or a score submitted (from the moment Submit is pressed,
    // not only once the thanks show).
    bool resolved() const {
        return didDismiss_ || phase_ == Phase::submitting || phase_ == Phase::thanks;
    }

    // How long "submitting" lasts before the thanks; tests shorten it.
    std::chrono::milliseconds thanksDelay{1500};

private:
    void dismiss();
    void submit();
    std::string preferenceKey() const { return context_.product->preferenceKey(".nps_submitted"); }

    AppContext context_;
    std::function<void()> onSubmitted_;
    std::function<void()> onDismissed_;
    Phase phase_ = Phase::notYet;
    int score_ = 0;
    std::string reasonText_;
    bool didDismiss_ = false;
    // Results of the delayed thanks are dropped once the card is gone.
    Lifetime life_;
};

// The card as a screen that closes a flow offers it: only while `offered` (decided when the
// screen is made) and no score was ever submitted; its showing is reported once per visit; leaving
// the screen before the card was answered counts as a dismissal.
class ClosingFeedback {
public:
    ClosingFeedback(AppContext context, bool offered);

    // The screen that offers it is shown: reports the card's showing, once a visit.
    void appear();
    // The card; nothing when not offered or once dismissed. Sends nothing.
    std::optional<Element> render();
    // The screen's Done: reports the dismissal of a card that was shown and left unanswered.
    void leaving();
    bool shown() const { return visit_.sent("nps_shown"); }

private:
    AppContext context_;
    bool show_ = false;
    VisitEvents visit_;
    bool didReportLeaving_ = false;
    std::unique_ptr<NPSFeedbackCard> card_;
};

}  // namespace kelvano
