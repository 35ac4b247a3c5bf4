#pragma once
// Reads one open directory in large batches with getdents64(2) and hands out
// its entries as views into the batch: no allocation and no copy per entry.
// The caller owns the batch buffer, so a walker can keep one buffer per depth
// and reuse it for every directory at that depth.
//
// The directory is opened relative to a descriptor the caller already holds
// (openat with O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC), never by re-resolving a
// path, so a symbolic link in its place is refused (ELOOP or ENOTDIR).

#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace bw {

// Room for one getdents64 batch, aligned for the kernel's records.
class DirectoryBuffer {
public:
    static constexpr std::size_t defaultSize = 64 * 1024;

    explicit DirectoryBuffer(std::size_t size = defaultSize);
    DirectoryBuffer(DirectoryBuffer&&) noexcept = default;
    DirectoryBuffer& operator=(DirectoryBuffer&&) noexcept = default;

    unsigned char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

class DirectoryReader {
public:
    // The d_type values of <dirent.h>.
    enum class Type : unsigned char {
        unknown = 0,
        fifo = 1,
        character = 2,
        directory = 4,
        block = 6,
        regular = 8,
        symlink = 10,
        socket = 12
    };

    struct Entry {
        std::string_view name; // valid until the next call of next()
        const char* cName;     // the same name, NUL-terminated, for *at() calls
        Type type;             // as the file system reports it; may be unknown
        std::uint64_t inode;
        bool unreadable; // the name is not valid UTF-8
    };

    // openat(parentFd, name) read-only, not following a final symbolic link,
    // refusing anything that is not a directory, close-on-exec; EINTR is
    // retried. The error number is returned (and left in errno).
    static Result<UniqueFd, int> openAt(int parentFd, const char* name);

    // Reads `directory` through `buffer`, which must outlive the reader and
    // must not be used by another reader meanwhile. The reader does not own
    // the descriptor.
    DirectoryReader(int directory, DirectoryBuffer& buffer) : fd_(directory), buffer_(&buffer) {}

    // The next entry other than "." and "..", nothing at the end, or the
    // error number of a failed read (EINTR is retried). After the end or an
    // error every further call answers the same.
    Result<std::optional<Entry>, int> next();

    // Like next(), but while `skipFiles()` answers true, entries that the file
    // system reports as neither a directory nor of unknown type are passed
    // over without being returned; a false answer ends the listing at once.
    template <class Predicate>
    Result<std::optional<Entry>, int> nextSkippingFiles(Predicate&& skipFiles) {
        for (;;) {
            auto entry = next();
            if (!entry || !*entry) return entry;
            const Type type = (*entry)->type;
            if (type == Type::directory || type == Type::unknown) return entry;
            if (!skipFiles()) {
                finished_ = true;
                return std::optional<Entry>();
            }
        }
    }

    int descriptor() const { return fd_; }

    // How many records of the batch in hand have not been handed out yet: at
    // most the entries the next calls give before reading again ("." and
    // ".." may be among them). A walker sizes its result lists with it.
    std::size_t pendingInBatch() const;

private:
    bool refill();

    int fd_ = -1;
    DirectoryBuffer* buffer_ = nullptr;
    std::size_t offset_ = 0;
    std::size_t filled_ = 0;
    bool finished_ = false;
    int error_ = 0;
};

} // namespace bw
