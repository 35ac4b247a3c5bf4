/*
 * Builds English texts from a signed byte count and from the distance between two moments. Both
 * work on the magnitude, pick the largest unit it reaches and add the direction back as text, a
 * minus sign for bytes and "ago" or "in" for times. Byte counts stay in integers so that rounding
 * is exact, while times are divided as doubles and cut down. No state is kept between calls.
 */
#include "model/ByteAndTimeText.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace bw {
namespace {

// The decimal digits of n with "," between groups of three.
std::string grouped(unsigned __int128 n) {
    // Digits come out lowest first, so 1234 is collected as "4321" with a comma before the 1, then
    // read backwards as "1,234". The do loop gives 0 its one digit.
    std::string reversed;
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) reversed.push_back(',');
        reversed.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
        ++digits;
    } while (n != 0);
    return {reversed.rbegin(), reversed.rend()};
}

struct Unit {
    std::string_view word;
    unsigned fractionDigits;
};
// The order matters: each entry is one power of the base above the one before it, and format steps
// through them by index.
constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

} // namespace

std::string ByteCountText::format(std::int64_t bytes, ByteCountStyle style) {
    if (bytes == 0) return "Zero KB";
    // The magnitude in unsigned arithmetic: -INT64_MIN does not fit in int64.
    const std::uint64_t magnitude =
        bytes < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const std::string sign = bytes < 0 ? "-" : "";
    const unsigned __int128 base = style == ByteCountStyle::file ? 1000 : 1024;
    if (magnitude < base) return sign + grouped(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    // 128-bit arithmetic holds base^6 times 100 with room to spare, and keeps
    // the rounding exact.
    std::size_t unit = 0;
    unsigned __int128 divisor = base;
    // The divisor stays equal to the base raised to unit + 1. EB ends the climb, so larger values
    // would simply get a larger count.
    while (unit + 1 < units.size() && magnitude >= divisor * base) {
        divisor *= base;
        ++unit;
    }
    // A second pass happens only when rounding fills the unit. In file style 999,999 bytes rounds
    // to 1000 KB, so the pass is repeated with MB from the unrounded magnitude and gives 10
    // tenths, written "1 MB".
    for (;;) {
        unsigned scale = 1;
        for (unsigned i = 0; i < units[unit].fractionDigits; ++i) scale *= 10;
        const unsigned __int128 scaled = static_cast<unsigned __int128>(magnitude) * scale;
        unsigned __int128 quotient = scaled / divisor;
        const unsigned __int128 twiceRest = 2 * (scaled % divisor);
        // Comparing twice the remainder with the divisor finds the exact half without fractions.
        // In file style 2,500 bytes stays at 2 KB and 3,500 bytes becomes 4 KB.
        if (twiceRest > divisor || (twiceRest == divisor && (quotient & 1) != 0)) ++quotient;
        if (quotient >= base * scale && unit + 1 < units.size()) {
            divisor *= base;
            ++unit;
            continue;
        }
        std::string text = sign + grouped(quotient / scale);
        unsigned __int128 fraction = quotient % scale;
        unsigned fractionDigits = units[unit].fractionDigits;
        while (fractionDigits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --fractionDigits;
        }
        if (fractionDigits > 0) {
            // Filling from the right keeps the leading zeros of the fraction: a remainder of 5
            // hundredths must read ".05", not ".5".
            std::string digits(fractionDigits, '0');
            for (unsigned i = fractionDigits; i > 0; --i) {
                digits[i - 1] = static_cast<char>('0' + static_cast<int>(fraction % 10));
                fraction /= 10;
            }
            text += "." + digits;
        }
        text += " ";
        text += units[unit].word;
        return text;
    }
}

std::string RelativeTimeText::phrase(Date date, Date now) {
    const double seconds = date.secondsSince(now);
    if (!std::isfinite(seconds)) return "Unknown";
    const double magnitude = std::fabs(seconds);
    if (magnitude < 1) return "now";
    struct Span {
        double seconds;
        std::string_view word;
    };
    // Longest first, because the search takes the first span that fits. The one-second entry
    // matches whatever is left, as smaller magnitudes have already returned "now".
    static constexpr std::array<Span, 7> spans{{{365 * 86400.0, "year"},
                                                {30 * 86400.0, "month"},
                                                {7 * 86400.0, "week"},
                                                {86400.0, "day"},
                                                {3600.0, "hour"},
                                                {60.0, "minute"},
                                                {1.0, "second"}}};
    const Span* span = &spans.back();
    for (const Span& s : spans) {
        if (magnitude >= s.seconds) {
            span = &s;
            break;
        }
    }
    // Far beyond any real date the count stops at 2^64 - 1.
    const double count = std::floor(magnitude / span->seconds);
    // As a double the literal is 2^64, the first value the cast could not hold; casting it or more
    // would be undefined.
    const auto whole = count >= 18446744073709551615.0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(count);
    std::string text = grouped(whole) + " " + std::string(span->word) + (whole == 1 ? "" : "s");
    return seconds < 0 ? text + " ago" : "in " + text;
}

} // namespace bw
