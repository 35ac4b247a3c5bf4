/*
 * Splits a version text into checked strings and orders two such versions without ever converting
 * a number to an integer. Parsing peels the text from its end: build metadata is checked and cut
 * off, then the pre-release part, and what remains must be three numbers. The split step keeps
 * empty pieces so that the checks after it can reject them. The ordering depends on parsing having
 * refused leading zeros, because it takes a longer digit string for a larger number.
 */
#include "system/SemanticVersion.hpp"

#include <algorithm>

namespace bw {
namespace {

constexpr std::size_t maxLength = 256;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// True for an empty string as well, so callers that need a number test for emptiness themselves.
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// Gives at least one part and keeps empty ones: "1..2" becomes "1", "", "2", and an empty text
// becomes one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-].
bool validIdentifiers(const std::vector<std::string>& parts) {
    return std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
        return !p.empty() && std::all_of(p.begin(), p.end(), isIdentifierChar);
    });
}

// Digit strings without leading zeros: the shorter is smaller, then as text.
int compareNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compareIdentifiers(const std::string& a, const std::string& b) {
    const bool na = allDigits(a), nb = allDigits(b);
    if (na && nb) return compareNumbers(a, b);
    if (na != nb) return na ? -1 : 1; // numeric identifiers come first
    int c = a.compare(b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    if (text.size() > maxLength) return std::nullopt;
    std::string_view rest = text;
    // The build part goes first because it may hold hyphens: in "1.0.0+a-b" a search for the
    // hyphen first would take "b" for a pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        if (!validIdentifiers(split(rest.substr(plus + 1), '.'))) return std::nullopt;
        rest = rest.substr(0, plus);
    }
    SemanticVersion version;
    std::string_view core = rest;
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        core = rest.substr(0, dash);
        version.prerelease = split(rest.substr(dash + 1), '.');
        if (!validIdentifiers(version.prerelease)) return std::nullopt;
        // Only identifiers made wholly of digits are held to this: "01" is refused, while "0" and
        // "0a1" pass.
        for (const std::string& id : version.prerelease)
            if (id.size() > 1 && id[0] == '0' && allDigits(id)) return std::nullopt;
    }
    version.core = split(core, '.');
    if (version.core.size() != 3) return std::nullopt;
    for (const std::string& number : version.core) {
        if (number.empty() || !allDigits(number) || (number.size() > 1 && number[0] == '0')) return std::nullopt;
    }
    return version;
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    for (std::size_t i = 0; i < std::min(a.core.size(), b.core.size()); ++i) {
        if (int c = compareNumbers(a.core[i], b.core[i])) return c < 0;
    }
    // With equal cores a pre-release sorts before its release; two releases are equal, so neither
    // is less.
    if (a.prerelease.empty() || b.prerelease.empty()) return !a.prerelease.empty() && b.prerelease.empty();
    for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
        if (int c = compareIdentifiers(a.prerelease[i], b.prerelease[i])) return c < 0;
    }
    // The shared identifiers are equal here, so the shorter list comes first: "alpha" before
    // "alpha.1".
    return a.prerelease.size() < b.prerelease.size();
}

} // namespace bw
