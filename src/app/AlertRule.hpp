#pragma once
// The alerts about this machine and its paired machines: the low-space
// threshold and the notification cooldown (shared with the storage gauge's
// red line), the list of alerts that the current state raises, and whether a
// settings change switched an alert on. Pure; any thread.

#include "app/ActiveAlert.hpp"
#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw::AlertRule {

// Largest low-space line, in bytes (2^62).
inline constexpr std::int64_t lineCap = std::int64_t{1} << 62;
// A notification of the same alert waits this long after the last one.
inline constexpr double notifyCooldownSeconds = 21'600;

// The larger of the absolute floor (alertLowSpaceGB × 10^9) and the share of
// the capacity (alertLowSpacePercent); nothing without a positive capacity or
// when that value is not a positive finite number; capped at 2^62 and cut to
// whole bytes.
std::optional<std::int64_t> line(std::optional<std::int64_t> capacity, const BWSettings& settings);

// True with no last notification, else when at least six hours have passed
// since it (a last date after `at` gives false).
bool canNotify(std::optional<Date> last, Date at);

// The alerts that hold now, in this order: backup overdue, low space, runaway
// then long-running processes (one per name, names in ascending order), then
// per paired machine its unreachable and its low-space alert. With
// `samplesStale` only the paired machines are looked at. `firstPeerFailure`
// dates the first failure of machines never reached.
std::vector<ActiveAlert> active(const BWSettings& settings, const std::optional<VolumeStatus>& volume,
                                bool samplesStale, const std::vector<ProcessSample>& processes,
                                const std::vector<FleetPeerStatus>& peers,
                                const std::map<std::string, Date>& firstPeerFailure, Date now,
                                const BackupStatus& backup);

// Whether going from `from` to `to` switches any alert condition on.
bool newlyEnabled(const BWSettings& from, const BWSettings& to);

} // namespace bw::AlertRule
