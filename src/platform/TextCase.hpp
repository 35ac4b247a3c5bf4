#pragma once
// Lower-casing of names and extensions as Unicode text (so "PKG" with a
// Kelvin sign for its K still reads "pkg"); bytes that are not valid UTF-8
// are lower-cased in the ASCII range only.

#include <string>
#include <string_view>

namespace bw {

std::string lowerText(std::string_view text);

} // namespace bw
