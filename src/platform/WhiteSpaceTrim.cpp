/*
 * Decodes the text one code point at a time from each end inwards and returns the stretch between
 * as a view into the caller's bytes, so the result must not outlive them.
 */
#include "platform/WhiteSpaceTrim.hpp"

#include "platform/Unicode.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace bw {

std::string_view trimWhiteSpace(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(data, next, length, c);
        if (c < 0 || !Unicode::isWhiteSpace(static_cast<char32_t>(c))) break;
        start = next;
    }
    std::int32_t end = length;
    // A text of nothing but white space leaves start at length, so this loop is skipped and the
    // result is empty.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(data, start, previous, c);
        if (c < 0 || !Unicode::isWhiteSpace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace bw
