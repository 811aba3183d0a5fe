#pragma once

#include <iosfwd>

#include "host/app_services.h"
#include "product/product_config.h"

namespace kelvano {

// The screens without a window, driven by accessibility identifier: one command a line on `in`
// (press ID, type ID TEXT, toggle ID, select ID VALUE, choose-folder PATH, wait, back), one JSON
// line on `out` after each with the screen's view tree, the platform actions and the telemetry
// events since the last line.
int runDrive(const ProductConfig& product, const AppServices& services, std::istream& in,
             std::ostream& out);

}  // namespace kelvano
