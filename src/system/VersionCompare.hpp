#pragma once
// compareVersions: the order of two release version texts, as update feeds
// and the application's own updates use it ("1.9" < "1.10" < "1.10.1",
// "2.0b3" < "2.0"). A text is read as parts: runs of digits (numbers of any
// length, leading zeros ignored), full stops (separators) and runs of
// anything else (text, compared byte by byte). Parts are compared in order: a
// number beats text, a number beats a separator, a separator beats text. When
// one text is a prefix of the other in parts, the longer one is newer unless
// what it adds begins with text (a pre-release mark such as "b1"), or with a
// separator followed by text ("1.0.beta"), in which case it is older.

#include <compare>
#include <string_view>

namespace bw {

std::weak_ordering compareVersions(std::string_view a, std::string_view b);

} // namespace bw
