/*
 * Checks that the home total adds the first size of each folder, 100 + 23 = 123, and starts at
 * zero.
 */
#include "model/DiskStatus.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(DiskOverview, HomeMeasuredBytesSumsAllocated) {
    DiskOverview overview;
    EXPECT_EQ(overview.homeMeasuredBytes(), 0);
    overview.homeFolders = {{"Documents", {100, 7, 3}, Coverage::full()}, {"Music", {23, 0, 1}, Coverage::full()}};
    EXPECT_EQ(overview.homeMeasuredBytes(), 123);
}

} // namespace
} // namespace bw
