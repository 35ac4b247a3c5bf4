/*
 * Walks UTF-8 text one character at a time with ICU's U8_NEXT and asks Unicode::isWhiteSpace about
 * each. Both public functions pass a callback to the same walker: trimming visits the text to its
 * end, while the search stops at the first hit.
 */
#include "platform/UnicodeWhiteSpace.hpp"

#include "platform/Unicode.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unicode/utf8.h>

namespace bw::UnicodeWhiteSpace {
namespace {

// Calls `visit(start, end, isWhiteSpace)` for each character (or ill-formed
// byte run) in order; stops when it returns false.
template <class Visit>
void eachCharacter(std::string_view text, Visit visit) {
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        // U8_NEXT gives a negative c for ill-formed bytes, so the sign test must come before the
        // cast to char32_t.
        const bool space = c >= 0 && Unicode::isWhiteSpace(static_cast<char32_t>(c));
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(offset), space)) return;
    }
}

} // namespace

std::string_view trimmed(std::string_view text) {
    // text.size() means no visible character has been seen yet, since no character can start
    // there. For " a b " first becomes 1 and end 4, giving "a b"; blank text leaves end at 0 and
    // returns an empty view.
    std::size_t first = text.size();
    std::size_t end = 0;
    eachCharacter(text, [&](std::size_t start, std::size_t stop, bool space) {
        if (!space) {
            if (first == text.size()) first = start;
            end = stop;
        }
        return true;
    });
    return first < end ? text.substr(first, end - first) : std::string_view{};
}

bool contains(std::string_view text) {
    bool found = false;
    eachCharacter(text, [&](std::size_t, std::size_t, bool space) {
        found = space;
        return !space;
    });
    return found;
}

} // namespace bw::UnicodeWhiteSpace
