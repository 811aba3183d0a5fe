// A line `gh auth login --web` printed, read for GitHub's one-time code (XXXX-XXXX: capital letters
// and digits) and the device sign-in address of the configured host. A code is a word of its own,
// the first one on the line, and one the shared report hides; the address is exactly the host's.
// An input "HOST\n\f\nLINE" sets the host; otherwise it is github.com.
#include <cctype>

#include "host/secrets.h"
#include "fuzz/fuzz_support.h"
#include "host/text.h"
#include "setup/claude_remediation_runner.h"

using namespace kelvano;

namespace {

bool isWordCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isCodeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the nine characters at `at` are XXXX-XXXX.
bool codeShapedAt(std::string_view line, size_t at) {
    if (at + 9 > line.size() || line[at + 4] != '-')
        return false;
    for (size_t i = 0; i < 9; ++i)
        if (i != 4 && !isCodeCharacter(line[at + i]))
            return false;
    return true;
}

// The first XXXX-XXXX on the line with no letter, digit or underscore right before or after it.
std::optional<std::string> firstCode(std::string_view line) {
    for (size_t at = 0; at + 9 <= line.size(); ++at) {
        if (codeShapedAt(line, at) && (at == 0 || !isWordCharacter(line[at - 1])) &&
            (at + 9 == line.size() || !isWordCharacter(line[at + 9])))
            return std::string(line.substr(at, 9));
    }
    return std::nullopt;
}

size_t occurrences(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::text(data, size);
    auto [host, line] = fuzz::splitAt(input, "\n\f\n");
    if (host.size() == input.size()) {
        line = input;
        host = "github.com";
    }
    // The host is the app's own setting, never empty, and text.
    if (host.empty() || host.size() > 100 || !text::isValidUtf8(host))
        return 0;
    const std::string printed(line);

    const auto code = ClaudeRemediationRunner::findDeviceCode(printed);
    fuzz::expect(code == firstCode(line),
                 "the code is the first XXXX-XXXX that is a word of its own",
                 printed + "\nread: " + code.value_or("nothing"));
    if (code) {
        fuzz::expect(codeShapedAt(*code, 0) && code->size() == 9, "a code is XXXX-XXXX", *code);
        fuzz::expect(printed.find(*code) != std::string::npos, "a code is taken from the line",
                     printed);
        // The transcript of a failed step goes into the report a user shares.
        if (occurrences(printed, *code) == 1)
            fuzz::expect(maskedForSharing(printed, {}).find(*code) == std::string::npos,
                         "a code the sign-in shows is hidden in a shared report", printed);
    }

    ClaudeRemediationRunner runner;
    runner.addresses.githubHost = std::string(host);
    const std::string address = "https://" + std::string(host) + "/login/device";
    const auto found = runner.findDeviceAddress(printed);
    fuzz::expect(found == (printed.find(address) != std::string::npos ? std::optional(address)
                                                                      : std::nullopt),
                 "the address is found exactly when the line holds the host's",
                 std::string(host) + "\n" + printed + "\nfound: " + found.value_or("nothing"));
    return 0;
}
