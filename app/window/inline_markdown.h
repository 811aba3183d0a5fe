#pragma once

#include <string>
#include <string_view>

namespace kelvano {

// The inline Markdown the screens' texts carry: `code` spans and [label](url) links.
bool hasInlineMarkdown(const std::string& text);

// The text as Qt rich text: everything escaped, paths breakable only after a '/', code spans in
// `codeStyle`'s span, links as anchors in `linkStyle` (the window's link colour: rich text would
// otherwise take the application's). An unclosed backtick or bracket stays as typed.
std::string inlineMarkdownToHTML(const std::string& text, const std::string& codeStyle,
                                 const std::string& linkStyle = {});

// The text with its file paths ("/Library/Java/…", "~/.zprofile") breakable only after a '/':
// a zero-width space after each '/' inside a path, a word joiner where a line could otherwise
// break (after a leading '/', after a '-'). Web addresses and other words are left as they are.
std::string withPathBreaks(std::string_view text);

// The text with the marks `withPathBreaks` adds taken out again.
std::string withoutPathBreaks(std::string_view text);

// The text as read aloud: the markup gone, code and link labels kept.
std::string inlineMarkdownToPlain(const std::string& text);

}  // namespace kelvano
