#pragma once
// Something at the support folder's lock file path that cannot be the
// folder's lock: a start cannot take the folder while it is there, and the
// command-line tool says so in the start's own words rather than "not
// running". Nothing at the path is ever removed or replaced: the thing may
// be the user's, and another Brimwell may still hold the lock it stands in
// for.

#include "agent/SocketError.hpp"

#include <optional>
#include <string>

namespace bw {

enum class LockObstacle {
    symbolicLink,    // never followed, whatever it points to
    folder,          // a directory
    notARegularFile, // a FIFO, a socket, a device
    otherOwner,      // a file of another user
    otherNames,      // a file with hard links elsewhere, which truncating would change too
};

struct LockBlocked {
    std::string path; // the lock file's path
    LockObstacle obstacle = LockObstacle::symbolicLink;
    friend bool operator==(const LockBlocked&, const LockBlocked&) = default;
};

// The failure a claim of the folder ends with, tagged "lock-file-blocked"
// with the errno that comes nearest (ELOOP, EISDIR, EINVAL, EACCES, EMLINK);
// and back.
SocketError lockBlockedError(LockObstacle obstacle);
std::optional<LockObstacle> lockObstacleOf(const SocketError& error);

// One line, said by the start that ends and by the tool: "Brimwell cannot
// lock its support folder: <path> is a symbolic link. Move it aside, then
// start Brimwell again."
std::string lockBlockedSentence(const LockBlocked& blocked);

} // namespace bw
