/*
 * Drives one reader over a socket pair through whole lines, a timeout and end of stream, then a
 * second reader over a pipe. The test writes the bytes itself before it reads, so the outcomes
 * rest on what is buffered and on the time limits, with no second thread.
 */
#include "agent/SocketLineReader.hpp"

#include "ScriptedServer.hpp"
#include "platform/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw {
namespace {

TEST(SocketLineReaderTest, LinesAcrossReadsAndEndOfStream) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd mine(pair[0]), theirs(pair[1]);
    ASSERT_TRUE(test::writeAll(theirs.get(), "one\ntwo\nhal"));
    SocketLineReader reader(mine.get());
    EXPECT_EQ(reader.next(1).valueOr(std::nullopt), std::optional<std::string>("one"));
    EXPECT_EQ(reader.next(1).valueOr(std::nullopt), std::optional<std::string>("two"));
    // No whole line in time: a timeout, however much of it came.
    auto late = reader.next(0.2);
    ASSERT_FALSE(late);
    EXPECT_EQ(std::get<SocketError>(late.error()), SocketError("receive", ETIMEDOUT));
    theirs.reset();
    auto end = reader.next(1);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value()); // the half line is dropped

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    ASSERT_EQ(::write(writeEnd.get(), "piped\n", 6), 6);
    SocketLineReader pipeReader(readEnd.get());
    // A pipe is no socket, and recv would fail on it with ENOTSOCK; this read passes true as its
    // second argument.
    EXPECT_EQ(pipeReader.next(1, true).valueOr(std::nullopt), std::optional<std::string>("piped"));
}

} // namespace
} // namespace bw
