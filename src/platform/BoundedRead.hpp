#pragma once
// Reads that never take more than a given number of bytes. Errors are the errno
// of the failing call.

#include "platform/Result.hpp"

#include <cstddef>
#include <string>

namespace bw::BoundedRead {

// Reads from an open descriptor until end of file or until `limit` bytes are
// held, whichever comes first (EINTR is retried). To tell "exactly at the
// limit" from "larger", ask for one byte more than you accept.
Result<std::string, int> fromDescriptor(int fd, std::size_t limit);

// Opens `path` read-only (close-on-exec, never as a controlling terminal) and
// reads it as fromDescriptor does. Meant for small kernel files such as those
// under /proc and /sys, whose size stat cannot tell.
Result<std::string, int> file(const std::string& path, std::size_t limit);

} // namespace bw::BoundedRead
