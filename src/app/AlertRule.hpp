#pragma once
// The low-space threshold and the notification cooldown shared by the alerts
// and the storage gauge's red line.

#include "model/BWSettings.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>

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

} // namespace bw::AlertRule
