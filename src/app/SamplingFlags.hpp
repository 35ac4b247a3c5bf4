#pragma once
// Tells the engine's process monitor whether someone watches process data
// (and, on going to sleep, to forget its samples), one message at a time and
// in the order the shell decided them: a message is sent only after the one
// before it has completed. Qt-free; one thread (the interface thread).

#include <deque>
#include <functional>
#include <memory>

namespace bw {

class SamplingFlags {
public:
    // Sends one message and calls `done` once the engine has taken it (later,
    // on the same thread). Empty: there is no engine to tell (preview), and
    // every update is dropped.
    using Send = std::function<void(bool observed, bool reset, std::function<void()> done)>;

    explicit SamplingFlags(Send send);
    ~SamplingFlags();
    SamplingFlags(const SamplingFlags&) = delete;
    SamplingFlags& operator=(const SamplingFlags&) = delete;

    void update(bool observed, bool reset);
    // Runs `then` once every message queued so far has been taken (at once when none is pending).
    void whenSent(std::function<void()> then);
    // Drops what is still queued; a message in flight still completes, unheard.
    void cancel();

private:
    struct Step {
        bool observed = false;
        bool reset = false;
        std::function<void()> then; // a waiter instead of a message
    };
    struct State {
        Send send;
        std::deque<Step> queue;
        bool inFlight = false;
        bool cancelled = false;
    };
    static void pump(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace bw
