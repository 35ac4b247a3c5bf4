#pragma once
// AgentPeer: the process at the other end of an agent connection, named for
// the user ("agent-cli (pid 4242)") when a plan records who asked for it.

#include <string>
#include <sys/types.h>

namespace bw {

struct AgentPeer {
    pid_t pid = 0;
    std::string name;

    // Names the process: the file name of its executable, else its command
    // name, else "Unknown process"; bytes that are not UTF-8 become U+FFFD,
    // every character is kept. Never fails.
    explicit AgentPeer(pid_t pid);
    AgentPeer(pid_t pid, std::string name) : pid(pid), name(std::move(name)) {}

    std::string attribution() const;
};

} // namespace bw
