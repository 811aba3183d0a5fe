#include "mac/property_list.h"

#include <plist/plist.h>

#include <cstdint>

namespace kelvano {
namespace {

// Frees a libplist node when it goes out of scope.
struct PlistNode {
    plist_t node = nullptr;
    ~PlistNode() {
        if (node)
            plist_free(node);
    }
};

}  // namespace

std::optional<std::string> propertyListText(std::string_view bytes,
                                            std::initializer_list<const char*> keyPath) {
    if (bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    PlistNode root;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root.node);
    plist_t node = root.node;
    for (const char* key : keyPath) {
        if (!node || plist_get_node_type(node) != PLIST_DICT)
            return std::nullopt;
        node = plist_dict_get_item(node, key);
    }
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // With its length: a string of a binary plist may hold a NUL, which libplist's copying
    // getter stops at an assertion for.
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (!value)
        return std::nullopt;
    return std::string(value, length);
}

}  // namespace kelvano
