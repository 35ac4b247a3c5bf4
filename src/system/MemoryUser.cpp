/*
 * Ranks memory use by application: samples are indexed by pid, each is added to its owner's group
 * or to its own, and the groups become rows that are sorted and cut to the limit.
 */
#include "system/MemoryUser.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>
#include <unordered_map>

namespace bw {

std::vector<MemoryUser> MemoryUser::top(const std::vector<ProcessSample>& processes, int limit) {
    if (limit <= 0 || processes.empty()) return {};

    // The pointers refer into the caller's vector, which must stay unchanged during the call; rows
    // copy the samples they keep.
    std::unordered_map<std::int32_t, const ProcessSample*> byPid;
    byPid.reserve(processes.size());
    for (const auto& p : processes) byPid.emplace(p.pid, &p);

    struct Group {
        std::int64_t sum = 0;
        std::size_t withFigure = 0;
        std::size_t size = 0;
    };
    std::unordered_map<std::int32_t, Group> groups;
    for (const auto& [pid, sample] : byPid) {
        std::int32_t key = pid;
        if (sample->memoryOwnerPID) {
            auto owner = byPid.find(*sample->memoryOwnerPID);
            // The owner heads the group only if it was sampled and has a bundle identifier. Pid 20
            // owned by such a pid 10 counts under 10; otherwise under 20. Either way the key is in
            // byPid, which the later at() needs.
            if (owner != byPid.end() && owner->second->bundleID) key = *sample->memoryOwnerPID;
        }
        Group& g = groups[key];
        ++g.size;
        if (sample->memoryBytes) {
            ++g.withFigure;
            g.sum = saturatingAdd(g.sum, *sample->memoryBytes);
        }
    }

    std::vector<MemoryUser> rows;
    rows.reserve(groups.size());
    for (const auto& [key, g] : groups) {
        MemoryUser row;
        row.process = *byPid.at(key);
        if (g.withFigure > 0) row.bytes = g.sum;
        row.partial = g.withFigure != g.size;
        rows.push_back(std::move(row));
    }
    auto rank = [](const MemoryUser& u) { return u.bytes.value_or(-1); };
    std::sort(rows.begin(), rows.end(), [&](const MemoryUser& a, const MemoryUser& b) {
        if (rank(a) != rank(b)) return rank(a) > rank(b);
        // Pids are unique among the rows, so ties have a fixed order despite the map's arbitrary
        // one.
        return a.process.pid < b.process.pid;
    });
    if (rows.size() > static_cast<std::size_t>(limit)) rows.resize(static_cast<std::size_t>(limit));
    return rows;
}

} // namespace bw
