#include "platform/AtomicFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BoundedRead.hpp"

namespace bw::AtomicFile {
namespace {

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int retrying(auto call) {
    int rc;
    do {
        rc = call();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

Result<std::optional<std::string>, int> read(const std::string& path, std::size_t limit) {
    UniqueFd fd(retrying([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
        return fail(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    auto text = BoundedRead::fromDescriptor(fd.get(), limit + 1);
    if (!text) return fail(text.error());
    if (text->size() > limit) return fail(EFBIG);
    return std::optional<std::string>(std::move(*text));
}

Result<void, int> makeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) return fail(ENOENT);
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        std::string part = folder.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return fail(errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    return {};
}

Result<UniqueFd, int> lockFolder(const std::string& folder) {
    UniqueFd fd(retrying([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd) return fail(errno);
    if (retrying([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) return fail(errno);
    return fd;
}

Result<void, int> replace(const std::string& path, const std::string& contents, mode_t mode) {
    std::string folder = folderOf(path);
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(retrying([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); }));
    if (!fd) return fail(errno);
    auto abandon = [&temporary](int error) -> Result<void, int> {
        ::unlink(temporary.c_str());
        return fail(error);
    };
    if (::fchmod(fd.get(), mode) != 0) return abandon(errno);
    if (!writeAll(fd.get(), contents)) return abandon(errno);
    if (retrying([&] { return ::fsync(fd.get()); }) != 0) return abandon(errno);
    // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
    if (::close(fd.release()) != 0 && errno != EINTR) return abandon(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);
    UniqueFd dir(retrying([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir) return fail(errno);
    if (retrying([&] { return ::fsync(dir.get()); }) != 0) return fail(errno);
    return {};
}

} // namespace bw::AtomicFile
