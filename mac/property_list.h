#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kelvano {

// The text at `keyPath` in a property list (XML or binary): each key names an entry of the
// dictionary the previous one led to. Nothing when the bytes are not a property list, a key is
// missing, or the value is not text.
std::optional<std::string> propertyListText(std::string_view bytes,
                                            std::initializer_list<const char*> keyPath);

}  // namespace kelvano
