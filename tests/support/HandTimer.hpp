#pragma once
// An arming timer driven by hand: a clock the test advances, firing a due
// delay exactly when its time is reached.

#include "app/ApprovalGate.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace bw::test {

class HandTimer final : public ArmingTimer {
public:
    struct Clock {
        std::chrono::milliseconds now{0};
        HandTimer* timer = nullptr;

        void advance(std::chrono::milliseconds by) {
            now += by;
            if (timer) timer->fireIfDue();
        }
    };

    explicit HandTimer(Clock& clock) : clock_(clock) { clock_.timer = this; }
    ~HandTimer() override {
        if (clock_.timer == this) clock_.timer = nullptr;
    }

    void start(std::chrono::milliseconds delay, std::function<void()> fired) override {
        due_ = clock_.now + delay;
        fired_ = std::move(fired);
    }
    void cancel() override {
        due_.reset();
        fired_ = nullptr;
    }

private:
    void fireIfDue() {
        if (!due_ || clock_.now < *due_) return;
        due_.reset();
        auto fired = std::exchange(fired_, nullptr);
        if (fired) fired();
    }

    Clock& clock_;
    std::optional<std::chrono::milliseconds> due_;
    std::function<void()> fired_;
};

} // namespace bw::test
