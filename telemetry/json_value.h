#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/result.h"

namespace kelvano {

// A value of an event's data: encoded as the bare JSON value of its payload.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    enum class Kind { string, integer, number, boolean, array, object, null };

    JSONValue() : value_(nullptr) {}
    JSONValue(std::nullptr_t) : value_(nullptr) {}
    JSONValue(std::string text) : value_(std::move(text)) {}
    JSONValue(const char* text) : value_(std::string(text)) {}
    JSONValue(int64_t number) : value_(number) {}
    JSONValue(int number) : value_(static_cast<int64_t>(number)) {}
    JSONValue(double number) : value_(number) {}
    JSONValue(bool flag) : value_(flag) {}
    JSONValue(Array items) : value_(std::move(items)) {}
    JSONValue(Object members) : value_(std::move(members)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }
    bool operator==(const JSONValue& other) const { return value_ == other.value_; }

    nlohmann::ordered_json toJSON() const;
    // Tries null, boolean, integer, floating-point number, string, array, object in turn.
    static Result<JSONValue> fromJSON(const nlohmann::json& json);

private:
    std::variant<std::string, int64_t, double, bool, Array, Object, std::nullptr_t> value_;
};

// A text, or null when absent.
inline JSONValue textOrNull(const std::optional<std::string>& text) {
    return text ? JSONValue(*text) : JSONValue(nullptr);
}

}  // namespace kelvano
