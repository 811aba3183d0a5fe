#pragma once

#include <string>

namespace kelvano {

// The inline Markdown the screens' texts carry: `code` spans and [label](url) links.
bool hasInlineMarkdown(const std::string& text);

// The text as Qt rich text: everything escaped, code spans in `codeStyle`'s span, links as
// anchors in `linkStyle` (the window's link colour: rich text would otherwise take the
// application's). An unclosed backtick or bracket stays as typed.
std::string inlineMarkdownToHTML(const std::string& text, const std::string& codeStyle,
                                 const std::string& linkStyle = {});

// The text as read aloud: the markup gone, code and link labels kept.
std::string inlineMarkdownToPlain(const std::string& text);

}  // namespace kelvano
