#pragma once
// A process sample with the fields the Watch rows and memory card read.

#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <string>

namespace bw::test {

inline ProcessSample proc(std::int32_t pid, std::string name, double started = 0) {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.startedAt = Date::fromEpoch(started);
    return s;
}

} // namespace bw::test
