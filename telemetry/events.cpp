/*
 * Builds the name and data of each usage event, and scrubs the user's home folder out of event
 * values. Each builder returns an Event whose data map holds every key it names, with null for
 * absent values by way of optionalInteger, textOrNull and freeText. Builders that get the home
 * folder pass paths through anonymisedPath. withoutHome and mentionsHome walk whole JSON values so
 * the service can scrub any event before queueing it. mentionsHome is the cheap test that decides
 * whether the copying walk is needed at all.
 */
#include "telemetry/events.h"

#include <algorithm>
#include <cctype>

#include "host/text.h"

namespace kelvano::events {

// Stored as the 64-bit integer kind, the only integer alternative a JSONValue holds.
JSONValue count(int value) {
    return JSONValue(static_cast<int64_t>(value));
}

// An absent value becomes JSON null, so the key is still present in the event data.
JSONValue optionalInteger(std::optional<int> value) {
    return value ? count(*value) : JSONValue(nullptr);
}

// Each item becomes a string value, in the given order; an empty list gives an empty array, not
// null.
JSONValue texts(const std::vector<std::string>& items) {
    JSONValue::Array array;
    for (const auto& item : items)
        array.emplace_back(item);
    return JSONValue(std::move(array));
}

// An empty home, or "/", would match every path, so those leave the path unchanged, as does any
// path outside home. Example with home "/Users/ada": "/Users/ada/.local/bin" →
// "/Users/~/.local/bin", and "/Users/ada" itself → "/Users/~". Only a leading home is replaced,
// and here anything but '/' right after it keeps the path as it is.
std::string anonymisedPath(const std::string& path, const std::string& home) {
    if (home.empty() || home == "/" || !text::startsWith(path, home))
        return path;
    // Only a whole folder name: /Users/ada must not turn /Users/adam into /Users/~m.
    if (path.size() > home.size() && path[home.size()] != '/')
        return path;
    return "/Users/~" + path.substr(home.size());
}

namespace {

// Characters that can go on inside a folder name: letters, digits, '.', '_', '-', and every byte
// of 0x80 and above (all bytes of a multibyte UTF-8 sequence), so a home followed by one of them
// is part of a longer name.
bool continuesAName(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// Replaces every whole occurrence of home anywhere in the text, not only at its start. Example
// with home "/Users/ada": in "cd /Users/adam; ls /Users/ada/x" the first match is followed by 'm'
// and is skipped, and the second is followed by '/' and becomes "/Users/~/x". A match at the very
// end of the text counts as whole.
std::string withoutHome(std::string text, const std::string& home) {
    if (home.empty() || home == "/")
        return text;
    // The search resumes after each replacement, so the "/Users/~" just written is never searched
    // again; a home such as "/Users" cannot match inside it.
    for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) {
        const size_t end = at + home.size();
        // Only a whole folder name: /Users/ada must not turn /Users/adam into /Users/~m.
        if (end < text.size() && continuesAName(text[end])) {
            at = end;
            continue;
        }
        text.replace(at, home.size(), "/Users/~");
        at += std::string_view("/Users/~").size();
    }
    return text;
}

// A plain substring test with no whole-name check, so it can answer true where withoutHome changes
// nothing; it only has to catch every value withoutHome might change. Numbers, booleans and null
// never mention home.
bool mentionsHome(const JSONValue& value, const std::string& home) {
    if (home.empty())
        return false;
    if (const auto* text = value.get<std::string>())
        return text->find(home) != std::string::npos;
    if (const auto* items = value.get<JSONValue::Array>())
        return std::any_of(items->begin(), items->end(),
                           [&](const JSONValue& item) { return mentionsHome(item, home); });
    if (const auto* members = value.get<JSONValue::Object>())
        return std::any_of(members->begin(), members->end(),
                           [&](const auto& member) { return mentionsHome(member.second, home); });
    return false;
}

// Rebuilds strings, arrays and objects recursively. Object keys are kept as they are and only
// their values are scrubbed; any other kind is returned as a copy.
JSONValue withoutHome(const JSONValue& value, const std::string& home) {
    if (const auto* text = value.get<std::string>())
        return JSONValue(withoutHome(*text, home));
    if (const auto* items = value.get<JSONValue::Array>()) {
        JSONValue::Array cleaned;
        for (const auto& item : *items)
            cleaned.push_back(withoutHome(item, home));
        return JSONValue(std::move(cleaned));
    }
    if (const auto* members = value.get<JSONValue::Object>()) {
        JSONValue::Object cleaned;
        for (const auto& [key, member] : *members)
            cleaned.emplace(key, withoutHome(member, home));
        return JSONValue(std::move(cleaned));
    }
    return value;
}

// Trimming comes first, so surrounding whitespace never uses up the limit. Example: "  too slow
// \n" with a limit of 500 → "too slow"; input of only whitespace → null.
JSONValue freeText(const std::string& input, size_t maxCharacters) {
    const auto trimmed = text::trimWhitespace(input);
    if (trimmed.empty())
        return JSONValue(nullptr);
    return JSONValue(std::string(text::firstCharacters(trimmed, maxCharacters)));
}

Event consentGiven() {
    return {"consent_given", {}};
}

// The reason text goes out as given; only the two counts are converted.
Event setupDiagnosisReached(const std::string& reason, int fixableCount, int blockedCount) {
    return {"diagnosis_reached",
            {{"reason", reason},
             {"fixable_count", count(fixableCount)},
             {"blocked_count", count(blockedCount)}}};
}

Event claudeConflictSurfaced(int installCount) {
    return {"claude_conflict_surfaced", {{"install_count", count(installCount)}}};
}

// Shares the name "verify_passed" with javaVerifyPassed; the data keys tell them apart. The
// version text is trimmed, then cut to its first 200 characters as text::firstCharacters counts
// them.
Event claudeVerifyPassed(const std::string& cliVersion) {
    const auto excerpt = text::trimWhitespace(cliVersion);
    return {"verify_passed",
            {{"cli_version_excerpt", std::string(text::firstCharacters(excerpt, 200))},
             {"engine_outcome", "likely_resolved"}}};
}

Event claudeVerifyFailed(int exitCode) {
    return {"verify_failed", {{"engine_outcome", "blocked"}, {"exit_code", count(exitCode)}}};
}

// Strips a single trailing ".app": "Warp.app" and "Warp" both give "Warp", while "X.app.app" gives
// "X.app".
Event appOpened(const std::string& applicationName) {
    std::string name = applicationName;
    if (text::endsWith(name, ".app"))
        name.resize(name.size() - 4);
    return {"app_opened", {{"app", name}}};
}

Event claudeOutcomeReported(const std::string& engineOutcome, const std::string& selfReport) {
    return {"claude_outcome_reported",
            {{"engine_outcome", engineOutcome}, {"self_report", selfReport}}};
}

Event npsShown() {
    return {"nps_shown", {}};
}
Event npsDismissed() {
    return {"nps_dismissed", {}};
}

Event remediationApplied(const std::string& remediationID, const std::string& method) {
    return {"remediation_applied", {{"remediation_id", remediationID}, {"method", method}}};
}

Event remediationCompleted(const std::string& remediationID, int exitCode) {
    return {"remediation_completed",
            {{"remediation_id", remediationID}, {"exit_code", count(exitCode)}}};
}

Event claudeCLIInstalled() {
    return {"claude_cli_installed", {{"method", "brew"}}};
}
Event claudeDesktopInstalled() {
    return {"claude_desktop_installed", {{"method", "brew"}}};
}

// The home folder at the start of the directory is replaced, so a folder inside the user's home is
// reported as "/Users/~/…".
Event claudePathRepaired(const std::string& directory, const std::string& home) {
    return {"claude_path_repaired", {{"directory", anonymisedPath(directory, home)}}};
}

Event remediationFailed(const std::string& remediationID, std::optional<int> exitCode,
                        const std::string& reason) {
    // Without an exit code both fields are fixed: exit_code is null and the caller's reason is
    // replaced by a set text. The caller's reason is passed through only when an exit code exists.
    return {"remediation_failed",
            {{"remediation_id", remediationID},
             {"exit_code", exitCode ? count(*exitCode) : JSONValue(nullptr)},
             {"reason", exitCode ? reason : std::string("process ended without exit code")}}};
}

Event remediationCanceled(const std::string& remediationID) {
    return {"remediation_canceled", {{"remediation_id", remediationID}}};
}

// The major version is null when unknown; the excerpt is sent as given, neither trimmed nor cut
// here.
Event javaVerifyPassed(std::optional<int> javaMajorVersion, const std::string& versionExcerpt) {
    return {"verify_passed",
            {{"java_major_version", optionalInteger(javaMajorVersion)},
             {"java_version_excerpt", versionExcerpt}}};
}

Event javaVerifyPassedWithLegacy(std::optional<int> javaMajorVersion,
                                 const std::string& versionExcerpt, const std::string& chosenPath,
                                 const std::string& home) {
    // Only chosen_path is anonymised; the version excerpt is sent as given.
    return {"verify_passed_with_legacy",
            {{"java_major_version", optionalInteger(javaMajorVersion)},
             {"java_version_excerpt", versionExcerpt},
             {"chosen_path", anonymisedPath(chosenPath, home)}}};
}

Event javaVerifyFailed(int exitCode, const std::string& versionExcerpt) {
    return {"verify_failed",
            {{"exit_code", count(exitCode)}, {"java_version_excerpt", versionExcerpt}}};
}

Event verifyOfferedFollowup(const std::string& firstRemediationID) {
    return {"verify_offered_followup", {{"first_remediation_id", firstRemediationID}}};
}

Event chooserShown(const std::string& screen, int defaultOffered) {
    return {"chooser_shown", {{"screen", screen}, {"default_offered", count(defaultOffered)}}};
}

// Sent as a JSON boolean, not a count.
Event auditGated(bool likelyDeveloper) {
    return {"audit_gated", {{"likely_developer", likelyDeveloper}}};
}

Event auditStageOutcome(const std::string& stageID, const std::string& outcome) {
    return {"audit_stage_outcome", {{"stage_id", stageID}, {"outcome", outcome}}};
}

Event auditStageSkippedByUser(const std::string& stageID) {
    return {"audit_stage_skipped_by_user", {{"stage_id", stageID}}};
}

Event auditOutboundClicked(const std::string& tool, const std::string& url) {
    return {"audit_outbound_clicked", {{"tool", tool}, {"url", url}}};
}

// The score is sent as given; the reason is trimmed, cut to 500 characters and null when blank.
Event npsSubmitted(int score, const std::string& reason) {
    return {"nps_submitted", {{"score", count(score)}, {"reason", freeText(reason, 500)}}};
}

Event goalSelected(const std::string& goal, const std::optional<std::string>& detail,
                   const std::string& surface, size_t detailMaxChars) {
    // An absent detail is null, and so is one that is blank after trimming; otherwise it is cut to
    // detailMaxChars.
    return {"goal_selected",
            {{"goal", goal},
             {"detail", detail ? freeText(*detail, detailMaxChars) : JSONValue(nullptr)},
             {"surface", surface}}};
}

Event nextStepSelected(const std::string& nextStep, const std::string& outcome,
                       const std::optional<std::string>& goal, const std::string& surface) {
    // Absent goals become null; none of the texts is trimmed or cut here.
    return {"next_step_selected",
            {{"next_step", nextStep},
             {"outcome", outcome},
             {"goal", textOrNull(goal)},
             {"surface", surface}}};
}

Event offerShown(const std::string& offerID, const std::string& offerSurface,
                 const std::string& eligibilityReason, const std::optional<std::string>& nextStep,
                 const std::optional<std::string>& goal) {
    return {"offer_shown",
            {{"offer_id", offerID},
             {"offer_surface", offerSurface},
             {"eligibility_reason", eligibilityReason},
             {"next_step", textOrNull(nextStep)},
             {"goal", textOrNull(goal)}}};
}

Event offerAction(const std::string& offerID, const std::string& offerSurface,
                  const std::string& action, const std::optional<std::string>& result,
                  const std::optional<std::string>& nextStep) {
    return {"offer_action",
            {{"offer_id", offerID},
             {"offer_surface", offerSurface},
             {"action", action},
             {"result", textOrNull(result)},
             {"next_step", textOrNull(nextStep)}}};
}

Event buildIntentPromptShown(const std::string& surface) {
    return {"build_intent_prompt_shown", {{"surface", surface}}};
}

Event buildIntentOptedIn(const std::string& surface) {
    return {"build_intent_opted_in", {{"surface", surface}}};
}

}  // namespace kelvano::events
