/*
 * Moves a hold from idle to holding and on to completed, or back to idle when it ends early. Time
 * is read from the clock on demand, so nothing advances between calls.
 */
#include "model/HoldConfirmation.hpp"

#include <algorithm>
#include <cmath>

namespace bw {

double HoldConfirmation::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double HoldConfirmation::progress() const {
    switch (state_) {
    case State::idle: return 0;
    case State::completed: return 1;
    case State::holding: break;
    }
    // After 1.5 s of 3 the share is 0.5.
    const double share = (clock_() - start_) / duration;
    if (std::isnan(share) || share < 0) return 0;
    return std::min(share, 1.0);
}

bool HoldConfirmation::lasted() const { return clock_() - start_ >= duration; }

void HoldConfirmation::start() {
    if (state_ != State::idle) return;
    start_ = clock_();
    state_ = State::holding;
}

bool HoldConfirmation::tick() {
    if (state_ != State::holding || !lasted()) return false;
    state_ = State::completed;
    return true;
}

bool HoldConfirmation::release() {
    if (state_ != State::holding) return false;
    // Time is measured again here, so a hold that passed the limit after the last tick still
    // confirms.
    state_ = lasted() ? State::completed : State::idle;
    return state_ == State::completed;
}

void HoldConfirmation::cancel() {
    if (state_ == State::holding) state_ = State::idle;
}

bool HoldConfirmation::confirmAccessibly() {
    if (state_ == State::completed) return false;
    state_ = State::completed;
    return true;
}

} // namespace bw
