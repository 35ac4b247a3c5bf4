#pragma once
// What a walked coding-agent session must hold to be offered and moved: the
// rules of AgentFiles applied to the entries of its walk.

#include "model/EnginePaths.hpp"
#include "platform/Date.hpp"
#include "scan/FootprintEntry.hpp"
#include "scan/WalkResult.hpp"

#include <string_view>
#include <vector>

namespace bw {

struct WalkedSession {
    // Whether a walked session still holds only session data: `entries` are
    // its walk, the session itself first. It must be a session, hold some
    // regular file, and hold nothing that is credentials, configuration,
    // memory, never-touch, or neither a file nor a folder; a session folder
    // of the claude projects may hold only its tool-results and subagent files.
    static bool valid(std::string_view path, const std::vector<FootprintEntry>& entries, const EnginePaths& paths);
    // When a session was last used: the later of the walked session's own
    // modification date and the newest modification of a regular file in it;
    // WalkResult::distantPast for an empty walk.
    static Date newest(const WalkResult& walk);
};

} // namespace bw
