#pragma once
// LineBuffer: frames a byte stream into newline-terminated lines of at most
// RPC::maxLine bytes. It remembers how far it has searched, so a line that
// arrives in many small pieces is scanned once, and it refuses a line as soon
// as more than RPC::maxLine bytes are held without a newline, before the rest
// arrives. Only the newline is removed: a carriage return before it stays in
// the line, and two newlines in a row give an empty line.
//
// One per reader; not shared between threads.

#include "agent/RPC.hpp"
#include "platform/Result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

class LineBuffer {
public:
    void append(std::string_view bytes);
    // The next whole line without its newline, or nothing while no newline
    // has arrived; RPCFault::tooLarge once the line passes the limit.
    Result<std::optional<std::string>, RPCFault> next();

    // Bytes held that were not yet given out as lines.
    std::size_t pending() const { return data_.size() - head_; }
    // How many of those bytes, from the front, are known to hold no newline.
    std::size_t searched() const { return searched_; }

private:
    std::string data_;
    std::size_t head_ = 0;     // start of the bytes not yet given out
    std::size_t searched_ = 0; // counted from head_
};

} // namespace bw
