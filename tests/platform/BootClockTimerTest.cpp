/*
 * Arms a real timer and watches its descriptor with poll, checking the clock it uses, a single
 * expiry, re-arming and disarming. The steps share one timer, so their order matters.
 */
#include "platform/BootClockTimer.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <string>

namespace bw {
namespace {

using namespace std::chrono_literals;

// A timeout, a poll error or an event without POLLIN all count as not readable; 0 milliseconds
// looks without waiting.
bool readableWithin(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1 && (p.revents & POLLIN);
}

TEST(BootClockTimer, CountsOnTheBootClockAndFiresOnce) {
    auto timer = BootClockTimer::make();
    ASSERT_TRUE(timer);
    // The kernel names the clock of a timer descriptor: 7 is CLOCK_BOOTTIME.
    const std::string info = test::slurp("/proc/self/fdinfo/" + std::to_string(timer->fd()));
    EXPECT_NE(info.find("clockid: 7"), std::string::npos) << info;

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(timer->arm(40ms));
    EXPECT_FALSE(readableWithin(timer->fd(), 10));
    ASSERT_TRUE(readableWithin(timer->fd(), 2000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    EXPECT_TRUE(timer->consume());
    EXPECT_FALSE(timer->consume());
    EXPECT_FALSE(readableWithin(timer->fd(), 0));

    // Re-arming replaces the earlier deadline; disarming cancels it.
    ASSERT_TRUE(timer->arm(10s));
    // A zero expiry disarms a timerfd, yet arming with 0 must fire at once. Its expiry is left
    // unconsumed, so the last poll also shows that no old one survives.
    ASSERT_TRUE(timer->arm(0ns));
    EXPECT_TRUE(readableWithin(timer->fd(), 1000));
    ASSERT_TRUE(timer->arm(30ms));
    timer->disarm();
    EXPECT_FALSE(readableWithin(timer->fd(), 80));
}

} // namespace
} // namespace bw
