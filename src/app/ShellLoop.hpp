#pragma once
// One of the shell's periodic loops: run a pass, and when the pass has ended
// sleep the period, then run the next one, until cancelled. Two passes never
// overlap. The sleep is on the boot clock, so a sleep that spans a suspend
// ends at wake. Cancelling only sets the flag that the loop tests before each
// pass and after each sleep; a pass in flight still calls `done`, which is
// then ignored. Interface thread only.

#include "platform/BootClockTimer.hpp"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace bw {

class ShellLoop final : public QObject {
    Q_OBJECT
public:
    // `pass` gets a `done` to call (once, now or later) when its work has ended.
    using Pass = std::function<void(std::function<void()> done)>;

    ShellLoop(std::chrono::milliseconds period, Pass pass, QObject* parent = nullptr);
    ~ShellLoop() override;

    // The first pass runs at once (from the event loop, not inside this call).
    void start();
    void cancel();
    bool cancelled() const { return cancelled_; }
    std::chrono::milliseconds period() const { return period_; }

private:
    void runPass();
    void sleep();
    void woke();

    std::chrono::milliseconds period_;
    Pass pass_;
    bool cancelled_ = false;
    bool started_ = false;
    std::uint64_t generation_ = 0; // passes started; a late `done` of an old one is ignored
    std::optional<BootClockTimer> timer_;
    QSocketNotifier* notifier_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace bw
