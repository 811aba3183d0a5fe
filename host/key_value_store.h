#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/file_system.h"

namespace kelvano {

using PreferenceValue = std::variant<std::string, bool>;

// The per-user preference store. Keys are given in full; the product's prefix is the caller's.
class KeyValueStoring {
public:
    virtual ~KeyValueStoring() = default;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    // Writing nothing removes the key.
    virtual void set(const std::string& key, std::optional<PreferenceValue> value) = 0;
};

// Preferences kept as one JSON object in a file (on Linux in the per-user config folder, on a
// simulated Mac under its ~/Library/Preferences). Reads come from the file as it was first read.
// Two running copies of the app share the file, so a change never writes back what this copy
// read: under a lock on PATH.lock it reads the file again, changes only its key, and replaces the
// file atomically. A file that cannot be read or parsed is left alone (the change is kept for
// this run only), and the store starts empty.
class LiveKeyValueStore final : public KeyValueStoring {
public:
    LiveKeyValueStore(std::shared_ptr<FileSystemOperating> fs, std::string path)
        : fs_(std::move(fs)), path_(std::move(path)) {}

    std::optional<std::string> string(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    void set(const std::string& key, std::optional<PreferenceValue> value) override;

    const std::string& path() const { return path_; }

private:
    // The object the file holds (empty when there is no file); nothing when it cannot be read.
    std::optional<nlohmann::json> readFile() const;
    const nlohmann::json& loaded() const;  // with the mutex held

    std::shared_ptr<FileSystemOperating> fs_;
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::optional<nlohmann::json> values_;
};

}  // namespace kelvano
