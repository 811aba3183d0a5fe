// What a client sends the loopback server, read as it arrives. A request that is read is exactly
// what its request line, headers and Content-Length say; a request cut short anywhere is
// incomplete, never a different request; something refused stays refused however it goes on.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "simulated/loopback_http_server.h"

using namespace kelvano;

namespace {

using State = ReceivedRequest::State;

// Two reads match only when state, bytes consumed and the request read all agree.
bool sameRequest(const ReceivedRequest& a, const ReceivedRequest& b) {
    return a.state == b.state && a.length == b.length && a.request == b.request;
}

// Every cut of a small request, and around the head's end and the last bytes of a larger one.
void expectCutsIncomplete(std::string_view bytes, size_t length) {
    // Cuts at or past the request's length hold the whole request and are skipped. Any shorter
    // prefix must read as incomplete, and a length it reports, if any, must be the whole
    // request's.
    const auto check = [&](size_t cut) {
        if (cut >= length)
            return;
        const auto parsed = parseLoopbackRequest(bytes.substr(0, cut));
        fuzz::expect(
            parsed.state == State::incomplete && (parsed.length == 0 || parsed.length == length),
            "a request cut short is incomplete, and needs what the whole one took",
            bytes.substr(0, cut));
    };
    // Up to 1024 bytes every cut is tried; beyond that the step is length/256, so about 256 cuts,
    // e.g. 4096 bytes gives a step of 16.
    const size_t step = length <= 1024 ? 1 : length / 256;
    for (size_t cut = 0; cut < length; cut += step)
        check(cut);
    // Cuts from two bytes before the blank line that ends the head to two bytes past it cover a
    // terminator that has only partly arrived.
    if (const size_t headEnd = bytes.find("\r\n\r\n"); headEnd != std::string_view::npos)
        for (size_t cut = headEnd > 2 ? headEnd - 2 : 0; cut < headEnd + 6; ++cut)
            check(cut);
    // The last 32 cuts cover a body that is one byte short, two bytes short, and so on.
    for (size_t cut = length > 32 ? length - 32 : 0; cut < length; ++cut)
        check(cut);
}

// Copies the text without any of the listed characters, so built names and targets hold no space
// or line break.
std::string without(std::string_view text, std::string_view characters) {
    std::string kept;
    for (const char c : text)
        if (characters.find(c) == std::string_view::npos)
            kept += c;
    return kept;
}

// Trims spaces and tabs at both ends, e.g. " a b\t" gives "a b"; an all-blank text gives an empty
// one.
std::string withoutSpaceAround(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The input as it came off the socket.
void checkReceived(std::string_view input) {
    const auto parsed = parseLoopbackRequest(input);
    switch (parsed.state) {
        case State::incomplete:
            // Either the head is not finished yet (length 0), or the head says more bytes are
            // needed than were received.
            fuzz::expect(parsed.length == 0 || parsed.length > input.size(),
                         "an incomplete request needs more than it has", input);
            return;
        case State::refused: {
            // Appending a head terminator and a zero Content-Length could complete almost any
            // request, yet a refused input must stay refused.
            const std::string more = std::string(input) + "\r\n\r\nContent-Length: 0\r\n\r\n";
            fuzz::expect(parseLoopbackRequest(more).state == State::refused,
                         "more bytes never make a refused request one", input);
            return;
        }
        case State::complete:
            break;
    }
    fuzz::expect(parsed.length <= input.size(), "a request is within what was received", input);
    // Reading only the first length bytes must give the same result, so bytes after the request,
    // such as a following request, never leak into it.
    fuzz::expect(sameRequest(parseLoopbackRequest(input.substr(0, parsed.length)), parsed),
                 "what follows a request does not change it", input);
    // The request line, read here on its own: METHOD SP TARGET SP VERSION.
    const std::string_view line = input.substr(0, input.find("\r\n"));
    // When there is no space, first + 1 wraps to zero, but the expect below fails on first being
    // npos.
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    fuzz::expect(first != std::string_view::npos && second != std::string_view::npos &&
                     parsed.request.method == line.substr(0, first) &&
                     parsed.request.target == line.substr(first + 1, second - first - 1),
                 "the method and target are those on the request line", input);
    // The body starts four bytes past the first blank line, e.g. a terminator at offset 36 gives
    // 40, and a length of 45 means a five-byte body.
    const size_t bodyStart = input.find("\r\n\r\n") + 4;
    fuzz::expect(parsed.request.body == input.substr(bodyStart, parsed.length - bodyStart),
                 "the body is what follows the head, as long as Content-Length says", input);
    // Every request that reads as complete is then also tried cut short.
    expectCutsIncomplete(input, parsed.length);
}

// A well-formed request made from the input: "METHOD\nTARGET\nName: value\n…\n\nBODY".
void checkBuilt(std::string_view input) {
    // Lines before the first blank line give the method, the target and the headers; everything
    // after it is the body. The whole input is also sent after the built request.
    const auto [head, body] = fuzz::splitAt(input, "\n\n");
    LoopbackHTTPServer::Request expected{.body = std::string(body)};
    std::string_view rest = head;
    const auto nextLine = [&] {
        const auto [line, after] = fuzz::splitAt(rest, "\n");
        rest = after;
        return line;
    };
    // Spaces and line breaks are removed so each fits its place on the request line; an empty one
    // becomes GET or "/".
    expected.method = without(nextLine(), " \r\n");
    expected.target = without(nextLine(), " \r\n");
    if (expected.method.empty())
        expected.method = "GET";
    if (expected.target.empty())
        expected.target = "/";
    // Each remaining line is split at its first colon; an empty name becomes "X", e.g. " Host :  a
    // b " gives ("Host", "a b").
    while (!rest.empty()) {
        const auto [name, value] = fuzz::splitAt(nextLine(), ":");
        std::string kept = without(name, " \t\r\n:");
        expected.headers.emplace_back(kept.empty() ? "X" : kept,
                                      withoutSpaceAround(without(value, "\r\n")));
    }
    // Any Content-Length among them becomes the body's own.
    std::erase_if(expected.headers, [](const auto& header) {
        // The name is lower-cased so Content-Length in any spelling is dropped, and the header
        // appended next is the only one, matching the body's size.
        std::string name = header.first;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name == "content-length";
    });
    expected.headers.emplace_back("Content-Length", std::to_string(expected.body.size()));

    std::string bytes = expected.method + " " + expected.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : expected.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "\r\n";
    // The limit applies to the head alone, so its size is measured before the body is added.
    const bool headFits = bytes.size() <= LoopbackHTTPServer::kMaxHeadBytes;
    bytes += expected.body;
    const size_t length = bytes.size();
    // The parser must stop at length and leave these trailing bytes alone.
    bytes += input;  // whatever the client sends after the request

    const auto parsed = parseLoopbackRequest(bytes);
    // A head over the limit must be refused whatever follows it.
    if (!headFits) {
        fuzz::expect(parsed.state == State::refused, "a head over the limit is refused", bytes);
        return;
    }
    fuzz::expect(parsed.state == State::complete && parsed.length == length,
                 "a well-formed request is read whole", bytes);
    // Equality covers the method, the target, the headers in order and the body.
    fuzz::expect(parsed.request == expected, "a request is read as it was sent", bytes);
    expectCutsIncomplete(bytes, length);
}

}  // namespace

// Each input is tried both as raw bytes off the socket and as the recipe for a well-formed
// request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::text(data, size);
    checkReceived(input);
    checkBuilt(input);
    return 0;
}
