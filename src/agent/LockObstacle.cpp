/*
 * Carries the reason a lock file cannot be taken through a SocketError and back, and words it for
 * the user. One table serves both directions: lockBlockedError finds the errno by obstacle,
 * lockObstacleOf the obstacle by errno.
 */
#include "agent/LockObstacle.hpp"

#include <array>
#include <cerrno>
#include <string_view>

namespace bw {
namespace {

constexpr const char* blockedTag = "lock-file-blocked";

struct ObstacleCode {
    LockObstacle obstacle;
    int code;
};

// The codes have to stay distinct: if two rows shared one, the way back would give the first row's
// obstacle for both.
constexpr std::array<ObstacleCode, 5> obstacleCodes{{
    {LockObstacle::symbolicLink, ELOOP},
    {LockObstacle::folder, EISDIR},
    {LockObstacle::notARegularFile, EINVAL},
    {LockObstacle::otherOwner, EACCES},
    {LockObstacle::otherNames, EMLINK},
}};

std::string_view whatItIs(LockObstacle obstacle) {
    switch (obstacle) {
    case LockObstacle::symbolicLink: return "is a symbolic link";
    case LockObstacle::folder: return "is a folder";
    case LockObstacle::notARegularFile: return "is not a regular file";
    case LockObstacle::otherOwner: return "belongs to another user";
    case LockObstacle::otherNames: return "has other names (hard links)";
    }
    return "is not a regular file";
}

} // namespace

SocketError lockBlockedError(LockObstacle obstacle) {
    for (const ObstacleCode& known : obstacleCodes)
        if (known.obstacle == obstacle) return SocketError(blockedTag, known.code);
    return SocketError(blockedTag, EINVAL);
}

std::optional<LockObstacle> lockObstacleOf(const SocketError& error) {
    // The tag is checked first because a code such as EACCES can come with a failed connect too,
    // where it says nothing about the lock.
    if (error.operation != blockedTag) return std::nullopt;
    for (const ObstacleCode& known : obstacleCodes)
        if (known.code == error.code) return known.obstacle;
    return std::nullopt;
}

std::string lockBlockedSentence(const LockBlocked& blocked) {
    return "Brimwell cannot lock its support folder: " + blocked.path + " " + std::string(whatItIs(blocked.obstacle)) +
           ". Move it aside, then start Brimwell again.";
}

} // namespace bw
