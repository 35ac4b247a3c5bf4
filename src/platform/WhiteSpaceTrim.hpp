#pragma once
// Trimming Unicode white space (the White_Space property: blanks, line ends
// and the other space, line and paragraph separators) from UTF-8 text.

#include <string_view>

namespace bw {

// The text without white space at either end. Bytes that are not UTF-8 are
// never white space, so trimming stops at them.
std::string_view trimWhiteSpace(std::string_view text);

} // namespace bw
