/*
 * Checks that levels 1, 2 and 4 map to a memory pressure, while 3, which lies between them, and 0,
 * 5 and -1 give none.
 */
#include "system/MemoryStatus.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(MemoryPressure, KernelLevels) {
    const std::pair<std::int32_t, std::optional<MemoryPressure>> cases[] = {
        {1, MemoryPressure::normal},
        {2, MemoryPressure::warning},
        {4, MemoryPressure::critical},
        {0, std::nullopt},
        {3, std::nullopt},
        {5, std::nullopt},
        {-1, std::nullopt},
    };
    for (auto [level, expected] : cases) EXPECT_EQ(memoryPressure(level), expected) << level;
}

} // namespace
} // namespace bw
