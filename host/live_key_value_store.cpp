#include "host/key_value_store.h"

#include <errno.h>

#include <filesystem>

#include "host/diagnostic_log.h"
#include "host/file_lock.h"
#include "host/json_text.h"
#include "host/text.h"

namespace kelvano {

std::optional<nlohmann::json> LiveKeyValueStore::readFile() const {
    auto text = fs_->readText(path_);
    if (!text) {
        // Only a missing file is an empty store. One that cannot be read (no permission, not
        // UTF-8) holds settings we cannot see, so it is never overwritten.
        if (text.error().code == ENOENT)
            return nlohmann::json::object();
        diagnostics::log("Couldn't read the preferences at " + path_ + ": " + text.error().message +
                         "; not saving changes.");
        return std::nullopt;
    }
    auto parsed = text::jsonNestingWithin(*text, text::kMaxJSONNesting)
                      ? nlohmann::json::parse(*text, nullptr, false)
                      : nlohmann::json();
    if (!parsed.is_object()) {
        // Never overwrite a file we could not make sense of: the user may want it back.
        diagnostics::log("Preferences at " + path_ + " are not a JSON object; not saving changes.");
        return std::nullopt;
    }
    return parsed;
}

const nlohmann::json& LiveKeyValueStore::loaded() const {
    if (!values_)
        values_ = readFile().value_or(nlohmann::json::object());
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
    const auto change = [&](nlohmann::json& values) {
        if (!value)
            values.erase(key);
        else if (const auto* text = std::get_if<std::string>(&*value))
            values[key] = *text;
        else
            values[key] = std::get<bool>(*value);
    };
    std::lock_guard lock(mutex_);
    const auto keepForThisRun = [&] {
        loaded();
        change(*values_);
    };
    const auto folder = std::filesystem::path(path_).parent_path().string();
    if (auto created = fs_->createDirectory(folder); !created) {
        diagnostics::log("Couldn't save preferences to " + path_ + ": " + created.error().message);
        return keepForThisRun();
    }
    // Another copy of the app may have changed the file since this one read it: what it wrote
    // stays, and only this key changes.
    const auto fileLock = FileLock::acquire(path_ + ".lock", FileLock::Waiting::untilFree);
    if (!fileLock) {
        diagnostics::log("Couldn't save preferences to " + path_ + ": the lock file " + path_ +
                         ".lock could not be opened");
        return keepForThisRun();
    }
    auto current = readFile();
    if (!current)
        return keepForThisRun();
    change(*current);
    values_ = std::move(*current);
    if (auto written = fs_->writeTextAtomically(path_, jsonText(*values_, 2) + "\n", 0600);
        !written)
        diagnostics::log("Couldn't save preferences to " + path_ + ": " + written.error().message);
}

}  // namespace kelvano
