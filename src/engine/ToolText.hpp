#pragma once
// Reading the text that system tools print: its lines, and the local date
// stamps ("2024-03-09-141502", year-month-day-hourminutesecond in the
// process's time zone) that name snapshots and backups.

#include "platform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::ToolText {

// The text (valid UTF-8) cut at every line break (LF, VT, FF, CR, CR LF,
// U+0085, U+2028, U+2029) with empty pieces dropped, then each piece trimmed
// of spaces and tabs; a piece of only blanks stays as an empty line.
std::vector<std::string> lines(std::string_view text);

// The date a stamp names in local time: exactly four, two and two digits,
// a dash and six digits, separated by dashes, every field in its calendar
// range. Nothing for any other text or a local time the clock skipped.
std::optional<Date> parseStamp(std::string_view stamp);

// The local-time stamp of a date (whole seconds).
std::string formatStamp(Date date);

} // namespace bw::ToolText
