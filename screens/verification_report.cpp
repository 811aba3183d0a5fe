/*
 * Hands out at most one usage event per screen: the first result taken decides passed or failed,
 * and later results yield nothing.
 */
#include "screens/verification_report.h"

namespace kelvano {

std::optional<events::Event> VerificationReport::take(const ClaudeVerifier::Result& result) {
    if (reported_)
        return std::nullopt;
    reported_ = true;
    return result.passes() ? events::claudeVerifyPassed(result.versionOutput)
                           : events::claudeVerifyFailed(result.versionExitCode);
}

}  // namespace kelvano
