/*
 * Records what screens ask of the desktop and of telemetry instead of doing it. Each platform call
 * becomes a JSON object in a list that takeActions hands over and empties. A folder chooser's
 * callback waits until answerFolderChooser replies. Every tracked event is kept and forwarded to a
 * service when one was given, and takeEvents returns only those not yet taken.
 */
#include "screens/recording.h"

namespace kelvano {

void RecordingPlatform::openURL(const std::string& url) {
    actions_.push_back({{"action", "openURL"}, {"url", url}});
}

void RecordingPlatform::copyToClipboard(const std::string& text) {
    actions_.push_back({{"action", "copyToClipboard"}, {"text", text}});
}

void RecordingPlatform::chooseFolder(const FolderRequest& request,
                                     std::function<void(std::optional<std::string>)> chosen) {
    actions_.push_back(
        {{"action", "chooseFolder"}, {"prompt", request.prompt}, {"message", request.message}});
    pendingChooser_ = std::move(chosen);
}

bool RecordingPlatform::openApplication(const std::string& path) {
    actions_.push_back({{"action", "openApplication"}, {"path", path}});
    return true;
}

nlohmann::ordered_json RecordingPlatform::takeActions() {
    return std::exchange(actions_, nlohmann::ordered_json::array());
}

bool RecordingPlatform::answerFolderChooser(std::optional<std::string> folder) {
    if (!pendingChooser_)
        return false;
    // Cleared before the call, so a callback that opens another chooser leaves that new one
    // pending.
    auto chosen = std::exchange(pendingChooser_, nullptr);
    chosen(std::move(folder));
    return true;
}

void RecordingTelemetry::track(const events::Event& event) {
    events_.push_back(event);
    if (service_)
        service_->track(event.name, event.data);
}

std::vector<events::Event> RecordingTelemetry::takeEvents() {
    // taken_ marks how far earlier calls reached. With 5 events and taken_ 3, events 3 and 4 are
    // returned and taken_ becomes 5, while events() still holds all five.
    std::vector<events::Event> fresh(events_.begin() + static_cast<long>(taken_), events_.end());
    taken_ = events_.size();
    return fresh;
}

}  // namespace kelvano
