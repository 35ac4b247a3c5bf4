/*
 * Checks how raw disk figures, a mounted file system and the text of a snapshot tool become volume
 * values. Figures and listings are tested from tables, with a lambda in place of the tool, while
 * the reading of the root is compared with what df prints. In these results an absent optional
 * means that nothing could be determined, which is kept apart from a zero or an empty list.
 */
#include "engine/EngineVolume.hpp"

#include "engine/ToolText.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace bw {
namespace {

TEST(EngineVolume, FiguresGiveTheStatus) {
    const Date at = Date::fromEpoch(1000);
    struct Case {
        EngineVolume::Figures figures;
        std::optional<VolumeStatus> expected;
    };
    // The last two figures swap places in the status. A missing number gives no status, but a
    // missing name becomes "Disk". The last figure must lie between 0 and the capacity, both
    // included: 100 of 100 is kept, while 101 and -5 become -1. With a capacity of -1 the upper
    // bound does not apply, so 0 stays 0.
    const Case cases[] = {
        {{"Data", 100, 40, 60}, VolumeStatus{"Data", 100, 60, 40, at}},
        {{std::nullopt, 100, 40, 60}, VolumeStatus{"Disk", 100, 60, 40, at}},
        {{"Data", 100, 40, 0}, VolumeStatus{"Data", 100, 0, 40, at}},
        {{"Data", 100, 40, 100}, VolumeStatus{"Data", 100, 100, 40, at}},
        {{"Data", 100, 40, 101}, VolumeStatus{"Data", 100, -1, 40, at}},
        {{"Data", 100, 40, -5}, VolumeStatus{"Data", 100, -1, 40, at}},
        {{"Data", -1, 40, 0}, VolumeStatus{"Data", -1, 0, 40, at}},
        {{"Data", std::nullopt, 40, 60}, std::nullopt},
        {{"Data", 100, std::nullopt, 60}, std::nullopt},
        {{"Data", 100, 40, std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(EngineVolume::status(c.figures, at), c.expected);
}

TEST(EngineVolume, RootAgreesWithDf) {
    // Both readings within one second; on a busy disk the free figure moves,
    // so the same reading is compared within a small margin.
    FILE* df = ::popen("df -B1 --output=size,avail / | tail -n 1", "r");
    ASSERT_NE(df, nullptr);
    long long size = 0, avail = 0;
    // `-B1` makes df print bytes, the unit the volume is compared in, and tail drops the heading,
    // which leaves two numbers to parse.
    ASSERT_EQ(std::fscanf(df, "%lld %lld", &size, &avail), 2);
    ::pclose(df);
    auto volume = EngineVolume::read(Date::fromEpoch(5), "/");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->capacity, size);
    EXPECT_NEAR(static_cast<double>(volume->freeNow), static_cast<double>(avail), 64.0 * 1024 * 1024);
    EXPECT_EQ(volume->available, volume->freeNow);
    EXPECT_FALSE(volume->name.empty());
    EXPECT_EQ(volume->sampledAt, Date::fromEpoch(5));
    EXPECT_FALSE(volume->measurementUnavailable);
    // A path that does not exist gives no value, not a volume filled with zeros.
    EXPECT_FALSE(EngineVolume::read(Date{}, "/no/such/volume/here"));
}

TEST(EngineVolume, SnapshotListings) {
    // Expected dates come from the same kind of stamp text through ToolText, so the table does not
    // depend on how a stamp maps to an instant.
    const auto stamp = [](const char* text) { return ToolText::parseStamp(text); };
    using List = std::vector<SnapshotInfo>;
    struct Case {
        const char* name;
        std::optional<AppleTool::Capture> run;
        std::optional<List> expected;
    };
    // A recognised header with no entries is an empty list, but text with neither a header nor a
    // "com.apple." line is no list, even with status 0. Carriage returns, tabs and leading blanks
    // are trimmed, and "com.apple.other.thing" is dropped. The last field marks an os update,
    // which has no date even when a stamp follows its prefix.
    const Case cases[] = {
        {"header only", AppleTool::Capture{"Snapshots for disk /:\n", 0}, List{}},
        {"local header only", AppleTool::Capture{"Local snapshots for disk /:\n", 0}, List{}},
        {"entries with header",
         AppleTool::Capture{"Snapshots for disk /:\r\n  com.apple.TimeMachine.2024-03-09-141502.local\t\n"
                            "com.apple.os.update-ABCDEF\ncom.apple.other.thing\n",
                            0},
         List{{"com.apple.TimeMachine.2024-03-09-141502.local", stamp("2024-03-09-141502"), false},
              {"com.apple.os.update-ABCDEF", std::nullopt, true}}},
        {"no header but a com.apple. line", AppleTool::Capture{"something\ncom.apple.TimeMachine.not-a-date\n", 0},
         List{{"com.apple.TimeMachine.not-a-date", std::nullopt, false}}},
        {"os update whatever follows", AppleTool::Capture{"com.apple.os.update2024-03-09-141502\n", 0},
         List{{"com.apple.os.update2024-03-09-141502", std::nullopt, true}}},
        {"unrecognised with status 0", AppleTool::Capture{"No snapshots here\nnone\n", 0}, std::nullopt},
        {"status not 0", AppleTool::Capture{"Snapshots for disk /:\n", 1}, std::nullopt},
        {"not UTF-8", AppleTool::Capture{"Snapshots for disk \xff:\n", 0}, std::nullopt},
        {"empty", AppleTool::Capture{"\n\n", 0}, std::nullopt},
        {"no result", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts at 0 so that a tool that is not called, or is called with another timeout, fails
        // the check for 2.5.
        double seen = 0;
        auto tool = [&](double timeout) {
            seen = timeout;
            return c.run;
        };
        EXPECT_EQ(EngineVolume::snapshots(2.5, tool), c.expected) << c.name;
        EXPECT_EQ(seen, 2.5);
    }
}

TEST(EngineVolume, NoSnapshotToolOnThisSystemGivesNoList) {
    // The default tool can be present on some systems, where the outcome depends on the machine,
    // so the test applies only where it cannot be executed.
    if (::access(EngineVolume::snapshotTool.c_str(), X_OK) == 0) GTEST_SKIP() << "this system has the tool";
    EXPECT_FALSE(EngineVolume::snapshots());
}

} // namespace
} // namespace bw
