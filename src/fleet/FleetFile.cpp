/*
 * Reads, replaces and locks small files by path, turning each failed step into a tagged error. A
 * replacement goes through a temporary file, so readers see either the old or the new contents.
 * replacedAnyway reads the tag back to tell a failed folder flush from a replacement that did not
 * happen. Neither read nor replace takes the lock, so a caller that reads, changes and writes back
 * has to hold it across all three steps to keep others out.
 */
#include "fleet/FleetFile.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/Hex.hpp"
#include "platform/Random.hpp"
#include "platform/RetryEINTR.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bw::FleetFile {
Result<std::optional<std::string>, FleetFileError> read(const std::string& path, std::size_t limit) {
    UniqueFd fd;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_NOFOLLOW makes a
    // final symbolic link fail the open.
    fd = UniqueFd(retryOpen(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(FleetFileError(SocketError("fleet-file-open")));
    }
    auto bytes = AtomicFile::readOpened(fd.get(), limit);
    if (!bytes) {
        // Only a failed read keeps its system code; failures at other steps become invalidRecord.
        if (bytes.error().step == AtomicFile::ReadError::Step::read)
            return fail(FleetFileError(SocketError("fleet-file-read", bytes.error().code)));
        return fail(FleetFileError(FleetKeyError::invalidRecord()));
    }
    return std::optional<std::string>(std::move(*bytes));
}

Result<void, FleetFileError> createDirectory(const std::string& folder) {
    auto made = AtomicFile::makeFolders(folder, 0700);
    if (!made) return fail(FleetFileError(SocketError("fleet-folder-create", made.error())));
    return {};
}

Result<void, FleetFileError> replace(const std::string& path, std::string_view bytes) {
    std::string folder = AtomicFile::folderOf(path);
    if (auto made = createDirectory(folder); !made) return fail(made.error());
    // In the target's own folder, because a rename cannot cross file systems; the fresh UUID keeps
    // concurrent writers apart.
    std::string temporary = folder + "/.fleet-" + newUUID();
    UniqueFd fd;
    fd = UniqueFd(retryOpen(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fail(FleetFileError(SocketError("fleet-file-create")));
    auto committed = AtomicFile::commit(std::move(fd), temporary, path, bytes);
    if (!committed) {
        using Step = AtomicFile::CommitError::Step;
        // After the rename the file is replaced; only its folder's flush failed.
        const Step step = committed.error().step;
        const char* tag = step == Step::write        ? "fleet-file-write"
                          : step == Step::syncFolder ? folderSyncTag
                                                     : "fleet-file-replace";
        return fail(FleetFileError(SocketError(tag, committed.error().code)));
    }
    return {};
}

bool replacedAnyway(const FleetFileError& error) {
    const auto* socket = std::get_if<SocketError>(&error);
    return socket && socket->operation == folderSyncTag;
}

Result<UniqueFd, SocketError> lock(const std::string& path, const char* openTag, const char* lockTag) {
    UniqueFd fd;
    fd = UniqueFd(retryOpen(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fail(SocketError(openTag));
    // Waits until the current holder lets go; a signal only restarts the wait.
    const int rc = retryEINTR([&] { return ::flock(fd.get(), LOCK_EX); });
    if (rc != 0) return fail(SocketError(lockTag));
    return fd;
}

std::string newUUID() {
    std::array<std::uint8_t, 16> bytes{};
    Random::bytes(bytes);
    // The high four bits of byte 6 hold the version, so 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, the standard variant, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Hex::lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (char& c : hex)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // The 32 digits are cut into groups of 8, 4, 4, 4 and 12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

} // namespace bw::FleetFile
