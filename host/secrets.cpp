#include "host/secrets.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "host/text.h"

namespace kelvano {
namespace {

constexpr std::string_view kMask = "••••";

// Replaces each match of `pattern` whose group `group` `keep` does not spare with the mask, keeping
// the text around that group.
void maskGroup(std::string& text, const RE2& pattern, int group,
               const std::function<bool(std::string_view)>& mask = {}) {
    std::vector<re2::StringPiece> groups(static_cast<size_t>(pattern.NumberOfCapturingGroups()) +
                                         1);
    std::string result;
    size_t copied = 0, at = 0;
    const std::string_view whole(text);
    while (at <= whole.size() && pattern.Match(whole, at, whole.size(), RE2::UNANCHORED,
                                               groups.data(), static_cast<int>(groups.size()))) {
        const std::string_view match(groups[0].data(), groups[0].size());
        const std::string_view secret(groups[static_cast<size_t>(group)].data(),
                                      groups[static_cast<size_t>(group)].size());
        const size_t matchStart = static_cast<size_t>(match.data() - whole.data());
        const size_t matchEnd = matchStart + match.size();
        if (secret.data() && !secret.empty() && (!mask || mask(secret))) {
            const size_t start = static_cast<size_t>(secret.data() - whole.data());
            result.append(whole.substr(copied, start - copied));
            result.append(kMask);
            copied = start + secret.size();
        }
        at = matchEnd > at ? matchEnd : at + 1;
    }
    if (copied == 0)
        return;
    result.append(whole.substr(copied));
    text = std::move(result);
}

// Whether a run of letters and digits looks random: both letters and digits, and many different
// characters for its length.
bool randomLooking(std::string_view token) {
    const bool digit =
        std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool letter = std::any_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (!digit || !letter)
        return false;
    std::array<int, 256> counts{};
    for (const char c : token)
        ++counts[static_cast<unsigned char>(c)];
    double entropy = 0;
    for (const int count : counts) {
        if (count == 0)
            continue;
        const double p = static_cast<double>(count) / static_cast<double>(token.size());
        entropy -= p * std::log2(p);
    }
    return entropy >= 3.2;
}

std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> found;
    while (true) {
        const size_t at = text.find(separator);
        found.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return found;
        text.remove_prefix(at + 1);
    }
}

bool hasDigit(std::string_view value) {
    return value.find_first_of("0123456789") != std::string_view::npos;
}

void addSecret(std::vector<std::string>& found, std::string_view value) {
    // Too short to be a key, and too likely to be an ordinary word found elsewhere.
    if (value.size() < 8)
        return;
    found.emplace_back(value);
}

// A pattern read byte by byte, so that a byte that is not UTF-8 never stops it matching.
std::unique_ptr<RE2> bytePattern(const std::string& pattern) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return std::make_unique<RE2>(pattern, options);
}

// A hash as tools print them (Git's 40 hexadecimal digits, SHA-256's 64): what someone helping
// needs to see, never a key.
bool randomLookingButNotAHash(std::string_view token) {
    const bool hex = token.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    if (hex && (token.size() == 40 || token.size() == 64))
        return false;
    return randomLooking(token);
}

// An all-capital name (`FIRECRAWL_API_KEY`): a value that names a variable, not a secret.
bool variableName(std::string_view value) {
    return !value.empty() && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                                 std::string_view::npos;
}

}  // namespace

std::string maskedForSharing(std::string text, const SecretsToMask& secrets) {
    // What the app knows is secret, longest first so a key is never half-masked by a shorter one.
    std::vector<std::string> known;
    for (const auto& secret : secrets.known)
        if (secret.size() >= 8)
            known.push_back(secret);
    std::sort(known.begin(), known.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    known.erase(std::unique(known.begin(), known.end()), known.end());
    for (const auto& secret : known)
        text = text::replacingAll(text, secret, std::string(kMask));

    if (secrets.home.size() > 1) {
        // The home folder itself, not a longer name that starts the same ("/Users/al" in
        // "/Users/alex").
        const auto home =
            bytePattern("(?i)" + RE2::QuoteMeta(secrets.home) + "($|[^A-Za-z0-9._\\-])");
        RE2::GlobalReplace(&text, *home, "~\\1");
    }

    // Keys and tokens as providers issue them, each starting a word.
    static const auto shapes = bytePattern(
        R"re(\b((?:sk-[A-Za-z0-9_\-]{8,}|gh[pousr]_[A-Za-z0-9]{16,}|github_pat_[A-Za-z0-9_]{16,})re"
        R"re(|xox[abpr]-[A-Za-z0-9\-]{8,}|AIza[0-9A-Za-z_\-]{20,}|A[KS]IA[0-9A-Z]{16})re"
        R"re(|glpat-[A-Za-z0-9_\-]{16,}|hf_[A-Za-z0-9]{16,}|npm_[A-Za-z0-9]{16,})re"
        R"re(|fc-[A-Za-z0-9]{16,}|BSA[A-Za-z0-9_\-]{16,})re"
        R"re(|eyJ[A-Za-z0-9_\-]{6,}\.[A-Za-z0-9_\-]{6,}\.[A-Za-z0-9_\-]{6,})))re");
    maskGroup(text, *shapes, 1);
    // A password in an address (https://user:PASSWORD@host/), or given to curl (-u user:PASSWORD).
    static const auto userinfo =
        bytePattern(R"re((?i)\b[a-z][a-z0-9+.\-]*://[^/\s:@]+:([^@\s/]+)@)re");
    maskGroup(text, *userinfo, 1);
    static const auto curlUser = bytePattern(R"re((?:^|\s)(?:-u|--user)\s*[^:\s]+:(\S+))re");
    maskGroup(text, *curlUser, 1);
    // Cookies, as `curl -v` shows them.
    static const auto cookies = bytePattern(R"re((?im)\b(?:set-)?cookie\s*:\s*([^\r\n]+))re");
    maskGroup(text, *cookies, 1);
    // The credentials of an HTTP request.
    static const auto authorization = bytePattern(
        R"re((?i)\b(?:proxy-)?authorization\s*[:=]\s*(?:(?:bearer|basic|token|bot)\s+)?([^\s"',;]+))re");
    maskGroup(text, *authorization, 1);
    static const auto bearer = bytePattern(R"re((?i)\bbearer\s+([A-Za-z0-9._~+/=\-]{6,}))re");
    maskGroup(text, *bearer, 1);
    // A secret in an address's query.
    static const auto query = bytePattern(
        R"re((?i)[?&;][a-z0-9_.\-]*(?:key|token|secret|password|passwd|auth|sig|signature|credential|code)[a-z0-9_.\-]*=([^&\s"'#<>]+))re");
    maskGroup(text, *query, 1);
    // A value given to a key that names a secret, in JSON or TOML ("apiKey": "…", token = "…").
    // JSON's quoted names first, so that a name is never taken for another's value.
    static const auto json = bytePattern(
        R"re((?i)"[a-z0-9_.\-]*(?:api[_\-]?key|apikey|access[_\-]?key|token|secret|password|passwd|passphrase|authorization|credential)[a-z0-9_.\-]*"\s*[:=]\s*"((?:[^"\\]|\\.)*)")re");
    maskGroup(text, *json, 1);
    static const auto quoted = bytePattern(
        R"re((?i)\b[a-z0-9_.\-]*(?:api[_\-]?key|apikey|access[_\-]?key|token|secret|password|passwd|passphrase|authorization|credential)[a-z0-9_.\-]*\s*[:=]\s*"([^"]*)")re");
    maskGroup(text, *quoted, 1);
    // The same as `NAME=value` or `Name: value`: the rest of the line.
    static const auto assigned = bytePattern(
        R"re((?im)\b[a-z0-9_.\-]*(?:api[_\-]?key|apikey|access[_\-]?key|token|secret|password|passwd|passphrase|_auth)\s*[=:][ \t]*([^\s"][^\r\n]*))re");
    maskGroup(text, *assigned, 1);
    // "api key X was rejected": a value that follows the name with a space, when it has a digit.
    static const auto named = bytePattern(
        R"re((?i)\b(?:api[ _\-]?key|token|secret|password)\s+([A-Za-z0-9_.\-+/=]{8,}))re");
    maskGroup(text, *named, 1, hasDigit);
    // Long random-looking tokens, whoever issued them.
    static const auto tokens = bytePattern(R"re(([A-Za-z0-9_\-+=]{20,}))re");
    maskGroup(text, *tokens, 1, randomLookingButNotAHash);
    // GitHub's one-time device codes: XXXX-XXXX.
    static const auto codes = bytePattern(R"re(\b[A-Z0-9]{4}-[A-Z0-9]{4}\b)re");
    RE2::GlobalReplace(&text, *codes, "••••-••••");

    // The login name as a folder in a path, or as a word of its own; never inside another word
    // ("--root", "rooted").
    if (secrets.userName.size() >= 2) {
        const RE2 name("(?m)(^|[\\s\"'(\\[<=@:,/])" + RE2::QuoteMeta(secrets.userName) +
                       "($|[\\s\"')\\]>,;:/@!?]|\\.(?:\\s|$))");
        // Twice: a match takes the character after the name, which may start the next one.
        for (int pass = 0; pass < 2; ++pass)
            RE2::GlobalReplace(&text, name, "\\1(user)\\2");
    }
    return text;
}

std::vector<std::string> secretsIn(std::string_view text) {
    std::vector<std::string> found;
    // NAME=value, as ~/.env and the shell's files have them.
    static const auto assignment = bytePattern(
        R"re((?m)^[ \t]*(?:export[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*["']?([^"'\s#]+))re");
    // The query values and the key-like path parts of addresses.
    static const auto address = bytePattern(R"re((https?://[^\s"'<>]+))re");
    // The values of keys that name a secret.
    static const auto named = bytePattern(
        R"re((?i)["']?[a-z0-9_.\-]*(?:key|token|secret|password|passwd|authorization|credential)[a-z0-9_.\-]*["']?\s*[:=]\s*"([^"]+)")re");
    re2::StringPiece input(text.data(), text.size()), value;
    re2::StringPiece name;
    while (RE2::FindAndConsume(&input, *assignment, &name, &value)) {
        // A value whose name says it is secret, or that looks random; a path, another variable
        // or a setting (NODE_ENV=development) is not.
        const std::string_view secret(value.data(), value.size());
        static const auto secretName =
            bytePattern(R"re((?i)key|token|secret|passw|auth|credential)re");
        if (secret.starts_with("/") || secret.starts_with("~") || secret.starts_with("$") ||
            variableName(secret))
            continue;
        if (RE2::PartialMatch(name, *secretName) || (secret.size() >= 16 && randomLooking(secret)))
            addSecret(found, secret);
    }
    input = re2::StringPiece(text.data(), text.size());
    while (RE2::FindAndConsume(&input, *named, &value)) {
        std::string_view secret(value.data(), value.size());
        if (secret.starts_with("Bearer ") || secret.starts_with("bearer "))
            secret.remove_prefix(7);
        if (!variableName(secret))
            addSecret(found, secret);
    }
    input = re2::StringPiece(text.data(), text.size());
    re2::StringPiece piece;
    while (RE2::FindAndConsume(&input, *address, &piece)) {
        const std::string_view url(piece.data(), piece.size());
        const size_t pathStart = url.find('/', url.find("//") + 2);
        if (pathStart == std::string_view::npos)
            continue;
        std::string_view rest = url.substr(pathStart + 1);
        const size_t queryStart = rest.find('?');
        const std::string_view path = rest.substr(0, queryStart);
        for (const auto part : pieces(path, '/'))
            if (part.size() >= 16 && randomLooking(part))
                addSecret(found, part);
        if (queryStart == std::string_view::npos)
            continue;
        for (const auto pair : pieces(rest.substr(queryStart + 1), '&')) {
            const size_t equals = pair.find('=');
            if (equals != std::string_view::npos)
                addSecret(found, pair.substr(equals + 1));
        }
    }
    return found;
}

std::vector<std::string> knownSecrets(const FileSystemOperating& fs) {
    std::vector<std::string> known;
    const std::string home = fs.homeDirectory();
    for (const char* file : {"/.env", "/.codex/config.toml", "/.claude.json"}) {
        const auto text = fs.readText(home + file);
        if (!text)
            continue;
        auto found = secretsIn(*text);
        known.insert(known.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
    }
    return known;
}

}  // namespace kelvano
