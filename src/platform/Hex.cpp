/*
 * Turns bytes into hexadecimal text and back, building a new string each time and keeping no
 * state. Both readers share one digit parser but differ on bad input: decode refuses the whole
 * text, while unescapeBytes copies what is not a complete escape.
 */
#include "platform/Hex.hpp"

namespace bw::Hex {
namespace {

// Gives -1 for a character that is no digit, so callers test the sign before they combine two
// values.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, byte 0xff would otherwise shift to a negative index.
        auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xf]);
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digitValue(text[i]);
        int low = digitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

std::string unescapeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is tested before the digits are read. In "\x2d" they give 2 * 16 + 13 = 45, a
        // dash.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && digitValue(text[i + 2]) >= 0 &&
            digitValue(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(digitValue(text[i + 2]) * 16 + digitValue(text[i + 3])));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace bw::Hex
