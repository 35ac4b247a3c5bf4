/*
 * Compares SHA-256 digests with known hex strings, through the one-call form and through update()
 * and finish() on one object.
 */
#include "platform/Sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

// FIPS 180-2 test vectors, fed whole and in uneven pieces.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256::hex(*Sha256::of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hex(*Sha256::of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1'000'000, 'a');
    Sha256 pieces;
    // 4099 is 64 * 64 + 3, so successive pieces end three bytes further into a 64-byte block;
    // substr cuts the last piece short.
    for (std::size_t at = 0; at < million.size(); at += 4099)
        ASSERT_TRUE(pieces.update(std::string_view(million).substr(at, 4099)));
    auto digest = pieces.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(Sha256::hex(*digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_FALSE(pieces.finish()); // used up
}

} // namespace
} // namespace bw
