#pragma once
// System calls made again while a signal interrupts them. A call that fails
// with EINTR did nothing and may simply be repeated; every other result,
// errors included, goes back to the caller with errno as the call left it.
// close(2) is the exception: on Linux the descriptor is gone even after
// EINTR (and its number may already belong to another thread's file), so
// closeSafely never repeats it.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace bw {

// `call()` again for as long as it returns -1 with errno EINTR.
template <class Call>
auto retryEINTR(Call call) -> decltype(call()) {
    for (;;) {
        auto rc = call();
        if (rc != -1 || errno != EINTR) return rc;
    }
}

inline int retryOpen(const char* path, int flags, mode_t mode = 0) {
    return retryEINTR([&] { return ::open(path, flags, mode); });
}

inline int retryOpenat(int dirFd, const char* path, int flags, mode_t mode = 0) {
    return retryEINTR([&] { return ::openat(dirFd, path, flags, mode); });
}

inline ssize_t retryRead(int fd, void* buffer, std::size_t size) {
    return retryEINTR([&] { return ::read(fd, buffer, size); });
}

inline ssize_t retryPread(int fd, void* buffer, std::size_t size, off_t offset) {
    return retryEINTR([&] { return ::pread(fd, buffer, size, offset); });
}

inline ssize_t retryWrite(int fd, const void* buffer, std::size_t size) {
    return retryEINTR([&] { return ::write(fd, buffer, size); });
}

inline int retryFsync(int fd) {
    return retryEINTR([&] { return ::fsync(fd); });
}

// Closes the descriptor once; an interrupted close counts as done. 0, or -1
// with errno set for a real failure (EIO, ENOSPC: data may not have reached
// the disk).
inline int closeSafely(int fd) {
    const int rc = ::close(fd);
    if (rc != 0 && errno == EINTR) return 0;
    return rc;
}

} // namespace bw
