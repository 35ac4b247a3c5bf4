#pragma once
// The command-line tool's text output: one reply of the application, read as
// the record its verb's method returns, turned into text for a person at a
// terminal. Every table cell, and the few ids that head a block, is cleaned of
// control, format and line-break characters (each becomes a space) and cut to
// 160 user-perceived characters, so a file, process or machine name cannot
// move the cursor, clear the screen or break a row.
//
// Sizes use the file style (base 1000) and memory the memory style (base
// 1024) of ByteCountText; times are phrases relative to a given now.

#include "model/Codable.hpp"
#include "model/JSON.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::CLI {

inline constexpr std::size_t cellCharacters = 160;

// The text with the characters the window marks in names (controls, format
// characters, line breaks, the characters that show nothing) written as the
// window's marks ("\n", "\u202E"): Unicode::withMarks. Nothing removed.
std::string safe(std::string_view text);
// The text cut to its first 160 characters, then made safe.
std::string cell(std::string_view text);

// Rows of cells as an aligned table: cells cleaned and cut, as many columns
// as the first row has, each column as wide as its widest cell (counted in
// characters), cells joined by two spaces, the last cell of a row never
// padded, rows joined by line feeds with none after the last.
std::string table(const std::vector<std::vector<std::string>>& rows);

// "Unknown" for no date, else the date's phrase relative to `now`.
std::string relative(const std::optional<Date>& date, Date now);

// The text of one verb's reply. Fails when the reply is not the verb's record,
// and for mcp, which has no text form.
Result<std::string, DecodeError> describe(std::string_view verb, const JSON& reply, Date now);

} // namespace bw::CLI
