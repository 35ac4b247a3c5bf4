#pragma once
// Trimming and finding white space as Unicode defines it (the White_Space
// property: the ASCII blanks and line ends, U+0085, U+00A0 and the other
// space, line and paragraph separators) in UTF-8 text typed or pasted by a
// user. Bytes that are not UTF-8 are never white space.

#include <string_view>

namespace bw::UnicodeWhiteSpace {

// The text without the white space at its start and end.
std::string_view trimmed(std::string_view text);
// True when any character of the text is white space.
bool contains(std::string_view text);

} // namespace bw::UnicodeWhiteSpace
