/*
 * Pins the exact JSON text of an inventory key and decodes it back.
 */
#include "model/AppInventoryKey.hpp"

#include "model/BWJSON.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(AppInventoryKey, JsonRoundTrip) {
    AppInventoryKey key{"/Applications/A.app", FileIdentity{1, 2}, FileMetadata::Timestamp{3, 4}, "x.y", 5};
    auto text = BWJSON::encode(key);
    ASSERT_TRUE(text.ok());
    // Keys stand in alphabetical order at both levels, and slashes are escaped; changing either
    // fails here.
    EXPECT_EQ(*text, R"({"birth":{"nanoseconds":4,"seconds":3},"bundleID":"x.y","generation":5,)"
                     R"("identity":{"device":1,"inode":2},"path":"\/Applications\/A.app"})");
    EXPECT_EQ(*BWJSON::decode<AppInventoryKey>(*text), key);
}

} // namespace
} // namespace bw
