#pragma once
// The steps that make the agent socket ready to serve, each failing with a
// SocketError whose tag names it:
// - claimFolder: the support folder (which holds the socket and the journal)
//   is made (0700) when missing, opened without following a link, checked to
//   belong to this user and set to 0700; then its lock file is locked
//   exclusively (flock, never inherited by a child) and given this process's
//   id, so one process owns the folder: the one whose engine writes the
//   journal and whose server answers on the socket. The claim lasts while
//   the returned descriptors stay open. The lock file is opened without
//   following a link and taken only when it is a regular file of this user's
//   with no other name; anything else at its path (a link, a folder, a FIFO,
//   another user's file, a hard link) is left as it is and fails the claim
//   with lockBlockedError (LockObstacle.hpp): no start owns the folder then.
// - lockBlocked: what a claim would find in the way at the lock's path.
// - held / holder: whether a process holds the claim (a momentary shared
//   probe of the lock), and the process id it recorded.
// - removeStale: a socket file left by an instance that is gone is removed.
//   A regular file, another user's socket and a socket that a live server
//   answers on (or whose backlog is full) are left alone.
// - listen: a non-blocking listening socket bound at the path, mode 0600,
//   backlog 16, with the identity of the file it made.
// - removeIfSame: the socket file is unlinked only while it is still the one
//   this server bound (same device and inode, still a socket).
// - recordState / ownerState: what the folder's owner says of its socket, so
//   a tool that finds nothing listening can tell a start still on its way
//   from access turned off and from a socket that could not start. One line
//   in agent.state beside the lock, "<pid> starting", "<pid> serving",
//   "<pid> off" or "<pid> failed: <reason>", replaced whole (a new file
//   renamed over it), so a reader never sees part of one. claimFolder
//   records "starting"; the server the rest. A reader believes the line only
//   while the folder is held, its process is alive and the lock file names
//   the same process: a line left by an owner that is gone counts for nothing.

#include "agent/LockObstacle.hpp"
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

struct AgentSocketState {
    enum class Stage { starting, serving, off, failed };
    Stage stage = Stage::starting;
    std::string reason; // failed only: the error's English text
    friend bool operator==(const AgentSocketState&, const AgentSocketState&) = default;
};

struct AgentSocketSetup {
    static constexpr int backlog = 16;
    static constexpr const char* lockFileName = "brimwell.lock";
    static constexpr const char* stateFileName = "agent.state";

    static Result<FolderClaim, SocketError> claimFolder(const std::string& folder);
    static bool held(const std::string& folder);
    // Nothing when the lock's path is free or holds a lock file a claim can take.
    static std::optional<LockBlocked> lockBlocked(const std::string& folder);
    // The lock file's path, as both the start and the tool name it.
    static std::string lockPath(const std::string& folder);
    static std::optional<int> holder(const std::string& folder);
    static Result<void, SocketError> removeStale(const std::string& socketPath);
    static Result<BoundListener, SocketError> listen(const std::string& socketPath);
    static bool removeIfSame(const std::string& socketPath, const SocketIdentity& identity);
    // As this process's; fails with the errno. Only the folder's owner calls it.
    static Result<void, int> recordState(const std::string& folder, const AgentSocketState& state);
    // The state the folder's current owner recorded; nothing when the folder
    // is not held or its owner recorded none that can be believed.
    static std::optional<AgentSocketState> ownerState(const std::string& folder);
};

} // namespace bw
