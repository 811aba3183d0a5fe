#pragma once

#include "host/app_services.h"
#include "product/product_config.h"
#include "telemetry/telemetry_service.h"

namespace kelvano {

// The version the app reports: "VERSION (BUILD)".
std::string applicationVersion();

// The telemetry configuration of a product on these services. The endpoint and its key come from
// the preference store (PREFIX.telemetry_endpoint, PREFIX.telemetry_key); DO_NOT_TRACK is
// honoured.
TelemetryService::Configuration telemetryConfiguration(const ProductConfig& product,
                                                       const AppServices& services);

}  // namespace kelvano
