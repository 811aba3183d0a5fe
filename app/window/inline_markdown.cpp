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

}  // namespace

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
        text, [&](std::string_view piece) { html += escaped(piece); },
        [&](std::string_view piece) {
            html += "<span style=\"" + escaped(codeStyle) + "\">" + escaped(piece) + "</span>";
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
