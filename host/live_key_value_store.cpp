#include "host/key_value_store.h"

#include <errno.h>

#include <filesystem>

#include "host/diagnostic_log.h"
#include "host/json_text.h"
#include "host/text.h"

namespace kelvano {
const nlohmann::json& LiveKeyValueStore::loaded() const {
    if (values_)
        return *values_;
    values_ = nlohmann::json::object();
    auto text = fs_->readText(path_);
    if (!text) {
        // Only a missing file is an empty store. One that cannot be read (no permission, not
        // UTF-8) holds settings we cannot see, so it is never overwritten.
        if (text.error().code != ENOENT) {
            unreadable_ = true;
            diagnostics::log("Couldn't read the preferences at " + path_ + ": " +
                             text.error().message + "; not saving changes.");
        }
        return *values_;
    }
    auto parsed = text::jsonNestingWithin(*text, text::kMaxJSONNesting)
                      ? nlohmann::json::parse(*text, nullptr, false)
                      : nlohmann::json();
    if (parsed.is_object()) {
        values_ = std::move(parsed);
    } else {
        // Never overwrite a file we could not make sense of: the user may want it back.
        unreadable_ = true;
        diagnostics::log("Preferences at " + path_ + " are not a JSON object; not saving changes.");
    }
    return *values_;
}

std::optional<std::string> LiveKeyValueStore::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto& values = loaded();
    const auto found = values.find(key);
    if (found == values.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> LiveKeyValueStore::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto& values = loaded();
    const auto found = values.find(key);
    if (found == values.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

void LiveKeyValueStore::set(const std::string& key, std::optional<PreferenceValue> value) {
    std::lock_guard lock(mutex_);
    loaded();
    if (!value)
        values_->erase(key);
    else if (const auto* text = std::get_if<std::string>(&*value))
        (*values_)[key] = *text;
    else
        (*values_)[key] = std::get<bool>(*value);
    if (unreadable_)
        return;
    const auto folder = std::filesystem::path(path_).parent_path().string();
    if (auto created = fs_->createDirectory(folder); !created) {
        diagnostics::log("Couldn't save preferences to " + path_ + ": " + created.error().message);
        return;
    }
    if (auto written = fs_->writeTextAtomically(path_, jsonText(*values_, 2) + "\n", 0600);
        !written)
        diagnostics::log("Couldn't save preferences to " + path_ + ": " + written.error().message);
}

}  // namespace kelvano
