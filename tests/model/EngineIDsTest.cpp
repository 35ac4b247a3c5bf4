/*
 * Checks random identifiers made from three sources of bytes: the default one, a constant one and
 * one that reports failure. The failing source runs in forked children, because separate processes
 * show whether the fallback starts differently in each.
 */
#include "model/EngineIDs.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

// The first fallback identifier of a fresh child process.
std::string fallbackInChild() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        auto id = EngineIDs::random([](std::span<std::uint8_t>) { return false; });
        ssize_t written = ::write(fds[1], id.data(), id.size());
        // Leaves without running the exit handlers or flushing the buffers inherited from the test
        // process.
        _exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    // The parent has closed its own write end, so a child that dies early gives end of file here
    // instead of a endless wait.
    ssize_t got = child > 0 ? ::read(fds[0], buffer, sizeof buffer) : 0;
    ::close(fds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
}

TEST(EngineIDs, RandomIdentifiersAreHexAndDistinct) {
    auto a = EngineIDs::random();
    auto b = EngineIDs::random();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);

    auto constant = [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), 0xa5);
        return true;
    };
    // Sixteen bytes of 0xa5 at two digits each give 32 characters.
    EXPECT_EQ(EngineIDs::random(constant), "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5");
}

TEST(EngineIDs, FallbackGeneratorIsNeverSeededTheSameWay) {
    // Two fresh processes whose system source fails must still differ.
    auto first = fallbackInChild();
    auto second = fallbackInChild();
    ASSERT_EQ(first.size(), 32u);
    ASSERT_EQ(second.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
}

} // namespace
} // namespace bw
