/*
 * Checks, repairs, normalises, compares and cleans UTF-8 text that may hold ill-formed bytes. One
 * hand-written decoder decides what is well-formed for validation, repair and path conversion,
 * while the loops that look at single scalars use ICU's macro and see U+FFFD for bad bytes. ICU
 * also supplies normalisation, character properties, character boundaries and collation. Where ICU
 * fails, a function either reports that through an empty optional or falls back to a plainer rule,
 * such as byte order or scalar boundaries. ICU counts in 32-bit integers, so sizes are checked or
 * clamped on the way in.
 */
#include "platform/Unicode.hpp"

#include "platform/AsciiCase.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace bw {
namespace {

// Empty text counts as ASCII. Callers use this as a shortcut, since ASCII text is its own NFC form
// and needs no ICU call.
bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Length of the well-formed sequence at the start of `s`, or the length of its
// maximal ill-formed subpart as a negative number (at least one byte).
int sequenceAt(const unsigned char* s, std::size_t available) {
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return 1;
    int need;
    // These bounds apply to the second byte only, where UTF-8 rules out overlong forms, surrogates
    // and values that are too large; later bytes take the full 80..BF range.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0; // overlong
        if (b0 == 0xED) hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90; // overlong
        if (b0 == 0xF4) hi = 0x8F; // above U+10FFFF
    } else {
        // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
        // forms, and by F5..FF. Each is skipped as one byte.
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        // The text ends inside the sequence. For E2 82 at the end, k reaches 2 with 2 bytes
        // available, so the answer is -2 and both bytes form one bad unit.
        if (static_cast<std::size_t>(k) >= available) return -k;
        const unsigned char b = s[k];
        // The offending byte is not counted, so the caller looks at it again as a possible start.
        // E2 82 41 gives -2 and the "A" survives.
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -k;
    }
    return need + 1;
}

int sequenceAt(std::string_view text, std::size_t at) {
    return sequenceAt(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

// Converts one well-formed UTF-8 run; `lower` lower-cases it after NFC.
void convertRun(std::string_view run, bool lower, std::string& out) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<std::int32_t>(run.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        // Normalises into a second string so that a failure leaves the run as it was; lower-casing
        // then still applies to it.
        icu::UnicodeString normal = nfc->normalize(text, status);
        if (U_SUCCESS(status)) text = normal;
    }
    // Lower case by the language-independent mappings: one text for "ABC" and
    // "abc", but "STRASSE" is not the lower case of "Straße".
    if (lower) text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
}

// Splits the text into well-formed runs, which are converted, and ill-formed
// bytes, which are kept.
std::string convertPathText(std::string_view text, bool lower) {
    // Text too long for ICU's 32-bit lengths comes back unchanged, and is not lower-cased either.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    if (isASCII(text)) {
        std::string out(text);
        if (lower) lowerASCII(out);
        return out;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const int n = sequenceAt(text, i);
        // A good sequence only extends the run. Converting it at once would keep a base letter and
        // a following combining mark, such as "e" and U+0301, from composing.
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        // Flushes the run before the bad bytes so that the order is kept. For "a", FF, "b" this
        // converts "a", copies FF as it is and restarts the run at offset 2; the "b" is converted
        // after the loop.
        if (i > runStart) convertRun(text.substr(runStart, i - runStart), lower, out);
        out.append(text.substr(i, static_cast<std::size_t>(-n)));
        i += static_cast<std::size_t>(-n);
        runStart = i;
    }
    if (text.size() > runStart) convertRun(text.substr(runStart), lower, out);
    return out;
}

// Hands each Unicode scalar of `bytes` to `each` (U+FFFD for bytes that are
// not UTF-8) until it returns false.
template <class Each>
void forEachScalar(std::string_view bytes, Each each) {
    // Offsets are 32-bit because U8_NEXT works on them; bytes past INT32_MAX are not visited. The
    // macro moves the offset on by itself and sets c negative for an ill-formed sequence.
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        if (!each(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c))) return;
    }
}

} // namespace

// Zero means no bytes or an ill-formed start, so a caller that advances by the result must know
// the text is valid or handle zero, else it would loop in place.
std::size_t Unicode::sequenceLength(const unsigned char* s, std::size_t available) {
    if (available == 0) return 0;
    const int n = sequenceAt(s, available);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Unicode::isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = sequenceAt(text, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Unicode::repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = sequenceAt(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            // These three bytes are U+FFFD in UTF-8. One stands for each whole bad unit, not each
            // bad byte, so E2 82 41 becomes one U+FFFD and "A".
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

// Unlike composed(), this gives nothing for ill-formed or oversized text or when ICU fails, so a
// caller can tell that no normal form was obtained.
std::optional<std::string> Unicode::nfc(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    if (!isValidUTF8(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) return std::nullopt;
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    // The check may have left an error in status, and ICU functions do nothing when handed a
    // failed status, so it is cleared before the real normalisation.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

bool Unicode::canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Different ASCII texts cannot be canonically equal, as each is already its own normal form.
    if (isASCII(a) && isASCII(b)) return false;
    auto na = nfc(a);
    auto nb = nfc(b);
    if (!na || !nb) return false; // bytes already differ
    return *na == *nb;
}

std::string Unicode::composed(std::string_view text) { return convertPathText(text, false); }

// Composes before lowering and does not compose again afterwards. Ill-formed bytes pass through
// unchanged, so the result need not be valid UTF-8.
std::string Unicode::composedLowered(std::string_view text) { return convertPathText(text, true); }

bool Unicode::isWhiteSpace(char32_t codePoint) { return u_isUWhiteSpace(static_cast<UChar32>(codePoint)) != 0; }

bool Unicode::endsInWhiteSpace(std::string_view text) {
    // The last sequence starts at most three bytes before the last byte.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const std::size_t start = text.size() - back;
        const auto lead = static_cast<unsigned char>(text[start]);
        if ((lead & 0xC0) == 0x80) continue; // a continuation byte
        // The sequence must reach exactly to the end of the text. For E2 80 83 (U+2003) the lead
        // is found at back 3 and the length is 3; a cut-off E2 80 gives -2 against 2 and is
        // refused.
        if (sequenceAt(text, start) != static_cast<int>(back)) return false;
        icu::UnicodeString scalar =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, static_cast<std::int32_t>(back)));
        return isWhiteSpace(static_cast<char32_t>(scalar.char32At(0)));
    }
    // Reached for empty text, or when only continuation bytes were found and no lead byte precedes
    // them.
    return false;
}

std::string Unicode::displayText(std::string_view bytes, std::size_t maxScalars) {
    std::string cleaned;
    std::size_t scalars = 0;
    forEachScalar(bytes, [&](char32_t c) {
        // The limit counts scalars that were kept. With a limit of 2, "a", a newline and "b" give
        // "ab", because the dropped newline uses up nothing.
        if (scalars >= maxScalars) return false;
        if (isControlOrFormat(c)) return true;
        appendUTF8(cleaned, c);
        ++scalars;
        return true;
    });
    return cleaned;
}

std::string Unicode::withControlsAsSpaces(std::string_view bytes) {
    std::string cleaned;
    cleaned.reserve(bytes.size());
    forEachScalar(bytes, [&](char32_t c) {
        // U+000A..U+000D and U+0085 are controls already.
        const bool lineBreak = c == 0x2028 || c == 0x2029;
        // The two separators need their own test because their categories are neither control nor
        // format. Each scalar is replaced singly, so CR LF becomes two spaces.
        appendUTF8(cleaned, lineBreak || isControlOrFormat(c) ? U' ' : c);
        return true;
    });
    return cleaned;
}

bool Unicode::isControlOrFormat(char32_t codePoint) {
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(codePoint)));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// The scalars listed by value display as nothing or as a break, yet Unicode does not class them as
// control or format, so the category test alone would let them through.
bool Unicode::shownAsMark(char32_t c) {
    switch (c) {
    case 0x034F: // combining grapheme joiner
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x3164: // Hangul filler
    case 0xFFA0: // halfwidth Hangul filler
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    // The range test comes first so that a value beyond Unicode is never cast to ICU's signed type
    // and looked up.
    default: return c <= 0x10FFFF && isControlOrFormat(c);
    }
}

std::string Unicode::markOf(char32_t c) {
    switch (c) {
    case U'\t': return "\\t";
    case U'\n': return "\\n";
    case U'\r': return "\\r";
    default: break;
    }
    const bool wide = c > 0xFFFF;
    char mark[16];
    std::snprintf(mark, sizeof mark, wide ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(c));
    return mark;
}

namespace {

// Whether the zero-width joiner at scalars[at] joins two pictographs: the
// one before it (past a skin tone or the emoji variation selector) and the
// one right after it.
bool joinsPictographs(const std::vector<char32_t>& scalars, std::size_t at) {
    // A joiner at the very end has nothing to join, and the size test also guards the read of the
    // next element.
    if (at + 1 >= scalars.size() || !Unicode::isPictographic(scalars[at + 1])) return false;
    // Counts down with before - 1 as the index so that the unsigned value never wraps below zero.
    // In U+1F469 U+1F3FD U+200D U+1F52C the joiner is at 2, the skin tone at 1 is passed over and
    // the pictograph at 0 decides.
    for (std::size_t before = at; before > 0; --before) {
        const char32_t c = scalars[before - 1];
        if (c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)) continue;
        return Unicode::isPictographic(c);
    }
    return false;
}

} // namespace

std::string Unicode::withMarks(std::string_view bytes) {
    // All scalars are decoded up front because judging a joiner needs its neighbours on both
    // sides. There are never more scalars than bytes, so the reservation suffices.
    std::vector<char32_t> scalars;
    scalars.reserve(bytes.size());
    forEachScalar(bytes, [&](char32_t c) {
        scalars.push_back(c);
        return true;
    });
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (shownAsMark(c) && !(c == 0x200D && joinsPictographs(scalars, i))) out += markOf(c);
        else appendUTF8(out, c);
    }
    return out;
}

bool Unicode::isPictographic(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Does no checking: the caller must pass a scalar value up to U+10FFFF that is no surrogate, or
// the bytes written are not valid UTF-8. U+20AC takes the three-byte branch and gives E2 82 AC.
void Unicode::appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool Unicode::hasControlOrFormat(std::string_view text) {
    // Text too long to scan is reported as having such characters, the cautious answer; ill-formed
    // bytes below count the same way.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || isControlOrFormat(static_cast<char32_t>(c))) return true;
    }
    return false;
}

namespace {

// The byte offset after each user-perceived character of valid UTF-8 text,
// handed to `step` until it returns false; false when ICU cannot break it.
template <class Step>
bool forEachCharacterEnd(std::string_view text, Step step) {
    UErrorCode status = U_ZERO_ERROR;
    // Opening the text as UTF-8 makes the iterator report byte offsets, which callers use directly
    // to cut the string. The text is referenced, not copied, so it must outlive the loop.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, UText* (*)(UText*)> owned(ut, utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // One check covers both calls above, because ICU passes the status along and the later call
    // does nothing after an earlier failure.
    if (U_FAILURE(status) || !breaks) return false;
    breaks->setText(ut, status);
    if (U_FAILURE(status)) return false;
    for (std::int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
        // Stopping early at the step's wish still ends in true; false is kept for ICU failures,
        // and those all occur before the first step.
        if (!step(static_cast<std::size_t>(at))) break;
    }
    return true;
}

} // namespace

std::optional<std::size_t> Unicode::characterCount(std::string_view text) {
    if (!isValidUTF8(text)) return std::nullopt;
    if (isASCII(text)) {
        // Only CR LF joins two ASCII characters into one.
        std::size_t count = text.size();
        // Text "a", CR, LF, "b" has 4 bytes and loses one for the pair, giving 3.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    std::size_t count = 0;
    if (!forEachCharacterEnd(text, [&](std::size_t) { return ++count, true; })) return std::nullopt;
    return count;
}

std::string Unicode::firstCharacters(std::string_view bytes, std::size_t count) {
    // Repairing first gives the boundary search valid UTF-8. The result is therefore cut from the
    // repaired text and may differ from the input's bytes.
    const std::string text = repairedUTF8(bytes);
    if (text.size() <= count) return text; // fewer bytes than the limit: fewer characters too
    std::size_t taken = 0;
    std::size_t end = 0;
    const bool ok = forEachCharacterEnd(text, [&](std::size_t at) {
        // Ends the walk at the first boundary past the limit. For "e", U+0301, "x" and a count of
        // 1, the first boundary sets end to 3 and the second stops, so the accent stays with its
        // letter. A count of 0 leaves end at 0.
        if (taken == count) return false;
        ++taken;
        end = at;
        return true;
    });
    if (!ok) {
        // No break rules at hand: cut at a scalar boundary instead.
        end = 0;
        // The repaired text is valid, so each length is at least 1 and the loop moves on. A
        // combining mark may be parted from its base here.
        for (std::size_t n = 0; n < count && end < text.size(); ++n) {
            end += sequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + end, text.size() - end);
        }
    }
    return text.substr(0, end);
}

int Unicode::localizedStandardCompare(std::string_view a, std::string_view b) {
    // A collator is not safe for concurrent use: one per thread.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // Runs once per thread, on its first comparison. A later change of the default locale has
        // no effect on that thread, and a failure is remembered too, leaving it with byte order.
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale ("C") has no language of its own: the root order.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()).starts_with("en_US_POSIX")) locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        // Secondary strength tells accents apart but not case, so "File" and "file" compare as 0.
        // A result of 0 therefore does not mean equal bytes, and a caller needing a strict order
        // must break ties.
        made->setStrength(icu::Collator::SECONDARY);
        // Compares digit runs by their value, so "file2" sorts before "file10".
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        return made;
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compareUTF8(
            icu::StringPiece(a.data(), static_cast<std::int32_t>(std::min<std::size_t>(a.size(), INT32_MAX))),
            icu::StringPiece(b.data(), static_cast<std::int32_t>(std::min<std::size_t>(b.size(), INT32_MAX))), status);
        if (U_SUCCESS(status)) return static_cast<int>(result);
    }
    // Byte order, brought to the same -1, 0 and 1 that the collator's result has.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace bw
