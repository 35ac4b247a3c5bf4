/*
 * Checks that a sample's id is its pid, a hyphen and its start in epoch seconds, written with the
 * fewest digits that identify the double and at least one decimal, as in 7-2.0.
 */
#include "model/ProcessSample.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ProcessSample, IdJoinsPidAndShortestStart) {
    const struct {
        std::int32_t pid;
        double start;
        const char* id;
    } cases[] = {
        {7, 1.5, "7-1.5"},
        {7, 2.0, "7-2.0"},
        {7, 0.0, "7-0.0"},
        {123, 1700000000.0, "123-1700000000.0"},
        {123, 1700000000.25, "123-1700000000.25"},
        {9, 1700000000.1, "9-1700000000.1"},
    };
    for (const auto& c : cases) {
        ProcessSample s;
        s.pid = c.pid;
        s.startedAt = Date::fromEpoch(c.start);
        EXPECT_EQ(s.id(), c.id);
    }
}

} // namespace
} // namespace bw
