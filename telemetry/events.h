#pragma once

#include <optional>
#include <string>
#include <vector>

#include "telemetry/json_value.h"

// The builders of every usage event: each returns the event's name and its data, with every key
// present (a missing value is null). Screens decide when an event fires and hand the result to
// `TelemetryService::track`. The events made from engine records (the machine profile, the Java
// diagnosis) are built beside the screens, in `screens/engine_events.h`.
namespace kelvano::events {

struct Event {
    std::string name;
    JSONValue::Object data;
    bool operator==(const Event&) const = default;
};

// A path with the user's home folder replaced by "/Users/~".
std::string anonymisedPath(const std::string& path, const std::string& home);
// Every path inside a text (or inside every text of a value) with the user's home folder replaced
// by "/Users/~": "path-repair:/Users/ada/.local/bin" → "path-repair:/Users/~/.local/bin". The
// service applies it to every event, so no event ever carries the user's name.
std::string withoutHome(std::string text, const std::string& home);
JSONValue withoutHome(const JSONValue& value, const std::string& home);
// Whether any text of the value holds the home folder (most events hold none: nothing to copy).
bool mentionsHome(const JSONValue& value, const std::string& home);
// Trimmed, cut to `maxCharacters`, and null when nothing is left.
JSONValue freeText(const std::string& text, size_t maxCharacters);
// Values as events carry them: whole numbers, a whole number or null, a list of texts.
JSONValue count(int value);
JSONValue optionalInteger(std::optional<int> value);
JSONValue texts(const std::vector<std::string>& items);

// Start and consent.
Event consentGiven();

// Setup workflow.
Event setupDiagnosisReached(const std::string& reason, int fixableCount, int blockedCount);
Event claudeConflictSurfaced(int installCount);
Event claudeVerifyPassed(const std::string& cliVersion);
Event claudeVerifyFailed(int exitCode);
Event appOpened(const std::string& applicationName);  // "Warp.app" or "Warp" → "Warp"
Event claudeOutcomeReported(const std::string& engineOutcome, const std::string& selfReport);
Event npsShown();
Event npsDismissed();

// Action progress, for Claude and Java remediations alike.
Event remediationApplied(const std::string& remediationID, const std::string& method);
Event remediationCompleted(const std::string& remediationID, int exitCode);
Event claudeCLIInstalled();
Event claudeDesktopInstalled();
Event claudePathRepaired(const std::string& directory, const std::string& home);

// Java diagnose flow.
// `exitCode` absent: the process ended without one.
Event remediationFailed(const std::string& remediationID, std::optional<int> exitCode,
                        const std::string& reason);
Event remediationCanceled(const std::string& remediationID);
Event javaVerifyPassed(std::optional<int> javaMajorVersion, const std::string& versionExcerpt);
Event javaVerifyPassedWithLegacy(std::optional<int> javaMajorVersion,
                                 const std::string& versionExcerpt, const std::string& chosenPath,
                                 const std::string& home);
Event javaVerifyFailed(int exitCode, const std::string& versionExcerpt);
Event verifyOfferedFollowup(const std::string& firstRemediationID);
Event chooserShown(const std::string& screen, int defaultOffered);

// Staged audit.
Event auditGated(bool likelyDeveloper);
Event auditStageOutcome(const std::string& stageID, const std::string& outcome);
Event auditStageSkippedByUser(const std::string& stageID);
Event auditOutboundClicked(const std::string& tool, const std::string& url);

// Feedback card, next step and offers.
Event npsSubmitted(int score, const std::string& reason);
Event goalSelected(const std::string& goal, const std::optional<std::string>& detail,
                   const std::string& surface, size_t detailMaxChars);
Event nextStepSelected(const std::string& nextStep, const std::string& outcome,
                       const std::optional<std::string>& goal, const std::string& surface);
Event offerShown(const std::string& offerID, const std::string& offerSurface,
                 const std::string& eligibilityReason, const std::optional<std::string>& nextStep,
                 const std::optional<std::string>& goal);
Event offerAction(const std::string& offerID, const std::string& offerSurface,
                  const std::string& action, const std::optional<std::string>& result,
                  const std::optional<std::string>& nextStep);
Event buildIntentPromptShown(const std::string& surface);
Event buildIntentOptedIn(const std::string& surface);

}  // namespace kelvano::events
