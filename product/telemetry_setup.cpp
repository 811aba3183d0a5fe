#include "product/telemetry_setup.h"

#ifndef KELVANO_VERSION
#define KELVANO_VERSION "0.0"
#endif
#ifndef KELVANO_BUILD
#define KELVANO_BUILD "0"
#endif

namespace kelvano {

std::string applicationVersion() {
    return std::string(KELVANO_VERSION) + " (" + KELVANO_BUILD + ")";
}

TelemetryService::Configuration telemetryConfiguration(const ProductConfig& product,
                                                       const AppServices& services) {
    return TelemetryService::Configuration{
        .endpointURL =
            services.store->string(product.preferenceKey(".telemetry_endpoint")).value_or(""),
        .anonKey = services.store->string(product.preferenceKey(".telemetry_key")).value_or(""),
        .appVersion = applicationVersion(),
        .appID = product.appID(),
        .http = services.http,
        .kvStore = services.store,
        .fs = services.fs,
        .sessionKey = product.preferenceKey(".session_id"),
        .appSupportDirName = product.appSupportDirName(),
        .pendingFileURL = std::nullopt,
        .doNotTrack = TelemetryService::doNotTrackRequested(),
    };
}

}  // namespace kelvano
