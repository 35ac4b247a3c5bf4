#pragma once
// The steps that make the agent socket ready to serve, each failing with a
// SocketError whose tag names it:
// - claimFolder: the support folder (which holds the socket and the journal)
//   is made (0700) when missing, opened without following a link, checked to
//   belong to this user and set to 0700; then its lock file is locked
//   exclusively (flock, never inherited by a child) and given this process's
//   id, so one process owns the folder: the one whose engine writes the
//   journal and whose server answers on the socket. The claim lasts while
//   the returned descriptors stay open.
// - held / holder: whether a process holds the claim (a momentary shared
//   probe of the lock), and the process id it recorded.
// - removeStale: a socket file left by an instance that is gone is removed.
//   A regular file, another user's socket and a socket that a live server
//   answers on (or whose backlog is full) are left alone.
// - listen: a non-blocking listening socket bound at the path, mode 0600,
//   backlog 16, with the identity of the file it made.
// - removeIfSame: the socket file is unlinked only while it is still the one
//   this server bound (same device and inode, still a socket).

#include "agent/SocketError.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace bw {

struct SocketIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const SocketIdentity&, const SocketIdentity&) = default;
};

struct BoundListener {
    UniqueFd fd;
    SocketIdentity identity;
};

struct FolderClaim {
    UniqueFd folder;
    UniqueFd lock;
};

struct AgentSocketSetup {
    static constexpr int backlog = 16;
    static constexpr const char* lockFileName = "brimwell.lock";

    static Result<FolderClaim, SocketError> claimFolder(const std::string& folder);
    static bool held(const std::string& folder);
    static std::optional<int> holder(const std::string& folder);
    static Result<void, SocketError> removeStale(const std::string& socketPath);
    static Result<BoundListener, SocketError> listen(const std::string& socketPath);
    static bool removeIfSame(const std::string& socketPath, const SocketIdentity& identity);
};

} // namespace bw
