#include "setup/setup_probe.h"

#include <future>

#include "profile/system_profiler.h"

namespace kelvano {

SetupSnapshot probeSetup(const AppServices& services, std::stop_token stop,
                         const std::optional<SystemProfile>& fixtureProfile) {
    // Every program of the probes, run through the login shell or directly, carries the token.
    const AppServices stopping = services.stoppingAt(std::move(stop));
    const ShellRunner shell{stopping.processRunner};
    std::future<std::optional<SystemProfile>> profile;
    if (!services.isFixtureMode) {
        profile = std::async(std::launch::async, [&]() -> std::optional<SystemProfile> {
            return SystemProfiler{shell, services.fs, services.root}.profile();
        });
    }
    SetupSnapshot snapshot;
    snapshot.probes = ClaudeProbes{shell, services.fs, services.root}.gather();
    snapshot.profile = profile.valid() ? profile.get() : fixtureProfile;
    return snapshot;
}

}  // namespace kelvano
