#include "product/mac_look.h"

#include "host/probe.h"
#include "host/tasks.h"
#include "profile/system_profiler.h"

namespace kelvano {

MacLook lookAtMac(const AppServices& services, LookScope scope, std::stop_token stop) {
    // Every program of the look, run through the login shell or directly, carries the token.
    const AppServices stopping = services.stoppingAt(stop);
    const ShellRunner shell{stopping.processRunner, stop};
    LoginShellRound round;
    const auto startupFiles =
        sharedAfterRound(StartupFilesProbe{shell, services.fs, services.root.home()}.ask(round));
    const auto profile = SystemProfiler{shell, services.fs, services.root}.ask(round, startupFiles);
    AfterRound<ClaudeProbeBundle> claude;
    if (scope == LookScope::profileAndClaude)
        claude = ClaudeProbes{shell, services.fs, services.root}.ask(round, startupFiles);
    auto [asked, look] = parallel(
        stop,
        [&](std::stop_token) {
            round.run(shell);
            return true;
        },
        [&](std::stop_token) {
            auto [seen, probes] = parallel(
                stop, [&](std::stop_token) { return profile(); },
                [&](std::stop_token) -> std::optional<ClaudeProbeBundle> {
                    if (!claude)
                        return std::nullopt;
                    return claude();
                });
            return MacLook{std::move(seen), std::move(probes)};
        });
    return std::move(look);
}

}  // namespace kelvano
