#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app_services.h"
#include "product/product_config.h"
#include "screens/recording.h"
#include "screens/screens.h"
#include "telemetry/telemetry_service.h"

namespace kelvano {

// The screens of a product without a window: the root flow on a manual main queue, with recorded
// telemetry and platform actions. `--drive` reads its commands from a stream; tests drive it
// directly.
class ScreenDriver {
public:
    ScreenDriver(const ProductConfig& product, const AppServices& services);

    // One command (press ID, type ID TEXT, toggle ID, select ID VALUE, choose-folder PATH,
    // open SCREEN, wait, back); the screen after it, or what was wrong with the command.
    nlohmann::ordered_json handle(const std::string& line);
    // Runs what is on the main queue, then the background work, to their end.
    void waitForWork();
    // Runs what is on the main queue now.
    void drain() { parts_.main.drain(); }
    // The screen's view tree, the platform actions and the events since the last state.
    nlohmann::ordered_json state();

    RootFlow& root() { return root_; }
    RecordingTelemetry& telemetry() { return parts_.telemetry; }
    RecordingPlatform& platform() { return parts_.platform; }
    AppNavigation& navigation() { return parts_.navigation; }

private:
    nlohmann::ordered_json settled();
    static nlohmann::ordered_json error(const std::string& message);

    TelemetryService telemetryService_;
    RecordedParts parts_;
    RootFlow root_;
};

// The screens without a window, driven by accessibility identifier: one command a line on `in`
// (press ID, type ID TEXT, toggle ID, select ID VALUE, choose-folder PATH, wait, back), one JSON
// line on `out` after each with the screen's view tree, the platform actions and the telemetry
// events since the last line.
int runDrive(const ProductConfig& product, const AppServices& services, std::istream& in,
             std::ostream& out);

}  // namespace kelvano
