#pragma once
// The memory-pressure events of the memory watch: a timer on the interface
// thread re-reads the kernel's pressure stall figures every 2 s, as the
// memory reading does, and calls the handler whenever the pressure level
// (normal, warning, critical) differs from the one read before. The first
// reading only sets the level. Without pressure stall information there are
// no events.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace bw {

class MemoryPressureSource final : public QObject {
public:
    // The level now on the kernel's scale (1, 2, 4); nothing when unreadable.
    using ReadLevel = std::function<std::optional<std::int32_t>()>;
    static constexpr std::chrono::milliseconds interval{2'000};

    MemoryPressureSource(std::function<void()> onChange, ReadLevel read = systemLevel,
                         std::chrono::milliseconds every = interval, QObject* parent = nullptr);

    // Starts the readings; a second call does nothing.
    void activate();
    static std::optional<std::int32_t> systemLevel();

private:
    void check();

    std::function<void()> onChange_;
    ReadLevel read_;
    QTimer timer_;
    std::optional<std::int32_t> level_;
};

} // namespace bw
