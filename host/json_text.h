#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvano {

// The JSON text of a value. A string that is not valid UTF-8 (a file name, a line some program
// printed, text typed into `--drive`) has each bad byte written as U+FFFD: dumping never throws.
template <class JSON>
std::string jsonText(const JSON& json, int indent = -1) {
    return json.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace kelvano
