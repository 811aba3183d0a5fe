#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvano::fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property every input must keep; breaking it is a finding, like a crash.
inline void expect(bool holds, const char* property, std::string_view detail = {}) {
    if (holds)
        return;
    std::fprintf(stderr, "Property broken: %s\n%.*s\n", property, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// Splits the input at the first occurrence of `separator`: the fuzzer learns it from the seeds.
inline std::pair<std::string_view, std::string_view> splitAt(std::string_view input,
                                                             std::string_view separator) {
    const auto at = input.find(separator);
    if (at == std::string_view::npos)
        return {input, {}};
    return {input.substr(0, at), input.substr(at + separator.size())};
}

// A fresh folder under the temporary folder (TMPDIR), removed when the fuzzer exits.
inline std::string scratchFolder(const char* name) {
    static std::string made;
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return made;
}

}  // namespace kelvano::fuzz
