/*
 * Builds the service record for a system root and derives stopping copies from it. live points
 * files and preferences at the root's own folders, and routes launches through the root when it is
 * not the machine's. shared keeps one live record for the machine root.
 */
#include "host/app_services.h"

namespace kelvano {

AppServices AppServices::live(SystemRoot root) {
    std::shared_ptr<ProcessRunning> processes = std::make_shared<LiveProcessRunner>();
    // For any root but the machine's, the live runner is wrapped so programs the root holds are
    // started from it.
    if (!root.isMachineRoot())
        processes = std::make_shared<RootedProcessRunner>(std::move(processes), root);
    auto fs = std::make_shared<LiveFileSystem>(root.home(), root.applicationSupportDirectory());
    auto store = std::make_shared<LiveKeyValueStore>(
        fs, root.preferencesDirectory() + "/" + kPreferencesFileName);
    return AppServices{
        .processRunner = std::move(processes),
        .http = std::make_shared<LiveHTTPFetcher>(),
        .fs = std::move(fs),
        .store = std::move(store),
        .isFixtureMode = false,
        .root = root,
    };
}

const AppServices& AppServices::shared() {
    // A function-local static is built on the first call only, and C++ makes that first
    // initialisation thread-safe.
    static const AppServices services = live();
    return services;
}

AppServices AppServices::stoppingAt(std::stop_token stop) const {
    AppServices copy = *this;
    // Only the process runner is replaced; the copied shared pointers leave every other service
    // shared with the original record.
    copy.processRunner = std::make_shared<StoppingProcessRunner>(processRunner, std::move(stop));
    return copy;
}

}  // namespace kelvano
