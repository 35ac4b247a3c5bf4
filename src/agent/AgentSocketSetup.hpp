#pragma once
// The steps that make the agent socket ready to serve, each failing with a
// SocketError whose tag names it:
// - claimFolder: the socket folder is made (0700) when missing, opened
//   without following a link, checked to belong to this user, set to 0700
//   and locked exclusively, so only one instance serves it. The lock lasts
//   while the returned descriptor stays open.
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

struct AgentSocketSetup {
    static constexpr int backlog = 16;

    static Result<UniqueFd, SocketError> claimFolder(const std::string& folder);
    static Result<void, SocketError> removeStale(const std::string& socketPath);
    static Result<BoundListener, SocketError> listen(const std::string& socketPath);
    static bool removeIfSame(const std::string& socketPath, const SocketIdentity& identity);
};

} // namespace bw
