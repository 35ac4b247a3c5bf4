/*
 * Composes accents and folds case in UTF-8 text, converting well-formed runs and keeping other
 * bytes as they are.
 */
#include "platform/PathText.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(PathText, ComposesAndFoldsWellFormedRunsOnly) {
    EXPECT_EQ(PathText::composed("Cafe\xcc\x81"), "Caf\xc3\xa9");
    EXPECT_EQ(PathText::composedFolded("Cafe\xcc\x81"), "caf\xc3\xa9");
    EXPECT_EQ(PathText::composedFolded("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(PathText::composedFolded("Stra\xc3\x9f" "e"), "strasse");
    // Ill-formed bytes stay as they are between converted runs.
    EXPECT_EQ(PathText::composedFolded("A\xff" "Cafe\xcc\x81\xfe"), "a\xff" "caf\xc3\xa9\xfe");
    // The first three bytes encode a surrogate, which UTF-8 forbids, so only the e and its accent
    // are joined.
    EXPECT_EQ(PathText::composed("\xed\xa0\x80" "e\xcc\x81"), "\xed\xa0\x80\xc3\xa9");
}

} // namespace
} // namespace bw
