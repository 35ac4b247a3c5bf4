#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC as a double, like the
// wall-clock dates the records carry. Dates in the journal are written as
// seconds since 2001-01-01 (the reference date); the conversions live here.

#include <compare>
#include <functional>

namespace bw {

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double referenceOffset = 978307200.0;
    static constexpr double secondsPerDay = 86400.0;

    double sinceEpoch = 0;

    static Date now();
    static constexpr Date fromEpoch(double seconds) { return Date{seconds}; }
    static constexpr Date fromReference(double seconds) { return Date{seconds + referenceOffset}; }
    constexpr double sinceReference() const { return sinceEpoch - referenceOffset; }
    constexpr Date adding(double seconds) const { return Date{sinceEpoch + seconds}; }
    constexpr double secondsSince(Date other) const { return sinceEpoch - other.sinceEpoch; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

// The wall clock as an injectable function; tests pass a fixed one.
using WallClock = std::function<Date()>;
inline WallClock systemWallClock() {
    return [] { return Date::now(); };
}

} // namespace bw
