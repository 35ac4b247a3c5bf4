#include "app/MemoryPressureSource.hpp"

#include "QtTestApp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

TEST(MemoryPressureSource, EachLevelChangeIsOneEvent) {
    test::QtTestApp app;
    struct Row {
        std::vector<std::optional<std::int32_t>> readings; // the first one at activation
        int events;
    };
    const std::vector<Row> rows = {
        {{1, 1, 2, 2, 4, 1}, 3},           {{2, 1}, 1},
        {{std::nullopt, 2, 2}, 0},    // the first readable level only sets it
        {{1, std::nullopt, 1, 2}, 1}, // an unreadable moment is no change
        {{std::nullopt, std::nullopt}, 0},
    };
    for (const auto& row : rows) {
        size_t next = 0;
        int events = 0;
        MemoryPressureSource source([&] { ++events; },
                                    [&]() -> std::optional<std::int32_t> {
                                        const size_t i = next++;
                                        return i < row.readings.size() ? row.readings[i] : row.readings.back();
                                    },
                                    std::chrono::milliseconds(5));
        source.activate();
        source.activate();
        EXPECT_TRUE(test::QtTestApp::runUntil([&] { return next >= row.readings.size() + 2; }));
        EXPECT_EQ(events, row.events);
    }
    // The system's own reading is a level of the kernel's scale, or nothing.
    auto level = MemoryPressureSource::systemLevel();
    if (level) {
        EXPECT_TRUE(*level == 1 || *level == 2 || *level == 4);
    }
}

} // namespace
} // namespace bw
