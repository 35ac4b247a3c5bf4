/*
 * Checks that the texts of two enums convert both ways, since the same text serves as wording and
 * as lookup key.
 */
#include "system/UpdateReport.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(UpdateReport, RawTexts) {
    EXPECT_EQ(enumText(UpdateState::noOutdated), "noOutdated");
    EXPECT_EQ(enumFromText<UpdateState>("phased"), UpdateState::phased);
    // The lookup is case-sensitive.
    EXPECT_FALSE(enumFromText<UpdateState>("Phased").has_value());
    // Has to change with each value added to or removed from the enum.
    EXPECT_EQ(enumAllCases<UpdateState>().size(), 9u);

    const std::pair<UpdateParseError, const char*> texts[] = {
        {UpdateParseError::invalid, "unrecognized output"},
        {UpdateParseError::noCompatibleRelease, "no compatible release in the feed"},
        {UpdateParseError::unsafeFeed, "the feed does not use an HTTPS URL"},
        {UpdateParseError::largeFeed, "the feed exceeds 1 MB"},
        {UpdateParseError::unavailable, "the server did not return a feed"},
        {UpdateParseError::noInstalledVersion, "installed build number unavailable"},
    };
    for (auto [error, text] : texts) {
        EXPECT_EQ(rawValue(error), text);
        EXPECT_EQ(enumFromText<UpdateParseError>(text), error);
    }
    // Unlike UpdateState, this enum is looked up by its message, so the enumerator's own name
    // finds nothing.
    EXPECT_FALSE(enumFromText<UpdateParseError>("invalid").has_value());
}

} // namespace
} // namespace bw
