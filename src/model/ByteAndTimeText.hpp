#pragma once
// English texts for byte counts and for a moment relative to now, shared by
// the command-line tool and the application's display. No locale is read:
// the words, digits and separators below are fixed, so a text reads the same
// on every machine and tests can hold exact strings.

#include "platform/Date.hpp"

#include <cstdint>
#include <string>

namespace bw {

// File style counts storage in multiples of 1000; memory style counts memory
// in multiples of 1024. Both use the unit words KB, MB, GB, TB, PB and EB.
enum class ByteCountStyle { file, memory };

struct ByteCountText {
    // The count in the largest unit it reaches, rounded half to even:
    // - 0 is "Zero KB";
    // - below one KB (1000 or 1024 bytes): the whole number and "byte" or
    //   "bytes" ("1 byte", "999 bytes", "1,023 bytes" in memory style);
    // - KB with no fraction digit, MB with at most one, GB and above with at
    //   most two; trailing zeros of the fraction are dropped ("1 KB",
    //   "1.5 MB", "9.22 EB"); a value that rounds up to the next unit is
    //   written in that unit (999,999 bytes in file style is "1 MB");
    // - digits are ASCII, "." separates the fraction and "," groups thousands;
    // - a negative count is its magnitude's text after "-", the most negative
    //   64-bit count included ("-8 EB" in memory style).
    // So 2^35 bytes in memory style is "32 GB" and 2^30 is "1 GB".
    static std::string format(std::int64_t bytes, ByteCountStyle style);
};

struct RelativeTimeText {
    // `date` as seen from `now` (pass the clock's reading, so tests fix it):
    // "now" within one second either way; otherwise the count of the largest
    // unit that fits, truncated toward zero, with the full unit word, singular
    // for 1: "5 minutes ago", "in 1 hour". Units: second, minute (60 s), hour
    // (3,600 s), day (86,400 s), week (7 days), month (30 days) and year
    // (365 days); 29 days are "4 weeks", 364 days "12 months". Counts group thousands with ","; a date that is
    // not a finite number of seconds reads "Unknown".
    static std::string phrase(Date date, Date now);
};

} // namespace bw
