/*
 * Both functions step through the bytes with one decoder, whose sign separates good from bad: a
 * positive result is a sequence to copy, a negative one the number of bytes to replace or reject.
 * It is never zero, so the loops always advance.
 */
#include "platform/Utf8.hpp"

#include <cstdint>

namespace bw {
namespace {

// Length of the well-formed sequence at the start of `s`, or the length of its
// maximal ill-formed subpart as a negative number (at least one byte).
int sequenceAt(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    int need;
    uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, and bytes above F4 only code points past
    // U+10FFFF, so they fall through to -1.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Only the second byte has a narrower range: after E0 it starts at A0 to bar overlong
        // forms, and after ED it ends at 9F to bar surrogates.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        // Text ending in E2 82 returns -2 here, so both bytes become one U+FFFD.
        if (i + k >= s.size()) return -k;
        uint8_t b = byte(i + k);
        uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) return -k;
    }
    return need + 1;
}

} // namespace

std::string utf8Repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        int n = sequenceAt(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<size_t>(n)));
            i += static_cast<size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<size_t>(-n);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        int n = sequenceAt(bytes, i);
        if (n < 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

} // namespace bw
