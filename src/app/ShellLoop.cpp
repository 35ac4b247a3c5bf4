/*
 * Chains passes: start queues the first, a pass's `done` leads to a sleep, and the wake from that
 * sleep runs the next. Cancellation is tested at each of these steps, so a timer or callback that
 * still fires after it ends the chain.
 */
#include "app/ShellLoop.hpp"

#include <QSocketNotifier>
#include <QTimer>

namespace bw {

ShellLoop::ShellLoop(std::chrono::milliseconds period, Pass pass, QObject* parent)
    : QObject(parent), period_(period), pass_(std::move(pass)) {
    if (auto timer = BootClockTimer::make()) {
        timer_.emplace(std::move(*timer));
        notifier_ = new QSocketNotifier(timer_->fd(), QSocketNotifier::Read, this);
        // Listens only while a sleep is armed; woke() turns it off again before the next pass.
        notifier_->setEnabled(false);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (timer_->consume()) woke();
        });
    }
}

ShellLoop::~ShellLoop() { *alive_ = false; }

void ShellLoop::start() {
    if (started_ || cancelled_) return;
    started_ = true;
    QMetaObject::invokeMethod(
        this, [this] { runPass(); }, Qt::QueuedConnection);
}

void ShellLoop::cancel() {
    cancelled_ = true;
    if (timer_) {
        timer_->disarm();
        notifier_->setEnabled(false);
    }
}

void ShellLoop::runPass() {
    if (cancelled_) return;
    // The first pass gets 1; its `done` raises the counter to 2, so a repeated call finds 1
    // against 2 and returns, and the next pass gets 3.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    pass_([this, alive, generation] {
        const auto living = alive.lock();
        if (!living || !*living || generation != generation_) return;
        ++generation_; // a second call of the same `done` does nothing
        sleep();
    });
}

void ShellLoop::sleep() {
    if (cancelled_) return;
    if (timer_ && timer_->arm(period_)) {
        notifier_->setEnabled(true);
        return;
    }
    // Without a boot-clock timer (none could be made or armed) the steady
    // clock keeps the period rather than the loop stopping.
    QTimer::singleShot(period_, Qt::PreciseTimer, this, [this] { woke(); });
}

void ShellLoop::woke() {
    if (notifier_) notifier_->setEnabled(false);
    if (cancelled_) return;
    runPass();
}

} // namespace bw
