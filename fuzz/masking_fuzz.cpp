// The report's masking: whatever text surrounds it, no key of a shape providers issue survives,
// and a secret the app knows of never does either.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/secrets.h"

using namespace kelvano;

namespace {

// Real key shapes, each with the part that must not be seen again.
struct Canary {
    const char* key;
    const char* secret;
};
constexpr Canary kCanaries[] = {
    {"sk-ant-api03-Q7xk2LmP9vR4tY8w", "Q7xk2LmP9vR4tY8w"},
    {"sk-proj-Zx81Qw7Lp2Rt5Yu9Io3Pa6", "Zx81Qw7Lp2Rt5Yu9Io3Pa6"},
    {"ghp_Q7xk2LmP9vR4tY8wZ1nB5cD3fG6hJ0sK", "Q7xk2LmP9vR4tY8wZ1nB5cD3"},
    {"github_pat_11ABCDEFG0_Q7xk2LmP9vR4tY8wZ1nB5cD3", "Q7xk2LmP9vR4tY8wZ1nB5cD3"},
    {"xoxb-1234567890-Q7xk2LmP9vR4", "Q7xk2LmP9vR4"},
    {"AIzaSyQ7xk2LmP9vR4tY8wZ1nB5cD3fG6hJ0s", "Q7xk2LmP9vR4tY8wZ1nB5cD3"},
    {"AKIAQ7XK2LMP9VR4TY8W", "Q7XK2LMP9VR4TY8W"},
    {"glpat-Q7xk2LmP9vR4tY8wZ1nB", "Q7xk2LmP9vR4tY8wZ1nB"},
    {"hf_Q7xk2LmP9vR4tY8wZ1nB5cD3fG6hJ0sK", "Q7xk2LmP9vR4tY8wZ1nB5cD3"},
    {"npm_Q7xk2LmP9vR4tY8wZ1nB5cD3fG6hJ0sKq1", "Q7xk2LmP9vR4tY8wZ1nB5cD3"},
    {"fc-0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
    {"BSAQ7xk2LmP9vR4tY8wZ1nB5cD3", "Q7xk2LmP9vR4tY8wZ1nB5cD3"},
    {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.Q7xk2LmP9vR4tY8wZ1nB5cD3",
     "eyJzdWIiOiIxMjM0NTY3ODkwIn0"},
    {"Bearer Q7xk2LmP9vR4tY8w", "Q7xk2LmP9vR4tY8w"},
    {"https://api.example.com/v1?key=Q7xk2LmP9vR4&page=2", "Q7xk2LmP9vR4"},
    {"\"apiKey\": \"Q7xk2LmP9vR4tY8w\"", "Q7xk2LmP9vR4tY8w"},
    {"API_KEY=Q7xk2LmP9vR4tY8w", "Q7xk2LmP9vR4tY8w"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const Canary& canary = kCanaries[data[0] % std::size(kCanaries)];
    const auto [before, after] = fuzz::splitAt(fuzz::text(data + 1, size - 1), "\x01");
    // The key stands apart from what surrounds it, as a key in a line of output does.
    const std::string text = std::string(before) + " " + canary.key + "\n" + std::string(after);
    const std::string masked =
        maskedForSharing(text, {.home = "/Users/alice", .userName = "alice"});
    // The surrounding text may hold the same characters as a part of something else; the key's
    // own copy must be gone.
    const auto count = [&](std::string_view in) {
        size_t found = 0;
        for (size_t at = in.find(canary.secret); at != std::string_view::npos;
             at = in.find(canary.secret, at + 1))
            ++found;
        return found;
    };
    fuzz::expect(count(masked) <= count(before) + count(after), "no key shape survives", masked);

    // A secret the app knows of, whatever its shape, is gone wherever it appears.
    const std::string known = "plainwords-known-secret";
    const std::string withKnown = std::string(before) + known + std::string(after);
    const std::string maskedKnown = maskedForSharing(withKnown, {.known = {known}});
    fuzz::expect(maskedKnown.find(known) == std::string::npos, "a known secret never survives",
                 maskedKnown);
    return 0;
}
