/*
 * Converts JSONValue to and from nlohmann JSON. Encoding writes arrays and objects element by
 * element into an ordered_json and every scalar as its bare JSON value. Decoding walks a parsed
 * value recursively and gives up at the first element it has no kind for.
 */
#include "telemetry/json_value.h"

namespace kelvano {

// Object members come out in std::map key order, so the encoded keys are sorted whatever order
// they were added in.
nlohmann::ordered_json JSONValue::toJSON() const {
    return std::visit(
        [](const auto& payload) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Array>) {
                auto array = nlohmann::ordered_json::array();
                for (const auto& item : payload)
                    array.push_back(item.toJSON());
                return array;
            } else if constexpr (std::is_same_v<T, Object>) {
                auto object = nlohmann::ordered_json::object();
                for (const auto& [key, item] : payload)
                    object[key] = item.toJSON();
                return object;
            } else {
                return nlohmann::ordered_json(payload);
            }
        },
        value_);
}

Result<JSONValue> JSONValue::fromJSON(const nlohmann::json& json) {
    if (json.is_null())
        return JSONValue(nullptr);
    if (json.is_boolean())
        return JSONValue(json.get<bool>());
    // An unsigned integer above INT64_MAX would wrap in get<int64_t>, so it falls through to the
    // floating-point branch; 18446744073709551615, say, is decoded as a double.
    if (json.is_number_integer() &&
        (json.is_number_unsigned() ? json.get<uint64_t>() <= INT64_MAX : true))
        return JSONValue(json.get<int64_t>());
    if (json.is_number())
        return JSONValue(json.get<double>());
    if (json.is_string())
        return JSONValue(json.get<std::string>());
    if (json.is_array()) {
        Array items;
        for (const auto& element : json) {
            auto item = fromJSON(element);
            if (!item)
                return item.error();
            items.push_back(std::move(item).value());
        }
        return JSONValue(std::move(items));
    }
    if (json.is_object()) {
        Object members;
        for (const auto& [key, element] : json.items()) {
            auto item = fromJSON(element);
            if (!item)
                return item.error();
            members.emplace(key, std::move(item).value());
        }
        return JSONValue(std::move(members));
    }
    // Reached only by kinds none of the tests above take, such as nlohmann's binary or discarded
    // values.
    return Error{.message = "Unknown JSONValue"};
}

}  // namespace kelvano
