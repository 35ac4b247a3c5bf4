/*
 * Wraps a POSIX directory handle that a single owner closes. A descriptor enters through open,
 * either directly or after openExamined has matched it against earlier metadata, and next then
 * pulls entries until it returns an empty optional. Moving leaves the source with a null handle,
 * for which next fails with EBADF and descriptor gives -1.
 */
#include "model/DirectoryStream.hpp"

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "platform/Unicode.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace bw {

Result<DirectoryStream, int> DirectoryStream::open(UniqueFd fd) {
    if (!fd.valid()) {
        errno = EBADF;
        return fail(EBADF);
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) {
        // Closing the descriptor may change errno, so the fdopendir error is kept first and put
        // back afterwards.
        int error = errno;
        fd.reset();
        errno = error;
        return fail(error);
    }
    fd.release(); // closedir closes it from now on
    return DirectoryStream(dir);
}

std::optional<DirectoryStream> DirectoryStream::openExamined(const std::string& path, const FileMetadata& examined) {
    auto fd = FSPath::openDirectory(path);
    if (!fd) return std::nullopt;
    // The metadata comes from the opened descriptor, not the path, so the comparison covers the
    // very directory that will be read even if the path is replaced meanwhile.
    const auto opened = FileMetadata::of(fd->get());
    if (!opened || !opened->sameEntry(examined)) return std::nullopt;
    auto stream = open(std::move(*fd));
    if (!stream) return std::nullopt;
    return std::move(*stream);
}

DirectoryStream::DirectoryStream(DirectoryStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

DirectoryStream& DirectoryStream::operator=(DirectoryStream&& other) noexcept {
    if (this != &other) {
        if (dir_) ::closedir(dir_);
        dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
}

DirectoryStream::~DirectoryStream() {
    if (dir_) {
        int saved = errno;
        ::closedir(dir_);
        errno = saved;
    }
}

int DirectoryStream::descriptor() const { return dir_ ? ::dirfd(dir_) : -1; }

Result<std::optional<DirectoryStream::Entry>, int> DirectoryStream::next(const std::function<bool()>& skipFilesWhile) {
    if (!dir_) return fail(EBADF);
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const struct dirent* entry = ::readdir(dir_);
        if (!entry) {
            int error = errno;
            if (error == 0) return std::optional<Entry>();
            return fail(error);
        }
        if (skipFilesWhile && entry->d_type != DT_UNKNOWN && entry->d_type != DT_DIR) {
            if (skipFilesWhile()) continue;
            return std::optional<Entry>();
        }
        std::size_t length = ::strnlen(entry->d_name, sizeof(entry->d_name));
        std::string_view name(entry->d_name, length);
        if (!Unicode::isValidUTF8(name)) return std::optional<Entry>(Entry::unreadableName(std::string(name)));
        if (name == "." || name == "..") continue;
        return std::optional<Entry>(Entry::named(std::string(name)));
    }
}

} // namespace bw
