#pragma once
// SocketLineReader: reads newline-framed lines from a socket or a pipe before
// a deadline. It does not own the descriptor. Bytes read past a newline are
// kept for the next call, so one reader serves one descriptor for its life.

#include "agent/LineBuffer.hpp"
#include "agent/RPC.hpp"
#include "agent/SocketError.hpp"
#include "platform/Result.hpp"

#include <optional>
#include <string>
#include <variant>

namespace bw {

// A read failure ("poll", "receive") or a line over the limit (RPCFault::tooLarge).
using LineReadError = std::variant<SocketError, RPCFault>;

class SocketLineReader {
public:
    explicit SocketLineReader(int fd) : fd_(fd) {}

    // The next line without its newline, or nothing at end of stream (a half
    // line left at that point is dropped). The timeout covers the whole line:
    // "receive" with ETIMEDOUT when it has not arrived in time, however many
    // pieces of it did. Sockets are read with MSG_DONTWAIT, pipes with read().
    Result<std::optional<std::string>, LineReadError> next(double timeout, bool fromPipe = false);

    int fd() const { return fd_; }

private:
    int fd_;
    LineBuffer buffer_;
};

} // namespace bw
