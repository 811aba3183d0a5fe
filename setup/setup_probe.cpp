/*
 * Runs the machine profiler and the Claude probes in parallel under one stop token, and pairs
 * their results into a snapshot.
 */
#include "setup/setup_probe.h"

#include "host/tasks.h"
#include "profile/system_profiler.h"

namespace kelvano {

SetupSnapshot probeSetup(const AppServices& services, std::stop_token stop,
                         const std::optional<SystemProfile>& fixtureProfile) {
    // Every program of the probes, run through the login shell or directly, carries the token.
    const AppServices stopping = services.stoppingAt(stop);
    // Built on the stopping runner, so each program either task starts through the shell carries
    // the stop token.
    const ShellRunner shell{stopping.processRunner, stop};
    auto [profile, probes] = parallel(
        stop,
        [&](std::stop_token) -> std::optional<SystemProfile> {
            // In fixture mode the profiler never runs, and the given profile, possibly empty,
            // stands in for it.
            if (services.isFixtureMode)
                return fixtureProfile;
            return SystemProfiler{shell, services.fs, services.root}.profile();
        },
        [&](std::stop_token) {
            return ClaudeProbes{shell, services.fs, services.root}.gather();
        });
    return {std::move(profile), std::move(probes)};
}

}  // namespace kelvano
