#pragma once
// UTF-8 repair: bytes decoded as UTF-8 with every ill-formed sequence replaced
// by U+FFFD (one replacement per maximal subpart, as the Unicode standard
// recommends). Well-formed input comes back unchanged.

#include <string>
#include <string_view>

namespace bw {

std::string utf8Repaired(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

} // namespace bw
