#include "app/window/inline_markdown.h"

#include <functional>
#include <string_view>

namespace kelvano {
namespace {

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "<br>";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Only web addresses become links: a text may quote a tool's output, and nothing in it may open
// a file or run a program when clicked.
bool isWebAddress(std::string_view url) {
    return (url.starts_with("https://") || url.starts_with("http://")) &&
           url.find_first_of(" \t\n\"<>") == std::string_view::npos;
}

// Walks the text, calling `plain`, `code` and `link` for its pieces in order.
void walk(std::string_view text, const std::function<void(std::string_view)>& plain,
          const std::function<void(std::string_view)>& code,
          const std::function<void(std::string_view, std::string_view)>& link) {
    size_t start = 0;
    size_t at = 0;
    const auto flush = [&](size_t end) {
        if (end > start)
            plain(text.substr(start, end - start));
    };
    while (at < text.size()) {
        if (text[at] == '`') {
            const size_t close = text.find('`', at + 1);
            if (close != std::string_view::npos && close > at + 1) {
                flush(at);
                code(text.substr(at + 1, close - at - 1));
                at = start = close + 1;
                continue;
            }
        } else if (text[at] == '[') {
            const size_t middle = text.find("](", at + 1);
            const size_t close =
                middle == std::string_view::npos ? middle : text.find(')', middle + 2);
            if (close != std::string_view::npos && middle > at + 1 &&
                text.substr(at + 1, middle - at - 1).find_first_of("[\n") ==
                    std::string_view::npos &&
                isWebAddress(text.substr(middle + 2, close - middle - 2))) {
                flush(at);
                link(text.substr(at + 1, middle - at - 1),
                     text.substr(middle + 2, close - middle - 2));
                at = start = close + 1;
                continue;
            }
        }
        ++at;
    }
    flush(text.size());
}

constexpr std::string_view kBreak = "\u200B";  // zero-width space: a line may break here
constexpr std::string_view kJoin = "\u2060";   // word joiner: a line may not break here

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A word that names a file or folder: a '/' with something after it, and no web address.
bool isPath(std::string_view word) {
    const size_t slash = word.find('/');
    return slash != std::string_view::npos && slash + 1 < word.size() &&
           word.find("://") == std::string_view::npos;
}

// The path with a break after each '/' but the leading one ("/Library", "~/.zprofile") and no
// break anywhere else: the line breaker would also break after a hyphen and a few other marks.
void appendPath(std::string_view word, std::string& out) {
    bool named = false;  // a letter or digit has come: a '/' from here on ends a folder's name
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        out += c;
        named = named || isAlphanumeric(c);
        if (i + 1 == word.size())
            break;
        if (c == '/' && word[i + 1] != '/')
            out += named ? kBreak : kJoin;
        else if (c == '-' || c == '?' || c == '!' || c == '|' || c == '}')
            out += kJoin;
    }
}

}  // namespace

std::string withPathBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (isSpace(text[at])) {
            out += text[at++];
            continue;
        }
        size_t end = at;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        if (isPath(word))
            appendPath(word, out);
        else
            out += word;
        at = end;
    }
    return out;
}

std::string withoutPathBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only the marks `appendPath` puts in, each right after the character it follows; any other
    // is the text's own.
    const auto afterMarkedCharacter = [&] {
        return !out.empty() && std::string_view("/-?!|}").find(out.back()) != std::string::npos;
    };
    for (size_t at = 0; at < text.size();) {
        if (text.substr(at, kBreak.size()) == kBreak && afterMarkedCharacter()) {
            at += kBreak.size();
        } else if (text.substr(at, kJoin.size()) == kJoin && afterMarkedCharacter()) {
            at += kJoin.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

bool hasInlineMarkdown(const std::string& text) {
    bool found = false;
    walk(
        text, [](std::string_view) {}, [&](std::string_view) { found = true; },
        [&](std::string_view, std::string_view) { found = true; });
    return found;
}

std::string inlineMarkdownToHTML(const std::string& text, const std::string& codeStyle,
                                 const std::string& linkStyle) {
    std::string html;
    walk(
        text, [&](std::string_view piece) { html += escaped(withPathBreaks(piece)); },
        [&](std::string_view piece) {
            html += "<span style=\"" + escaped(codeStyle) + "\">" + escaped(withPathBreaks(piece)) +
                    "</span>";
        },
        [&](std::string_view label, std::string_view url) {
            html += "<a " +
                    (linkStyle.empty() ? std::string() : "style=\"" + escaped(linkStyle) + "\" ") +
                    "href=\"" + escaped(url) + "\">" + escaped(label) + "</a>";
        });
    return html;
}

std::string inlineMarkdownToPlain(const std::string& text) {
    std::string plain;
    const auto keep = [&](std::string_view piece) { plain += piece; };
    walk(text, keep, keep, [&](std::string_view label, std::string_view) { plain += label; });
    return plain;
}

}  // namespace kelvano
