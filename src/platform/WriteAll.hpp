#pragma once
// writeAll: every byte of a buffer to a descriptor (a file, a pipe, a socket),
// however many write() calls it takes.

#include <string_view>

namespace bw {

// Retries after EINTR and short writes; while a non-blocking descriptor is
// full it waits in poll() for it to take more. false with errno set when a
// write fails (a write of 0 bytes sets EIO). Blocks as long as the reader
// lets it: the caller bounds the descriptor, not this function.
bool writeAll(int fd, std::string_view data);

} // namespace bw
