/*
 * Lower-cases ASCII, invalid UTF-8 and oversized text by ASCII rules alone, and the rest through
 * ICU.
 */
#include "platform/TextCase.hpp"

#include "platform/AsciiCase.hpp"
#include "platform/Unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace bw {

std::string lowerText(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // The size cap keeps the int32_t cast below in range.
    if (ascii || text.size() > 1'000'000 || !Unicode::isValidUTF8(text)) {
        return asciiLowered(text);
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Root locale, so results don't vary by user language: Turkish rules would make "I" a dotless
    // "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace bw
