#pragma once
// Lower-casing in the ASCII range only, for names, identifiers and header
// fields compared without regard to case: A-Z become a-z and every other byte
// (UTF-8 sequences included) stays as it is, whatever the locale.

#include <string>
#include <string_view>

namespace bw {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cases the text where it stands, from `from` on.
inline void lowerASCII(std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) text[i] = asciiLower(text[i]);
}

inline std::string asciiLowered(std::string_view text) {
    std::string out(text);
    lowerASCII(out);
    return out;
}

} // namespace bw
