#include "app/AlertRule.hpp"

#include <cmath>

namespace bw::AlertRule {

std::optional<std::int64_t> line(std::optional<std::int64_t> capacity, const BWSettings& settings) {
    if (!capacity || *capacity <= 0) return std::nullopt;
    const double floorBytes = settings.alertLowSpaceGB() * 1'000'000'000.0;
    const double shareBytes = static_cast<double>(*capacity) * (settings.alertLowSpacePercent() / 100.0);
    const double value = floorBytes > shareBytes ? floorBytes : shareBytes;
    // NaN fails both tests.
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    if (value >= static_cast<double>(lineCap)) return lineCap;
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

bool canNotify(std::optional<Date> last, Date at) {
    if (!last) return true;
    return at.secondsSince(*last) >= notifyCooldownSeconds;
}

} // namespace bw::AlertRule
