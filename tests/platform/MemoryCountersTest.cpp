/*
 * Reads memory figures from a meminfo file, a pressure file and a folder of block devices, then
 * turns pressure text into a level. Fixtures in a temporary folder replace the system's own files,
 * so the expected figures are fixed. A missing source must leave its optional figures empty, which
 * differs from a real zero such as a machine without swap.
 */
#include "platform/MemoryCounters.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// SwapCached and Zswap stand beside SwapTotal and Zswapped, so matching only part of a name would
// pick up the wrong figure.
const char* meminfo = "MemTotal:       24682080 kB\n"
                      "MemFree:        24433532 kB\n"
                      "SwapCached:            0 kB\n"
                      "SwapTotal:       2097148 kB\n"
                      "SwapFree:        1048572 kB\n"
                      "Zswap:              100 kB\n"
                      "Zswapped:           400 kB\n"
                      "HugePages_Total:       0\n";

TEST(MemoryCounters, ReadsFixtureFilesIncludingZramDevices) {
    test::TempDir dir;
    MemorySources sources{dir.write("meminfo", meminfo),
                          dir.write("pressure", "some avg10=12.50 avg60=3.00 avg300=1.00 total=123\n"
                                                "full avg10=0.40 avg60=0.10 avg300=0.00 total=45\n"),
                          dir.mkdir("block")};
    dir.write("block/zram0/mm_stat",
              "  8192     2048     4096        0     4096        0        0        0        0\n");
    dir.write("block/zram1/mm_stat", "1000 10 10 0 10 0 0 0 0\n");
    dir.write("block/vda/stat", "unrelated\n");

    MemoryCounters c = MemoryCounters::read(sources);
    EXPECT_EQ(c.totalBytes, 24682080ull * 1024);
    EXPECT_EQ(c.swapTotalBytes, 2097148ull * 1024);
    EXPECT_EQ(c.swapFreeBytes, 1048572ull * 1024);
    EXPECT_EQ(c.zswappedBytes, 400ull * 1024);
    // The first column of each mm_stat is summed: 8192 + 1000 = 9192. vda has no mm_stat and adds
    // nothing.
    EXPECT_EQ(c.zramStoredBytes, 9192u);
    ASSERT_TRUE(c.stall.has_value());
    EXPECT_DOUBLE_EQ(c.stall->someAvg10, 12.5);
    EXPECT_EQ(c.stall->fullAvg10, 0.4);
}

TEST(MemoryCounters, MissingSourcesLeaveTheirFiguresAbsent) {
    test::TempDir dir;
    MemorySources sources{dir.write("meminfo", "MemTotal: 1000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n"),
                          dir / "no-pressure", dir / "no-block"};
    MemoryCounters c = MemoryCounters::read(sources);
    EXPECT_EQ(c.totalBytes, 1024000u);
    EXPECT_EQ(c.swapTotalBytes, 0u);
    EXPECT_FALSE(c.zswappedBytes.has_value());
    EXPECT_FALSE(c.zramStoredBytes.has_value());
    EXPECT_FALSE(c.stall.has_value());

    MemoryCounters garbled;
    // One value is not a number, one exceeds the 64-bit maximum of about 1.8e19, and one name
    // lacks its colon; each line must leave the counters untouched.
    MemoryCounters::parseMeminfo("MemTotal: lots kB\nSwapTotal: 99999999999999999999 kB\nSwapFree 5 kB\n", garbled);
    EXPECT_EQ(garbled, MemoryCounters{});
}

TEST(MemoryCounters, PressureLevelsFromStall) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> level;
    };
    // Both figures at 9.99 stay at level 1, and 35 with 10 reaches 4. A "some" of 50 gives just 2
    // when "full" is missing, while a missing or unreadable "some" gives no level.
    const Case cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", 1},
        {"some avg10=9.99 avg60=0 avg300=0 total=0\nfull avg10=9.99 avg60=0 avg300=0 total=0\n", 1},
        {"some avg10=10.00 avg60=0 avg300=0 total=0\nfull avg10=2.00 avg60=0 avg300=0 total=0\n", 2},
        {"some avg10=35.00 avg60=0 avg300=0 total=0\nfull avg10=10.00 avg60=0 avg300=0 total=0\n", 4},
        {"some avg10=50.00 avg60=0 avg300=0 total=0\n", 2}, // no "full" line
        {"", std::nullopt},
        {"full avg10=50.00 avg60=0 avg300=0 total=0\n", std::nullopt},
        {"some avg10=abc avg60=0 avg300=0 total=0\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto stall = MemoryCounters::parsePressure(c.text);
        std::optional<std::int32_t> level;
        if (stall) level = MemoryPressureLevels::of(*stall);
        EXPECT_EQ(level, c.level) << c.text;
    }
}

} // namespace
} // namespace bw
