#pragma once
// Lower-case hexadecimal text of bytes and its reverse, and the "\xHH"
// escapes that udev and systemd write for bytes in names.

#include <optional>
#include <string>
#include <string_view>

namespace bw::Hex {

// Two lower-case digits per byte, high nibble first; no bytes give "".
std::string lower(std::string_view bytes);

// The bytes of an even-length text of hexadecimal digits in either case;
// nothing for an odd length or any other character. "" gives no bytes.
std::optional<std::string> decode(std::string_view text);

// The text with each "\x" and two hexadecimal digits turned into that byte;
// everything else, and a "\x" without two digits, is kept as it stands.
std::string unescapeBytes(std::string_view text);

} // namespace bw::Hex
