#pragma once
// Base32 of RFC 4648 (alphabet "A"…"Z", "2"…"7") without padding: the text
// form of a fleet key inside a pairing code. Decoding takes either case and
// gives nothing for padding, any other character, leftover bits that are
// not zero, or a text that is not the canonical encoding of its bytes.

#include <optional>
#include <string>
#include <string_view>

namespace bw::Base32 {

std::string encode(std::string_view bytes);
std::optional<std::string> decode(std::string_view text);

} // namespace bw::Base32
