/*
 * Cuts tool output into trimmed lines without copying it. scalarAt decodes one character at a
 * time, and the trimming and splitting walks step by the length it returns, so a multi-byte blank
 * or break is matched whole. Results are views into the caller's text, which must outlive them.
 */
#include "system/UpdateText.hpp"

#include "platform/Unicode.hpp"

namespace bw::UpdateText {
namespace {

// One decoded scalar of a text that may hold ill-formed bytes: those count as
// one character each (U+FFFD), so no byte is skipped or merged.
struct Scalar {
    char32_t value;
    std::size_t length;
};

Scalar scalarAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t length = Unicode::sequenceLength(bytes, text.size() - at);
    if (length == 0) return {0xFFFD, 1};
    // A lead byte keeps 7 - length payload bits and each later byte adds six: E2 80 A8 gives 2,
    // then 0x80, then 0x2028, a line break. A single byte has its own case because the mask would
    // drop bit 6.
    char32_t c = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (bytes[k] & 0x3F);
    return {c, length};
}

} // namespace

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

template <class Drop>
std::string_view trimmed(std::string_view text, Drop drop) {
    std::size_t start = 0;
    while (start < text.size()) {
        Scalar s = scalarAt(text, start);
        if (!drop(s.value)) break;
        start += s.length;
    }
    // The text is walked forwards only, so the end is found by remembering where the last kept
    // character stopped. For all-blank text start already equals the size and the result is empty.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        Scalar s = scalarAt(text, at);
        at += s.length;
        if (!drop(s.value)) end = at;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string_view trimmedBlanks(std::string_view text) { return trimmed(text, isBlank); }

std::string_view trimmedBlanksAndBreaks(std::string_view text) {
    return trimmed(text, [](char32_t c) { return isBlank(c) || isLineBreak(c); });
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        std::string_view line = trimmedBlanks(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(line);
    };
    for (std::size_t at = 0; at < text.size();) {
        Scalar s = scalarAt(text, at);
        if (isLineBreak(s.value)) {
            take(at);
            at += s.length;
            start = at;
        } else {
            at += s.length;
        }
    }
    // The last line may have no break after it.
    take(text.size());
    return lines;
}

} // namespace bw::UpdateText
