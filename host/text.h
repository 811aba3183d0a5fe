#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvano::text {

bool isValidUtf8(std::string_view bytes);

// Decodes UTF-8, each maximal invalid subsequence becoming one U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// Splits at every line break: LF, VT, FF, CR, CRLF, NEL (U+0085), LINE SEPARATOR (U+2028) and
// PARAGRAPH SEPARATOR (U+2029). Empty pieces are dropped.
std::vector<std::string> splitLines(std::string_view text);

// Trims white space and line breaks (Unicode's White_Space set) from both ends.
std::string_view trimWhitespace(std::string_view text);
// Trims spaces and tabs only.
std::string_view trimSpacesAndTabs(std::string_view text);

// Characters here are Unicode scalar values (code points); a cut never splits one.
size_t characterCount(std::string_view text);
std::string_view firstCharacters(std::string_view text, size_t count);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);

std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// A path as the user reads it: the home folder at its start written as "~".
std::string homeShown(const std::string& path, const std::string& home);

// The value of a run of decimal digits (no sign, no spaces); nothing for anything else or an
// overflow.
std::optional<int> wholeNumber(std::string_view digits);
// Bytes as lower-case hexadecimal, two digits each (a digest as people compare them).
std::string lowerHex(std::string_view bytes);
// Every occurrence of `needle` (not empty) replaced, left to right.
std::string replacingAll(std::string text, const std::string& needle,
                         const std::string& replacement);

// `value` as one piece of a URL: every byte but the unreserved ones (letters, digits, "-._~")
// written as %XX, so a key can never add a path, a query or a host to the address.
std::string percentEncoded(std::string_view value);

// Whether the JSON text nests arrays and objects at most `maxDepth` deep (strings are skipped
// whole). Read before parsing what came from outside, so hostile nesting cannot exhaust the
// stack of the code that walks the parsed value.
bool jsonNestingWithin(std::string_view json, size_t maxDepth);
inline constexpr size_t kMaxJSONNesting = 64;

// A new random UUID in its standard upper-case text form.
std::string randomUUID();

// `value` as one shell word: unchanged when it holds only characters the shell takes literally
// (letters, digits and `/._-+:@%,=`, not starting with `=`), single-quoted otherwise.
std::string shellWord(std::string_view value);

// The text between single quotes as the shell reads it: `it's` becomes `'it'\''s'`.
std::string shellQuoted(std::string_view value);

// Turns a byte stream into lines as they complete, with the breaks of `splitLines` and invalid
// UTF-8 replaced. A break split across two chunks is still one break.
class LineSplitter {
public:
    // Appends every line that `bytes` completes to `lines`.
    void feed(std::string_view bytes, std::vector<std::string>& lines);
    // Appends the last line if it had no break.
    void finish(std::vector<std::string>& lines);

private:
    // Emits the lines of `data` whose breaks lie at or after `from`; returns where the
    // unfinished last line starts.
    size_t scan(std::string_view data, size_t from, std::vector<std::string>& lines);
    void emit(std::string_view bytes, std::vector<std::string>& lines);
    std::string pending_;
};

}  // namespace kelvano::text
