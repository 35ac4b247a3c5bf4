/*
 * Iterates over a directory by parsing raw getdents64 records in place. next() takes one record at
 * a time from the caller's buffer and calls refill() once the batch is used up, which overwrites
 * the bytes that earlier entries point into. The end and errors are kept as state, so the loop in
 * next() reports them from one place and later calls repeat them.
 */
#include "platform/DirectoryReader.hpp"

#include "platform/RetryEINTR.hpp"
#include "platform/Unicode.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bw {
namespace {

// The kernel's record layout for getdents64 (struct linux_dirent64).
struct KernelDirent {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// 8 + 8 + 2 + 1 = 19 bytes; sizeof would give 24, because padding follows the name.
constexpr std::size_t nameOffset = offsetof(KernelDirent, name);
// The kernel fails with EINVAL when the next record does not fit the buffer, so tiny sizes are
// raised.
constexpr std::size_t minimumBuffer = 4096;

} // namespace

DirectoryBuffer::DirectoryBuffer(std::size_t size) : size_(size < minimumBuffer ? minimumBuffer : size) {
    // operator new[] aligns for every fundamental type, as the records need.
    bytes_.reset(new unsigned char[size_]);
}

Result<UniqueFd, int> DirectoryReader::openAt(int parentFd, const char* name) {
    const int fd = retryOpenat(parentFd, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno);
    return UniqueFd(fd);
}

bool DirectoryReader::refill() {
    for (;;) {
        const long count = retryEINTR([&] { return ::syscall(SYS_getdents64, fd_, buffer_->data(), buffer_->size()); });
        if (count < 0) {
            error_ = errno;
            return false;
        }
        if (count == 0) {
            finished_ = true;
            return false;
        }
        offset_ = 0;
        filled_ = static_cast<std::size_t>(count);
        return true;
    }
}

std::size_t DirectoryReader::pendingInBatch() const {
    std::size_t count = 0;
    std::size_t offset = offset_;
    while (offset + nameOffset <= filled_) {
        KernelDirent header;
        std::memcpy(&header, buffer_->data() + offset, nameOffset);
        // A length under 20 cannot hold the header and a terminator; stopping here also keeps a
        // zero length from looping forever.
        if (header.length < nameOffset + 1) break;
        offset += header.length;
        ++count;
    }
    return count;
}

Result<std::optional<DirectoryReader::Entry>, int> DirectoryReader::next() {
    for (;;) {
        if (error_ != 0) {
            errno = error_;
            return fail(error_);
        }
        if (finished_) return std::optional<Entry>();
        // A failed refill has set error_ or finished_, so going round again lets the checks above
        // answer.
        if (offset_ >= filled_ && !refill()) continue;

        unsigned char* record = buffer_->data() + offset_;
        KernelDirent header;
        std::memcpy(&header, record, nameOffset);
        if (header.length < nameOffset + 1 || offset_ + header.length > filled_) {
            // A record that does not fit its batch: never read past it.
            error_ = EIO;
            continue;
        }
        offset_ += header.length;

        const char* name = reinterpret_cast<const char*>(record + nameOffset);
        // The record length includes alignment padding, so the name's real length comes from its
        // terminator, searched for only within the record.
        std::size_t length = ::strnlen(name, header.length - nameOffset);
        if (length == header.length - nameOffset) {
            error_ = EIO; // not NUL-terminated inside its record
            continue;
        }
        std::string_view view(name, length);
        if (view == "." || view == "..") continue;
        return std::optional<Entry>(
            Entry{view, name, static_cast<Type>(header.type), header.inode, !Unicode::isValidUTF8(view)});
    }
}

} // namespace bw
