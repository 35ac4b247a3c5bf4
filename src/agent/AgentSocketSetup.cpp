#include "agent/AgentSocketSetup.hpp"

#include "agent/LocalSocket.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileStatus.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

bool isSocket(const FileStatus& st) { return S_ISSOCK(st.mode); }

} // namespace

Result<UniqueFd, SocketError> AgentSocketSetup::claimFolder(const std::string& folder) {
    if (auto made = AtomicFile::makeFolders(folder, 0700); !made) return fail(SocketError("create-socket-directory", made.error()));
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(SocketError("open-socket-directory"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(SocketError("stat-socket-directory"));
    if (st.st_uid != ::getuid()) return fail(SocketError("socket-directory-owner", EACCES));
    if (::fchmod(fd.get(), 0700) != 0) return fail(SocketError("chmod-socket-directory"));
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(SocketError("lock-socket-directory"));
    return fd;
}

Result<void, SocketError> AgentSocketSetup::removeStale(const std::string& socketPath) {
    auto examined = FileStatus::ofPath(socketPath);
    if (!examined) {
        if (examined.error() == ENOENT) return {};
        return fail(SocketError("stat-socket", examined.error()));
    }
    if (!isSocket(*examined) || examined->uid != ::getuid()) return fail(SocketError("existing-socket-path", EADDRINUSE));

    auto probe = LocalSocket::open();
    if (!probe) return fail(probe.error());
    const int flags = ::fcntl(probe->get(), F_GETFL);
    if (flags < 0 || ::fcntl(probe->get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SocketError("nonblocking-probe"));
    }
    auto connected = LocalSocket::withAddress(socketPath, [&](const sockaddr* address, socklen_t length) -> Result<int, SocketError> {
        int rc;
        do {
            rc = ::connect(probe->get(), address, length);
        } while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : errno;
    });
    probe->reset();
    if (!connected) return fail(connected.error());
    const int error = *connected;
    // A listener answers, or is alive with its backlog full (EAGAIN): never
    // remove a serving instance's socket.
    if (error == 0 || error == EAGAIN) return fail(SocketError("live-socket", EADDRINUSE));
    if (error != ECONNREFUSED) return fail(SocketError("probe-socket", error));

    auto again = FileStatus::ofPath(socketPath);
    if (!again || again->device != examined->device || again->inode != examined->inode || !isSocket(*again) ||
        ::unlink(socketPath.c_str()) != 0) {
        return fail(SocketError("unlink-stale-socket", EADDRINUSE));
    }
    return {};
}

Result<BoundListener, SocketError> AgentSocketSetup::listen(const std::string& socketPath) {
    auto fd = LocalSocket::open();
    if (!fd) return fail(fd.error());
    const int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(SocketError("nonblocking-listener"));
    }
    auto bound = LocalSocket::withAddress(socketPath, [&](const sockaddr* address, socklen_t length) -> Result<void, SocketError> {
        if (::bind(fd->get(), address, length) != 0) return fail(SocketError("bind-agent"));
        return {};
    });
    if (!bound) return fail(bound.error());
    auto made = FileStatus::ofPath(socketPath);
    if (!made) return fail(SocketError("stat-bound-socket", made.error()));
    const SocketIdentity identity{made->device, made->inode};
    std::optional<SocketError> failure;
    if (::chmod(socketPath.c_str(), 0600) != 0) {
        failure = SocketError("chmod-socket");
    } else if (::listen(fd->get(), backlog) != 0) {
        failure = SocketError("listen-agent");
    }
    if (failure) {
        removeIfSame(socketPath, identity);
        return fail(*failure);
    }
    return BoundListener{std::move(*fd), identity};
}

bool AgentSocketSetup::removeIfSame(const std::string& socketPath, const SocketIdentity& identity) {
    auto now = FileStatus::ofPath(socketPath);
    if (!now || now->device != identity.device || now->inode != identity.inode || !isSocket(*now)) return false;
    return ::unlink(socketPath.c_str()) == 0;
}

} // namespace bw
