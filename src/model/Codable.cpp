/*
 * Converts doubles and dates to and from JSON values, and turns unreadable JSON text into a
 * DecodeError. The coders return a bool and fill the error argument only when they return false.
 * The CodingContext picks the date form, either a number of seconds from the 2001 reference or UTC
 * text in whole seconds. The text form goes through day numbers in both directions, and the reader
 * accepts only instants that the writer can express.
 */
#include "model/Codable.hpp"

#include <cmath>
#include <cstdio>

namespace bw {

// Empty parts are left out with their separators, so a wrong type with path p and detail d reads
// "wrong type at p: d". The offset is not part of the text.
std::string DecodeError::describe() const {
    std::string out;
    switch (code) {
    case DecodeErrorCode::syntax: out = "not valid JSON"; break;
    case DecodeErrorCode::missingKey: out = "missing key"; break;
    case DecodeErrorCode::nullValue: out = "null value"; break;
    case DecodeErrorCode::wrongType: out = "wrong type"; break;
    case DecodeErrorCode::numberOutOfRange: out = "number out of range"; break;
    case DecodeErrorCode::unknownEnumText: out = "unknown text"; break;
    case DecodeErrorCode::invalidDate: out = "invalid date"; break;
    }
    if (!path.empty()) out += " at " + path;
    if (!detail.empty()) out += ": " + detail;
    return out;
}

// Returns false in every case, so a decoder can report the mismatch and leave in one return
// statement. The path stays empty because the place of the value is not known here.
bool decodeWrongType(const JSON& json, std::string_view expected, DecodeError& error) {
    error = DecodeError{DecodeErrorCode::wrongType,
                        {},
                        "expected " + std::string(expected) + ", found " + std::string(kindName(json.kind())),
                        0};
    return false;
}

bool JSONCoding<double>::encode(double v, JSON& out, const CodingContext&, EncodeError& error) {
    // JSON has no form for NaN or infinity, so these fail and leave the output untouched.
    if (!std::isfinite(v)) {
        error = EncodeError{EncodeErrorCode::nonFiniteNumber, {}};
        return false;
    }
    out = JSON(v);
    return true;
}

bool JSONCoding<double>::decode(const JSON& json, double& out, const CodingContext&, DecodeError& error) {
    // A whole number in the JSON is accepted for a double too. Beyond 2^53 the cast can lose the
    // lowest digits.
    if (auto i = json.integer()) {
        out = static_cast<double>(*i);
        return true;
    }
    if (auto d = json.number()) {
        out = *d;
        return true;
    }
    return decodeWrongType(json, "number", error);
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
static std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the floor.
    // January of year 0 counts as year -1 and must land in era -1 as year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The term with 153 gives the days before a month counted from March: April is month 1 and
    // yields 155 / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, with the same March-based years: day 0 gives day 306 of year 1969,
// which is January 1, 1970.
static CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. Without this the last days of an era would
    // spill into a later year; day 146,096 still belongs to year 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{y + (m <= 2), m, d};
}

static bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
static unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

std::optional<std::string> iso8601Text(Date date) {
    // Floor drops the fraction toward the past on both sides of 1970: half a second before the
    // epoch is written as 1969-12-31T23:59:59Z.
    const double seconds = std::floor(date.sinceEpoch);
    if (!std::isfinite(seconds)) return std::nullopt;
    // The limits keep the year within the four digits that the format and parseISO8601 use, years
    // 0 to 9999, and keep the cast below within range.
    static const double earliest = static_cast<double>(daysFromCivil(0, 1, 1)) * 86400.0;
    static const double latest = static_cast<double>(daysFromCivil(10000, 1, 1)) * 86400.0;
    if (seconds < earliest || seconds >= latest) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(seconds);
    std::int64_t days = whole / 86400;
    std::int64_t rest = whole % 86400;
    // The remainder takes the sign of the dividend, so -1 second gives day 0 and rest -1,
    // corrected here to day -1 and second 86,399.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const CivilDate c = civilFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(c.year), c.month, c.day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return std::string(buf);
}

// Takes digits only, so signs and spaces fail. On failure the value may hold a partial result.
static bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<Date> parseISO8601(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The shortest accepted form has 19 characters up to the seconds and then "Z", so the fixed
    // positions below, index 19 included, exist.
    if (text.size() < 20) return std::nullopt;
    if (!readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
        !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    // The month is tested first because daysInMonth relies on it. A leap second, written as 60, is
    // refused.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    std::size_t i = 19;
    double fraction = 0;
    if (text[i] == '.') {
        ++i;
        const std::size_t start = i;
        // Each digit weighs a tenth of the one before, so ".25" adds 0.2 and then 0.05. The number
        // of digits is not limited, but a bare point is refused.
        double scale = 0.1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            fraction += (text[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    if (i >= text.size()) return std::nullopt;
    int offsetSeconds = 0;
    if (text[i] == 'Z') {
        ++i;
    } else if (text[i] == '+' || text[i] == '-') {
        int oh = 0, om = 0;
        // The offset needs its colon: "+02:00" is read and "+0200" is not. The length test comes
        // before the colon is looked at.
        if (!readDigits(text, i + 1, 2, oh) || i + 3 >= text.size() || text[i + 3] != ':' ||
            !readDigits(text, i + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (text[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus its offset is UTC, so 12:00 at +02:00 becomes 10:00.
    const std::int64_t whole = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    const Date date = Date::fromEpoch(static_cast<double>(whole) + fraction);
    // An offset can move the instant out of the years that can be written back.
    if (!iso8601Text(date)) return std::nullopt;
    return date;
}

bool encodeDate(Date date, JSON& out, const CodingContext& context, EncodeError& error) {
    // Tested before the form is chosen, so a non-finite date gives the same error in both and
    // dateOutOfRange is left for years outside the text form. The number form has no such limit
    // and keeps fractions.
    if (!std::isfinite(date.sinceEpoch)) {
        error = EncodeError{EncodeErrorCode::nonFiniteNumber, {}};
        return false;
    }
    if (context.dates == DateCoding::secondsSince2001) {
        out = JSON(date.sinceReference());
        return true;
    }
    auto text = iso8601Text(date);
    if (!text) {
        error = EncodeError{EncodeErrorCode::dateOutOfRange, {}};
        return false;
    }
    out = JSON(std::move(*text));
    return true;
}

bool decodeDate(const JSON& json, Date& out, const CodingContext& context, DecodeError& error) {
    if (context.dates == DateCoding::secondsSince2001) {
        // As for plain doubles, whole and fractional numbers are both accepted.
        if (auto i = json.integer()) {
            out = Date::fromReference(static_cast<double>(*i));
            return true;
        }
        if (auto d = json.number()) {
            out = Date::fromReference(*d);
            return true;
        }
        return decodeWrongType(json, "number", error);
    }
    const std::string* text = json.string();
    if (text == nullptr) return decodeWrongType(json, "string", error);
    auto date = parseISO8601(*text);
    if (!date) {
        error = DecodeError{DecodeErrorCode::invalidDate, {}, "not an ISO 8601 date: \"" + *text + "\"", 0};
        return false;
    }
    out = *date;
    return true;
}

// Carries the parser's message and offset over, so callers handle one error type for bad syntax
// and for bad values.
Result<JSON, DecodeError> parseJSONText(std::string_view text) {
    auto parsed = JSON::parse(text);
    if (!parsed) {
        const JSONParseError& e = parsed.error();
        return fail(DecodeError{DecodeErrorCode::syntax, {}, e.describe(), e.offset});
    }
    return std::move(parsed).value();
}

} // namespace bw
