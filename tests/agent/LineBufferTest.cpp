#include "agent/LineBuffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(LineBufferTest, FramesLinesAtTheLimit) {
    LineBuffer buffer;
    buffer.append("first\r\n\nsecond\nthi");
    std::vector<std::string> lines;
    for (;;) {
        auto line = buffer.next();
        ASSERT_TRUE(line);
        if (!*line) break;
        lines.push_back(**line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first\r", "", "second"}));
    EXPECT_EQ(buffer.pending(), 3u);

    LineBuffer exact;
    exact.append(std::string(RPC::maxLine, 'x'));
    ASSERT_TRUE(exact.next());
    exact.append("\nnext\n");
    auto line = exact.next();
    ASSERT_TRUE(line && *line);
    EXPECT_EQ((*line)->size(), RPC::maxLine);
    EXPECT_EQ(exact.next().valueOr(std::nullopt), std::optional<std::string>("next"));

    // One byte more is refused as soon as it is held, before any newline.
    LineBuffer over;
    over.append(std::string(RPC::maxLine, 'x'));
    ASSERT_TRUE(over.next());
    over.append("x");
    EXPECT_EQ(over.next().error(), RPCFault::tooLarge());
}

TEST(LineBufferTest, LineFedByteByByteIsScannedOnce) {
    // Feeding a 1 MiB line one byte at a time costs linear time only because
    // each search resumes where the last stopped; a rescan from the start
    // would take hours here.
    LineBuffer buffer;
    for (std::size_t i = 0; i < RPC::maxLine; ++i) {
        buffer.append("y");
        auto line = buffer.next();
        ASSERT_TRUE(line && !*line);
        ASSERT_EQ(buffer.searched(), i + 1);
    }
    buffer.append("\n");
    auto line = buffer.next();
    ASSERT_TRUE(line && *line);
    EXPECT_EQ((*line)->size(), RPC::maxLine);
    EXPECT_EQ(buffer.pending(), 0u);
    EXPECT_EQ(buffer.searched(), 0u);
}

} // namespace
} // namespace bw
