/*
 * Polls the memory pressure level on a timer and calls the handler when it moves. activate takes
 * the baseline before starting the timer, and each tick runs check against the stored level.
 */
#include "app/MemoryPressureSource.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/MemoryCounters.hpp"

namespace bw {

MemoryPressureSource::MemoryPressureSource(std::function<void()> onChange, ReadLevel read,
                                           std::chrono::milliseconds every, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)), read_(std::move(read)), timer_(this) {
    timer_.setInterval(every);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

void MemoryPressureSource::activate() {
    if (timer_.isActive()) return;
    level_ = read_();
    timer_.start();
}

void MemoryPressureSource::check() {
    auto level = read_();
    // A failed reading keeps the old level: 1, unreadable, 2 still reports one change, and 1,
    // unreadable, 1 reports none.
    if (!level || level == level_) return;
    const bool first = !level_;
    level_ = level;
    if (!first && onChange_) onChange_();
}

std::optional<std::int32_t> MemoryPressureSource::systemLevel() {
    auto text = BoundedRead::file(MemorySources{}.pressure, 4096);
    if (!text) return std::nullopt;
    auto stall = MemoryCounters::parsePressure(*text);
    if (!stall) return std::nullopt;
    return MemoryPressureLevels::of(*stall);
}

} // namespace bw
