#pragma once
// SmallPlist: reads a property-list file that may be hostile or huge. It
// refuses links, anything that is not a regular file and anything over 1 MiB,
// and gives the top-level dictionary or nothing. XML and binary property
// lists are read (through libplist).

#include "platform/PlistValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw::SmallPlist {

inline constexpr std::int64_t maxBytes = 1048576;
// Deepest nesting of arrays and dictionaries accepted (the top level counts 1).
inline constexpr int maxDepth = 256;

// Opens `path` without following a final symbolic link and without blocking on
// a named pipe; nothing for a non-regular file, a file over maxBytes (also when
// it grows past that while being read), or content parse() refuses.
std::optional<PlistDictionary> read(const std::string& path);

// Parses bytes in either encoding; nothing when they are over maxBytes, do not
// parse, nest deeper than maxDepth or have no dictionary at the top.
std::optional<PlistDictionary> parse(std::string_view bytes);

} // namespace bw::SmallPlist
