#include "agent/AgentPeer.hpp"

#include "model/FSPath.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Unicode.hpp"
#include "system/ProcessReader.hpp"

#include <limits>

namespace bw {

AgentPeer::AgentPeer(pid_t pid) : pid(pid) {
    std::string raw;
    if (pid > 0) {
        if (auto path = ProcessReader::executable(pid)) raw = FSPath::name(*path);
        if (raw.empty()) {
            if (auto stat = ProcFs::readStat(pid)) raw = stat->fields.comm;
        }
    }
    name = Unicode::displayText(raw, std::numeric_limits<std::size_t>::max());
    if (name.empty()) name = "Unknown process";
}

std::string AgentPeer::attribution() const { return name + " (pid " + std::to_string(pid) + ")"; }

} // namespace bw
