#pragma once
// MemoryUser: one row of the heaviest memory users, where the processes whose
// memory an application owns count toward that application.

#include "model/ProcessSample.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct MemoryUser {
    // The process that heads the group: the application, or a process on its own.
    ProcessSample process;
    // Sum over the group's processes that report a figure; absent when none does.
    std::optional<std::int64_t> bytes;
    // True when at least one process of the group reports no figure.
    bool partial = false;

    std::string id() const { return process.id(); }

    // The `limit` heaviest groups of one process-table reading: larger bytes
    // first (an absent figure after 0), equal figures by pid. A repeated pid
    // keeps its first sample; a limit of 0 or less gives no rows; a sum
    // beyond the 64-bit range stays at the largest value.
    static std::vector<MemoryUser> top(const std::vector<ProcessSample>& processes, int limit = 5);

    friend bool operator==(const MemoryUser&, const MemoryUser&) = default;
};

} // namespace bw
