/*
 * Checks the JSON form of a memory status and how one is worked out from raw counters. Counters
 * are set by hand and passed to MemoryReader::status with a fixed date, so these results don't
 * depend on the machine, except for the last check.
 */
#include "system/MemoryStatus.hpp"

#include "model/BWJSON.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(MemoryStatus, JsonLeavesAbsentFiguresOut) {
    MemoryStatus bare{Date::fromEpoch(1772357405), std::nullopt, 8589934592, std::nullopt, std::nullopt};
    auto text = BWJSON::encode(bare);
    ASSERT_TRUE(text.ok());
    // Keys come out in alphabetical order and absent figures are left out rather than written as
    // null.
    EXPECT_EQ(*text, R"({"installedBytes":8589934592,"sampledAt":"2026-03-01T09:30:05Z"})");
    auto back = BWJSON::decode<MemoryStatus>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bare);

    MemoryStatus full{Date::fromEpoch(1772357405), MemoryPressure::critical, 100, 20, 30};
    auto fullText = BWJSON::encode(full);
    ASSERT_TRUE(fullText.ok());
    EXPECT_EQ(*fullText, R"({"compressedBytes":20,"installedBytes":100,"pressure":"critical",)"
                         R"("sampledAt":"2026-03-01T09:30:05Z","swapUsedBytes":30})");
    EXPECT_EQ(*BWJSON::decode<MemoryStatus>(*fullText), full);

    // Installed bytes and the sample date are both required, and an unknown pressure name fails
    // the decoding instead of reading as absent.
    EXPECT_FALSE(BWJSON::decode<MemoryStatus>(R"({"sampledAt":"2026-03-01T09:30:05Z"})").ok());
    EXPECT_FALSE(BWJSON::decode<MemoryStatus>(R"({"installedBytes":1})").ok());
    EXPECT_FALSE(
        BWJSON::decode<MemoryStatus>(R"({"installedBytes":1,"sampledAt":"2026-03-01T09:30:05Z","pressure":"severe"})")
            .ok());
}

TEST(MemoryStatus, EachFigureIsIndependent) {
    // No zswap and no zram: compressed memory is absent while pressure and swap stay.
    MemoryCounters c;
    c.totalBytes = 4096;
    c.swapTotalBytes = 1000;
    c.swapFreeBytes = 400;
    c.stall = MemoryStall{20.0, 1.0};
    MemoryStatus s = MemoryReader::status(c, Date::fromEpoch(5));
    // Swap in use is total less free, 1000 - 400 = 600.
    EXPECT_EQ(s, (MemoryStatus{Date::fromEpoch(5), MemoryPressure::warning, 4096, std::nullopt, 600}));

    // Only pressure unreadable, and swap figures that contradict each other.
    c.stall.reset();
    c.swapFreeBytes = 2000;
    c.zramStoredBytes = 7;
    c.zswappedBytes = 3;
    s = MemoryReader::status(c, Date::fromEpoch(5));
    // Compressed memory adds the zram and zswap figures, 7 + 3 = 10. Free swap of 2000 exceeds the
    // total of 1000, so swap in use is absent rather than negative or wrapped around.
    EXPECT_EQ(s, (MemoryStatus{Date::fromEpoch(5), std::nullopt, 4096, 10, std::nullopt}));

    // Without /proc/meminfo the installed memory still comes from the system.
    EXPECT_GT(MemoryReader::status(MemoryCounters{}, Date::fromEpoch(5)).installedBytes, 0u);
}

} // namespace
} // namespace bw
