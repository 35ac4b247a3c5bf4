#include "agent/AgentPeer.hpp"

#include "model/FSPath.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Unicode.hpp"
#include "system/ProcessReader.hpp"

namespace bw {

AgentPeer::AgentPeer(pid_t pid) : pid(pid) {
    std::string raw;
    if (pid > 0) {
        if (auto path = ProcessReader::executable(pid)) raw = FSPath::name(*path);
        if (raw.empty()) {
            if (auto stat = ProcFs::readStat(pid)) raw = stat->fields.comm;
        }
    }
    // Kept whole: the screens show its controls and format characters as
    // marks, so "agent\u202Etxt.exe" cannot read as "agentexe.txt".
    name = Unicode::repairedUTF8(raw);
    if (name.empty()) name = "Unknown process";
}

std::string AgentPeer::attribution() const { return name + " (pid " + std::to_string(pid) + ")"; }

} // namespace bw
