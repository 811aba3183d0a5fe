#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "screens/app_context.h"
#include "screens/mac_observer.h"
#include "telemetry/telemetry_service.h"

namespace kelvano {

// Platform actions written down instead of performed: `--drive` and the screen tests read them.
class RecordingPlatform final : public PlatformActions {
public:
    void openURL(const std::string& url) override;
    void copyToClipboard(const std::string& text) override;
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::string>)> chosen) override;
    bool openApplication(const std::string& path) override;

    // The actions since the last call, as JSON objects.
    nlohmann::ordered_json takeActions();
    // Answers the open folder chooser; false when none is open.
    bool answerFolderChooser(std::optional<std::string> folder);

private:
    nlohmann::ordered_json actions_ = nlohmann::ordered_json::array();
    std::function<void(std::optional<std::string>)> pendingChooser_;
};

// Remembers every event and passes it on to the telemetry service, if there is one.
class RecordingTelemetry final : public TelemetryTracking {
public:
    explicit RecordingTelemetry(TelemetryService* service = nullptr) : service_(service) {}
    void track(const events::Event& event) override;
    std::vector<events::Event> takeEvents();
    const std::vector<events::Event>& events() const { return events_; }

private:
    TelemetryService* service_;
    std::vector<events::Event> events_;
    size_t taken_ = 0;
};

// Hands events to the telemetry service.
class LiveTelemetry final : public TelemetryTracking {
public:
    explicit LiveTelemetry(TelemetryService& service) : service_(service) {}
    void track(const events::Event& event) override { service_.track(event.name, event.data); }

private:
    TelemetryService& service_;
};

// The parts a screen is handed, recorded instead of performed: its usage events, its desktop
// actions, a main queue that runs when drained, background work, and the navigation. `--drive`
// and the screen tests drive screens through them.
struct RecordedParts {
    explicit RecordedParts(TelemetryService* service = nullptr) : telemetry(service) {}
    RecordedParts(const RecordedParts&) = delete;
    RecordedParts& operator=(const RecordedParts&) = delete;

    // What a screen of `product` on the Mac of `services` is handed; it looks at that Mac.
    AppContext context(const AppServices& services, const ProductConfig& product) {
        return {.services = services,
                .product = &product,
                .main = &main,
                .work = &work,
                .telemetry = &telemetry,
                .platform = &platform,
                .navigation = &navigation,
                .mac = std::make_shared<MacObserver>(services, work)};
    }
    // Runs what is on the main queue, then the background work, to their end.
    void settle() {
        main.drain();
        while (work.pending() > 0) {
            main.waitForWork();
            main.drain();
        }
    }

    RecordingTelemetry telemetry;
    RecordingPlatform platform;
    ManualMainQueue main;
    BackgroundWork work{main};
    AppNavigation navigation;
};

}  // namespace kelvano
