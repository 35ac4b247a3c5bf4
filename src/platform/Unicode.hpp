#pragma once
// UTF-8 text: validation, repair, Unicode canonical equivalence (NFC) and the
// composed and lower-cased forms of path text used for comparisons. Paths stay
// byte strings everywhere else; these helpers are for the places where text
// must be valid UTF-8 (wire formats) or compared as Unicode text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct Unicode {
    // Length (1 to 4) of the well-formed UTF-8 sequence that starts at
    // bytes[0], or 0 when it is ill-formed: overlong forms, encoded surrogates
    // (U+D800..U+DFFF), code points above U+10FFFF, stray continuation bytes
    // and truncated sequences are all ill-formed.
    static std::size_t sequenceLength(const unsigned char* bytes, std::size_t available);

    // True when the whole text is well-formed UTF-8.
    static bool isValidUTF8(std::string_view text);

    // The bytes decoded as UTF-8 with every ill-formed sequence replaced by
    // U+FFFD (one replacement per maximal subpart, as the Unicode standard
    // recommends). Well-formed input comes back unchanged.
    static std::string repairedUTF8(std::string_view bytes);

    // The NFC form of the text, or nothing when it is not valid UTF-8.
    static std::optional<std::string> nfc(std::string_view text);

    // True when the two texts are canonically equivalent: equal bytes, or
    // both valid UTF-8 with equal NFC forms. Invalid UTF-8 compares by bytes.
    static bool canonicallyEqual(std::string_view a, std::string_view b);

    // Path text for comparisons: every run of well-formed UTF-8 in its
    // composed form (NFC), while bytes that are not UTF-8 are kept as they are,
    // so two different ill-formed names never collapse into one form.
    static std::string composed(std::string_view text);

    // The composed form in lower case (Unicode's language-independent
    // mappings), so "ABC" and "abc" agree, as do a decomposed and a
    // precomposed "É" and "é", while "Straße" and "STRASSE" stay apart.
    static std::string composedLowered(std::string_view text);

    // True for the characters of Unicode's White_Space property: the ASCII
    // blanks and line ends, U+0085, U+00A0 and the other space, line and
    // paragraph separators.
    static bool isWhiteSpace(char32_t codePoint);
    // True when the text's last character is one of them (a text that ends in
    // bytes that are not UTF-8 does not).
    static bool endsInWhiteSpace(std::string_view text);

    // Text for display to agents and peers: the bytes as UTF-8 (ill-formed
    // sequences become U+FFFD) without control and format characters
    // (general categories Cc and Cf), cut after `maxScalars` scalars.
    static std::string displayText(std::string_view bytes, std::size_t maxScalars);

    // Text for one line (a notification's): the bytes as UTF-8 (ill-formed
    // sequences become U+FFFD) with every control or format character
    // (general categories Cc and Cf, so ESC, C1 controls and bidirectional
    // overrides) and every line break (U+000A to U+000D, U+0085, U+2028 and
    // U+2029) replaced by one space. Nothing is removed or cut.
    static std::string withControlsAsSpaces(std::string_view bytes);

    // True for general categories Cc (control) and Cf (format).
    static bool isControlOrFormat(char32_t codePoint);

    // The characters a name from outside shows as a mark, in the window and
    // in the tool's tables alike, because they would break the line, reorder
    // what is around them or hide in it: controls (Cc), format characters (Cf:
    // the bidirectional controls, zero-width spaces and joiners, U+2060,
    // U+FEFF, …), the line and paragraph separators, and the characters that
    // show nothing though they are neither (the combining grapheme joiner
    // U+034F, the Hangul fillers U+115F, U+1160, U+3164 and U+FFA0).
    static bool shownAsMark(char32_t codePoint);
    // The mark of such a character: "\t", "\n" and "\r" for tab, line feed
    // and carriage return, else "\u" and four upper-case hex digits
    // ("\u202E"), or "\U" and eight beyond the Basic Multilingual Plane.
    static std::string markOf(char32_t codePoint);
    // The bytes as UTF-8 (ill-formed sequences become U+FFFD) with every
    // character shownAsMark written as its mark, except a zero-width joiner
    // between two pictographs (the one before it may carry a skin tone or
    // the emoji variation selector), which stays so an emoji sequence shows
    // as one emoji. Nothing is removed or cut; applying it twice changes
    // nothing more.
    static std::string withMarks(std::string_view bytes);

    // True for the characters of Unicode's Extended_Pictographic property
    // (the emoji and the pictographs that may become emoji).
    static bool isPictographic(char32_t codePoint);

    // Writes the code point as UTF-8 (the caller passes a scalar value).
    static void appendUTF8(std::string& out, char32_t codePoint);

    // True when the text holds a control or format character (general
    // categories Cc and Cf); text that is not valid UTF-8 counts as holding one.
    static bool hasControlOrFormat(std::string_view text);

    // The number of user-perceived characters (extended grapheme clusters);
    // nothing when the text is not valid UTF-8.
    static std::optional<std::size_t> characterCount(std::string_view text);
    // The first `count` user-perceived characters (a cut never splits a
    // combined character); ill-formed bytes become U+FFFD first.
    static std::string firstCharacters(std::string_view bytes, std::size_t count);

    // The order a file manager lists names in: by the current locale's
    // collation, letter case ignored, runs of digits compared by numeric value
    // ("alpha 9" before "alpha 10"). Negative, 0 or positive.
    static int localizedStandardCompare(std::string_view a, std::string_view b);
};

} // namespace bw
