#pragma once
// Small text helpers of the fleet's HTTP parsers (ASCII only).

#include <string>
#include <string_view>

namespace bw::HTTPText {

// Without leading and trailing spaces and tabs.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace bw::HTTPText
