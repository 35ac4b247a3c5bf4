/*
 * Converts bytes to base32 text and back by shifting bits through a small buffer, 8 in and 5 out
 * or the reverse. `decode` finishes by encoding its result again and comparing, so it accepts
 * exactly the texts `encode` can produce, in either case.
 */
#include "fleet/Base32.hpp"

#include <cstdint>

namespace bw::Base32 {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

} // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        // The byte 0x66 is 01100110: 01100 = 12 gives "M", and the left 110 is padded to 11000 =
        // 24, "Y".
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += alphabet[(buffer >> bits) & 0x1F];
        }
        // Drops bits already written, so at most 4 remain and the buffer cannot overflow.
        buffer &= (1u << bits) - 1;
    }
    if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 0x1F];
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    std::string out;
    std::string upper;
    upper.reserve(text.size());
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int value = valueOf(c);
        if (value < 0) return std::nullopt;
        upper += alphabet[static_cast<std::size_t>(value)];
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
        buffer &= (1u << bits) - 1;
    }
    if (buffer != 0) return std::nullopt; // leftover bits must be zero
    // Catches surplus characters whose bits are all zero: "A" yields no byte and leaves zero bits,
    // but encoding nothing gives "", not "A".
    if (encode(out) != upper) return std::nullopt;
    return out;
}

} // namespace bw::Base32
