/*
 * Cuts tool output into trimmed lines and converts between local-time stamps and dates. Both
 * directions go through the C library's local time, so results depend on the process's time zone.
 * `parseStamp` checks the shape, then the digits, then the calendar ranges, and only then asks
 * `mktime`; each step relies on the one before it.
 */
#include "engine/ToolText.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace bw::ToolText {
namespace {

// Length of the line break at text[i], or 0.
std::size_t breakLength(std::string_view text, std::size_t i) {
    // `i` must be inside the text. CR LF counts as one break of length 2. The multi-byte breaks
    // are compared as UTF-8 bytes, and `substr` shortens itself near the end, so no read passes
    // it.
    const char c = text[i];
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (text.substr(i, 2) == "\u0085") return 2;
    if (text.substr(i, 3) == "\u2028" || text.substr(i, 3) == "\u2029") return 3;
    return 0;
}

std::string trimmedBlanks(std::string_view piece) {
    const auto first = piece.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = piece.find_last_not_of(" \t");
    return std::string(piece.substr(first, last - first + 1));
}

// The caller guarantees that `from + count` lies within the text; `parseStamp` does so by its
// length check. At most four digits are read, so `out` cannot overflow.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; `parseStamp` tests the month first in its
// condition.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

} // namespace

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size();) {
        // The position just past the end acts as a break of length 1, so the last piece is stored
        // without special code. "a\r\n b " has 6 bytes: the break at 1 stores "a", and the end at
        // 6 stores "b".
        const std::size_t length = i < text.size() ? breakLength(text, i) : 1;
        if (length == 0) {
            ++i;
            continue;
        }
        // Tests the length before trimming, which is why a piece of blanks survives as an empty
        // line while two adjacent breaks add nothing.
        if (i > start) out.push_back(trimmedBlanks(text.substr(start, i - start)));
        i += length;
        start = i;
    }
    return out;
}

std::optional<Date> parseStamp(std::string_view s) {
    // yyyy-MM-dd-HHmmss
    if (s.size() != 17 || s[4] != '-' || s[7] != '-' || s[10] != '-') return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || !digits(s, 5, 2, month) || !digits(s, 8, 2, day) || !digits(s, 11, 2, hour) ||
        !digits(s, 13, 2, minute) || !digits(s, 15, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets `mktime` decide whether daylight saving applies; a zero here would read summer stamps
    // as standard time.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    // -1 is the error value but also a real moment, one second before the epoch. By time zone that
    // second falls in local 1969 or 1970, so in those years -1 is accepted.
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    // mktime moves a time inside a clock change; such a stamp names no moment.
    if (local.tm_hour != hour || local.tm_min != minute || local.tm_mday != day) return std::nullopt;
    return Date::fromEpoch(static_cast<double>(t));
}

std::string formatStamp(Date date) {
    // Rounds down rather than toward zero, so -0.5 belongs to second -1, not 0.
    const auto t = static_cast<std::time_t>(std::floor(date.sinceEpoch));
    std::tm local{};
    // An empty result equals no parsed stamp, so a caller that compares the two rejects the date.
    if (!::localtime_r(&t, &local)) return {};
    // Room for six fields of any int value, so no stamp is ever cut short.
    char text[72];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace bw::ToolText
