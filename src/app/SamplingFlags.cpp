/*
 * Queues messages and waiters in one list and hands them on in order, a message only when none is
 * in flight; the queue lives in shared state that completions reach through a weak pointer.
 */
#include "app/SamplingFlags.hpp"

namespace bw {

SamplingFlags::SamplingFlags(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

SamplingFlags::~SamplingFlags() { cancel(); }

void SamplingFlags::update(bool observed, bool reset) {
    if (!state_->send || state_->cancelled) return;
    state_->queue.push_back({observed, reset, {}});
    pump(state_);
}

void SamplingFlags::whenSent(std::function<void()> then) {
    if (state_->cancelled) return;
    state_->queue.push_back({false, false, std::move(then)});
    pump(state_);
}

void SamplingFlags::cancel() {
    state_->cancelled = true;
    state_->queue.clear();
}

void SamplingFlags::pump(const std::shared_ptr<State>& state) {
    while (!state->inFlight && !state->queue.empty()) {
        Step step = std::move(state->queue.front());
        state->queue.pop_front();
        if (step.then) {
            step.then();
            continue;
        }
        // Set before the call, since a send that completes at once clears it and pumps from
        // inside; set afterwards, it would stay true and stall the queue.
        state->inFlight = true;
        std::weak_ptr<State> weak = state;
        state->send(step.observed, step.reset, [weak] {
            auto alive = weak.lock();
            if (!alive) return;
            alive->inFlight = false;
            pump(alive);
        });
    }
}

} // namespace bw
