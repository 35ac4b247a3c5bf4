#pragma once
// SemanticVersion: a Semantic Versioning 2.0.0 version text, ordered by its
// precedence. Numbers stay digit strings, so no value is too large to order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct SemanticVersion {
    std::vector<std::string> core;       // major, minor, patch
    std::vector<std::string> prerelease; // empty for a release; build metadata is dropped

    // Nothing for a text that is not a version: over 256 bytes, not of the
    // MAJOR.MINOR.PATCH[-pre][+build] form, a number with a leading zero, or
    // a numeric pre-release identifier with a leading zero.
    static std::optional<SemanticVersion> parse(std::string_view text);

    // Precedence order; versions that differ only in build metadata are equal.
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

} // namespace bw
