#pragma once
// Text rules of the update checks' tool outputs: line breaks and blanks as
// Unicode defines them, over text that may hold ill-formed UTF-8.

#include <string_view>
#include <vector>

namespace bw::UpdateText {

// The Unicode space separators (category Zs) and the tab.
bool isBlank(char32_t c);
// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);

// The text without blanks at either end.
std::string_view trimmedBlanks(std::string_view text);
// The text without blanks and line breaks at either end.
std::string_view trimmedBlanksAndBreaks(std::string_view text);

// The lines of the text, split at every line break, each trimmed of blanks;
// empty lines are dropped (so CR LF counts as one break).
std::vector<std::string_view> nonEmptyLines(std::string_view text);

} // namespace bw::UpdateText
