// The preview lock every screen shares.

#include "ui/ScreenRules.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ScreenRules, PreviewLocksUnlessMarketing) {
    EXPECT_FALSE(locked(false, false));
    EXPECT_TRUE(locked(true, false));
    EXPECT_FALSE(locked(true, true));
    EXPECT_FALSE(locked(false, true));
}

} // namespace
} // namespace bw
