#pragma once
// Lower-casing in the ASCII range only, for names, identifiers and header
// fields compared without regard to case: A-Z become a-z and every other byte
// (UTF-8 sequences included) stays as it is, whatever the locale.

#include <string>
#include <string_view>

namespace bw {

inline std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace bw
