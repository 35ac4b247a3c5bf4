/*
 * Brings path bytes into a form in which different spellings of one name compare equal. The bytes
 * are walked once: each well-formed UTF-8 run goes through ICU, and the ill-formed bytes between
 * runs are copied unchanged and in order.
 */
#include "platform/PathText.hpp"

#include <cstdint>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace bw::PathText {
namespace {

bool isASCII(std::string_view text) {
    // The bytes must be taken as unsigned; as a signed char, a byte from 0x80 up would be negative
    // and pass for ASCII.
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Converts one well-formed UTF-8 run; `fold` adds case folding after NFC.
void convertRun(std::string_view run, bool fold, std::string& out) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(run.data(), static_cast<std::int32_t>(run.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString normal = nfc->normalize(text, status);
        // When ICU fails, the text goes on unnormalized instead of being lost.
        if (U_SUCCESS(status)) text = normal;
    }
    if (fold) {
        text.foldCase(U_FOLD_CASE_DEFAULT);
        // Folding can leave text that is no longer composed (rare), so compose again.
        status = U_ZERO_ERROR;
        if (nfc && !nfc->isNormalized(text, status) && U_SUCCESS(status)) {
            icu::UnicodeString normal = nfc->normalize(text, status);
            if (U_SUCCESS(status)) text = normal;
        }
    }
    text.toUTF8String(out);
}

// Splits the text into well-formed runs and single ill-formed bytes.
std::string convert(std::string_view text, bool fold) {
    // ICU counts in 32-bit integers, so a longer text is returned unchanged, without folding
    // either.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    // ASCII is already composed and folds only A-Z, so ICU is not needed for it.
    if (isASCII(text)) {
        std::string out(text);
        if (fold) {
            for (char& c : out) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t runStart = 0;
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            if (start > runStart) convertRun(text.substr(runStart, start - runStart), fold, out);
            // U8_NEXT may step over more than one byte of a truncated sequence, so everything from
            // start to i is copied.
            out.append(text.substr(start, i - start));
            runStart = i;
        }
    }
    if (length > runStart) convertRun(text.substr(runStart), fold, out);
    return out;
}

} // namespace

std::string composed(std::string_view text) { return convert(text, false); }

std::string composedFolded(std::string_view text) { return convert(text, true); }

} // namespace bw::PathText
