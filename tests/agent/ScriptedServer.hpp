#pragma once
// A listener on a Unix socket in a fresh folder that accepts one connection
// on a thread of its own and runs a script over it: the test server of the
// transport tests.

#include "agent/LocalSocket.hpp"
#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"

#include <functional>
#include <string>
#include <thread>

namespace bw::test {

// Listens on `path` (unlinking nothing); the descriptor, or an invalid one.
UniqueFd listenAt(const std::string& path, int backlog = 4);

// Writes all of `bytes` to a blocking descriptor; false on failure.
bool writeAll(int fd, std::string_view bytes);

// Reads until a newline (the line without it) or end of stream.
std::string readLine(int fd);

class ScriptedServer {
public:
    using Script = std::function<void(int fd)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    UniqueFd listener_;
    std::thread thread_;
};

} // namespace bw::test
