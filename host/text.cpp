#include "host/text.h"

#include <uuid/uuid.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kelvano::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `bytes[i]`, or 0 when it is invalid. `maximalInvalid`
// receives how many bytes form the maximal invalid subpart in that case (at least 1).
size_t sequenceLength(std::string_view bytes, size_t i, size_t& maximalInvalid) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    const uint8_t lead = byte(i);
    maximalInvalid = 1;
    if (lead < 0x80)
        return 1;
    size_t length;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return 0;
        const uint8_t next = byte(i + k);
        const uint8_t min = k == 1 ? low : 0x80;
        const uint8_t max = k == 1 ? high : 0xBF;
        if (next < min || next > max)
            return 0;
        maximalInvalid = k + 1;
    }
    return length;
}

bool isAscii(std::string_view bytes, size_t from, size_t count) {
    uint64_t accumulated = 0;
    size_t i = from;
    for (; i + 8 <= from + count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        accumulated |= word;
    }
    for (; i < from + count; ++i)
        accumulated |= static_cast<uint8_t>(bytes[i]);
    return (accumulated & 0x8080808080808080ULL) == 0;
}

// Decodes the code point at `i` when it is valid; returns its length, 0 if invalid.
size_t codePointAt(std::string_view bytes, size_t i, char32_t& codePoint) {
    size_t invalid;
    const size_t length = sequenceLength(bytes, i, invalid);
    if (length == 0)
        return 0;
    const auto b = [&](size_t k) {
        return static_cast<char32_t>(static_cast<uint8_t>(bytes[i + k]));
    };
    switch (length) {
        case 1:
            codePoint = b(0);
            break;
        case 2:
            codePoint = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
            break;
        case 3:
            codePoint = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            break;
        default:
            codePoint = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                        (b(3) & 0x3F);
    }
    return length;
}

bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length of the line break starting at `i`, or 0.
size_t breakLength(std::string_view bytes, size_t i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    if (c == 0xC2 && i + 1 < bytes.size() && static_cast<uint8_t>(bytes[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < bytes.size() && static_cast<uint8_t>(bytes[i + 1]) == 0x80) {
        const auto third = static_cast<uint8_t>(bytes[i + 2]);
        if (third == 0xA8 || third == 0xA9)
            return 3;
    }
    return 0;
}

// Bytes that can begin a line break.
constexpr auto kMayBreak = [] {
    std::array<bool, 256> table{};
    for (int c = 0x0A; c <= 0x0D; ++c)
        table[c] = true;
    table[0xC2] = true;
    table[0xE2] = true;
    return table;
}();

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes.size() - i >= 16 && isAscii(bytes, i, 16)) {
            i += 16;
            continue;
        }
        size_t invalid;
        const size_t length = sequenceLength(bytes, i, invalid);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string decoded;
    decoded.reserve(bytes.size() + 8);
    size_t i = 0;
    while (i < bytes.size()) {
        size_t invalid;
        const size_t length = sequenceLength(bytes, i, invalid);
        if (length == 0) {
            decoded += kReplacement;
            i += invalid;
        } else {
            decoded.append(bytes.substr(i, length));
            i += length;
        }
    }
    return decoded;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = breakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start)
            lines.emplace_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string_view trimWhitespace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        char32_t c;
        const size_t length = codePointAt(text, start, c);
        if (length == 0 || !isWhitespace(c))
            break;
        start += length;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the lead byte of the last code point.
        size_t lead = end - 1;
        while (lead > start && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80)
            --lead;
        char32_t c;
        const size_t length = codePointAt(text, lead, c);
        if (length == 0 || lead + length != end || !isWhitespace(c))
            break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (char c : text) {
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string_view firstCharacters(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

std::string shellWord(std::string_view value) {
    // zsh reads a leading "=" as a program look-up.
    const bool plain = !value.empty() && value.front() != '=' &&
                       value.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                           "0123456789/._-+:@%,=") == std::string_view::npos;
    return plain ? std::string(value) : shellQuoted(value);
}

std::string shellQuoted(std::string_view value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

void LineSplitter::feed(std::string_view bytes, std::vector<std::string>& lines) {
    if (pending_.empty()) {
        const size_t rest = scan(bytes, 0, lines);
        pending_.assign(bytes.substr(rest));
        return;
    }
    // A multi-byte break may straddle two chunks, so the last two pending bytes are scanned again.
    const size_t from = pending_.size() >= 2 ? pending_.size() - 2 : 0;
    pending_.append(bytes);
    const size_t rest = scan(pending_, from, lines);
    pending_.erase(0, rest);
}

// Whether any of the eight bytes of `word` is below 0x0E or has its high bit set: only such
// bytes can begin a line break (LF, VT, FF, CR, and the lead bytes of NEL, LS and PS).
inline bool mayHoldBreak(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    const uint64_t below = (word - ones * 0x0E) & ~word & highs;
    return (below | (word & highs)) != 0;
}

size_t LineSplitter::scan(std::string_view data, size_t from, std::vector<std::string>& lines) {
    size_t start = 0;
    for (size_t i = from; i < data.size();) {
        // Long runs of plain text are skipped eight bytes at a time.
        while (i + 8 <= data.size()) {
            uint64_t word;
            std::memcpy(&word, data.data() + i, 8);
            if (mayHoldBreak(word))
                break;
            i += 8;
        }
        if (i >= data.size())
            break;
        if (!kMayBreak[static_cast<uint8_t>(data[i])]) {
            ++i;
            continue;
        }
        const size_t length = breakLength(data, i);
        if (length == 0) {
            ++i;
            continue;
        }
        emit(data.substr(start, i - start), lines);
        i += length;
        start = i;
    }
    return start;
}

void LineSplitter::finish(std::vector<std::string>& lines) {
    emit(pending_, lines);
    pending_.clear();
}

void LineSplitter::emit(std::string_view bytes, std::vector<std::string>& lines) {
    if (bytes.empty())
        return;
    lines.push_back(decodeUtf8Lossy(bytes));
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            joined += separator;
        joined += pieces[i];
    }
    return joined;
}

std::optional<int> wholeNumber(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reads a leading minus sign; a run of digits has none.
    if (digits.empty() || digits.front() == '-' || error != std::errc() ||
        end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string percentEncoded(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((std::isalnum(byte) && byte < 0x80) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        }
    }
    return encoded;
}

bool jsonNestingWithin(std::string_view json, size_t maxDepth) {
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string randomUUID() {
    uuid_t value;
    uuid_generate_random(value);
    char text[37];
    uuid_unparse_upper(value, text);
    return text;
}

std::string replacingAll(std::string text, const std::string& needle,
                         const std::string& replacement) {
    if (needle.empty())
        return text;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + replacement.size()))
        text.replace(at, needle.size(), replacement);
    return text;
}

std::string lowerHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0x0f];
    }
    return hex;
}

std::string homeShown(const std::string& path, const std::string& home) {
    if (home.empty() || home == "/")
        return path;
    if (path == home)
        return "~";
    if (startsWith(path, home + "/"))
        return "~" + path.substr(home.size());
    return path;
}

}  // namespace kelvano::text
