/*
 * Builds the sample peer that the fleet row tests start from. Its times are set back from one
 * fixed moment, so ages in the shown texts come out the same on every run. A test takes the
 * summary, changes the field it is about and wraps it in a status.
 */
#pragma once
// A paired computer's summary and status as the fleet rows are shown them.

#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw::test {

inline constexpr std::int64_t GB = 1'000'000'000;

inline const Date now{1'800'000'000};

inline FleetSummary summary(std::vector<AlertFlag> alerts = {}) {
    FleetSummary s;
    s.label = "Studio";
    s.volume.name = "Studio";
    s.volume.capacity = 1000 * GB;
    s.volume.available = 300 * GB;
    s.alerts = std::move(alerts);
    s.lastScanAt = now.adding(-3600);
    s.byClass = {ClassTotal{SpotClass::regenerable, SizeTally{29 * GB, 0, 0}, false}};
    ProcessSample top;
    top.name = "Xcode";
    top.cpuPercent = 32.4;
    s.topProcesses = {top};
    return s;
}

inline FleetPeerStatus peer(std::optional<FleetSummary> s, bool stale = false,
                            std::optional<std::string> error = std::nullopt) {
    FleetPeerStatus p;
    // The peer has no label of its own, so the row's name comes from the summary.
    p.peer = FleetPeer{"id-1", "", "studio.tailnet.example", 47610};
    p.lastSeen = now.adding(-42);
    p.lastTried = now.adding(-12);
    p.summary = std::move(s);
    p.stale = stale;
    p.error = std::move(error);
    // An error text always comes with an issue kind here; a peer without an error has neither.
    if (p.error) p.issue = FleetPeerIssue::noAnswer;
    return p;
}

} // namespace bw::test
