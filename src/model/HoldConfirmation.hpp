#pragma once
// The decision behind a press-and-hold confirmation: a hold that has lasted
// `duration` (3 s, exactly 3 s included) confirms, once. The control feeds it
// start, tick, release and cancel and asks it for the fill; it knows nothing
// of pointers, keys or drawing. Its clock is injected (seconds on any steady
// scale); the default is std::chrono::steady_clock, which does not jump with
// wall-clock changes. A clock that runs backwards reads as no progress.
//
// A plain value owned by one control on one thread. `completed` is terminal:
// over the life of a value at most one call returns true.

#include <chrono>
#include <functional>

namespace bw {

class HoldConfirmation {
public:
    using Clock = std::function<double()>; // seconds
    static constexpr double duration = 3.0;

    enum class State { holding, idle, completed };

    static double steadySeconds();

    explicit HoldConfirmation(Clock clock = steadySeconds) : clock_(std::move(clock)) {}

    State state() const { return state_; }
    // 0 idle, 1 completed; while holding the elapsed share of the duration,
    // between 0 and 1 (0 for a clock that went back).
    double progress() const;

    // Begins a hold, only from idle.
    void start();
    // True when this call completed a hold that has lasted the duration.
    bool tick();
    // Ends a hold: true when it lasted the duration (completed), else idle.
    bool release();
    // Abandons a hold; never undoes a confirmation.
    void cancel();
    // Confirms at once (the alert's path): true unless already completed.
    bool confirmAccessibly();

private:
    bool lasted() const;

    Clock clock_;
    State state_ = State::idle;
    double start_ = 0;
};

} // namespace bw
