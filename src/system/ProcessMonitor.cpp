#include "system/ProcessMonitor.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace bw {

// One collection pass. The result arrives on the strand; the waiters sleep on
// `done`, which is cancelled once `finished` is set.
struct ProcessMonitor::Pass {
    explicit Pass(const asio::strand<asio::any_io_executor>& strand)
        : done(strand, asio::steady_timer::time_point::max()) {}
    asio::steady_timer done;
    bool finished = false;
    std::optional<ProcessCollection> result;
};

namespace {

asio::awaitable<void> timerSleep(double seconds) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, std::chrono::duration_cast<asio::steady_timer::duration>(
                                           std::chrono::duration<double>(std::max(seconds, 0.0))));
    asio::error_code ec; // cancellation ends the sleep early; the loop then checks why
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

} // namespace

uint32_t ProcessMonitor::currentUID() { return static_cast<uint32_t>(::getuid()); }

std::shared_ptr<ProcessMonitor> ProcessMonitor::create(asio::any_io_executor executor, asio::any_io_executor workers,
                                                       Parts parts) {
    return std::shared_ptr<ProcessMonitor>(
        new ProcessMonitor(std::move(executor), std::move(workers), std::move(parts)));
}

ProcessMonitor::ProcessMonitor(asio::any_io_executor executor, asio::any_io_executor workers, Parts parts)
    : strand_(asio::make_strand(executor)), workers_(std::move(workers)), parts_(std::move(parts)) {
    if (!parts_.collect) {
        parts_.collect = [](const RunningAppsProvider& apps) { return ProcessReader::collectBatch(apps); };
    }
    if (!parts_.sleep) parts_.sleep = timerSleep;
    if (!parts_.settings) parts_.settings = [] { return BWSettings::load(); };
    if (!parts_.apps) parts_.apps = std::make_shared<WorkspaceApps>();
}

ProcessMonitor::~ProcessMonitor() {
    // The loop holds the monitor weakly and finds it gone when it wakes;
    // cancelling its sleep wakes it now. The signal is touched on the strand only.
    if (loop_) {
        asio::post(strand_, [signal = loop_] { signal->emit(asio::cancellation_type::all); });
    }
}

void ProcessMonitor::start() {
    asio::post(strand_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startOnStrand();
    });
}

void ProcessMonitor::startOnStrand() {
    if (loop_) return;
    auto state = std::make_shared<LoopState>();
    state->monitor = weak_from_this();
    state->sleep = parts_.sleep;
    state->signal = std::make_shared<asio::cancellation_signal>();
    loop_ = state->signal;
    asio::co_spawn(strand_, loop(state), asio::bind_cancellation_slot(loop_->slot(), asio::detached));
}

double ProcessMonitor::intervalAt(Date now) const {
    if (observed_) return observedInterval;
    if (!observedAt_) return idleInterval;
    return now.secondsSince(*observedAt_) < observationLinger ? observedInterval : idleInterval;
}

double ProcessMonitor::delayAt(Date now) const {
    double interval = intervalAt(now);
    if (!sampledAt_) return interval;
    return std::max(interval - now.secondsSince(*sampledAt_), minimumDelay);
}

std::shared_ptr<ProcessMonitor::Pass> ProcessMonitor::startPass() {
    auto pass = std::make_shared<Pass>(strand_);
    asio::post(workers_, [pass, strand = strand_, apps = parts_.apps, collect = parts_.collect] {
        std::optional<ProcessCollection> result = collect(*apps);
        asio::post(strand, [pass, result = std::move(result)]() mutable {
            pass->result = std::move(result);
            pass->finished = true;
            pass->done.cancel();
        });
    });
    return pass;
}

asio::awaitable<void> ProcessMonitor::sampleIfDue() {
    const Date now = parts_.clock();
    const double interval = intervalAt(now);
    // A clock that went back behind the last pass makes a pass due.
    if (sampledAt_ && now >= *sampledAt_ && now.secondsSince(*sampledAt_) < interval) co_return;

    std::shared_ptr<Pass> pass = pending_ ? pending_ : (pending_ = startPass());
    while (!pass->finished) {
        asio::error_code ec; // the pass finishing cancels the wait
        co_await pass->done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Reset since, or another waiter applied it already: nothing to do.
    if (pending_ != pass) co_return;
    pending_.reset();

    // The settings as they are when the pass is applied, read here on the strand.
    const BWSettings settings = parts_.settings();
    std::optional<std::vector<ProcessReading>> readings;
    if (pass->result) readings = pass->result->readings;
    samples_ = window_.update(readings, now, interval, parts_.uid, settings);
    sampledAt_ = now;
    partial_ = pass->result ? pass->result->partial : false;
    unavailable_ = !pass->result;
}

asio::awaitable<std::vector<ProcessSample>> ProcessMonitor::readOnStrand(bool observed) {
    if (observed) observedAt_ = parts_.clock();
    startOnStrand();
    co_await sampleIfDue();
    co_return samples_;
}

// The public operations run their bodies on the strand. They are plain
// functions that hand co_spawn a callable holding a strong reference, so the
// monitor lives until the body has finished (and no coroutine temporary holds
// a reference of its own).
asio::awaitable<std::vector<ProcessSample>> ProcessMonitor::read(bool observed) {
    return asio::co_spawn(
        strand_, [self = shared_from_this(), observed] { return self->readOnStrand(observed); }, asio::use_awaitable);
}

asio::awaitable<ProcessSnapshot> ProcessMonitor::snapshotOnStrand() {
    co_await readOnStrand(true);
    co_return ProcessSnapshot{samples_, sampledAt_, partial_, unavailable_};
}

asio::awaitable<ProcessSnapshot> ProcessMonitor::snapshot() {
    return asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->snapshotOnStrand(); }, asio::use_awaitable);
}

asio::awaitable<void> ProcessMonitor::setObservedOnStrand(bool observed) {
    observed_ = observed;
    if (observed) {
        startOnStrand();
        co_await sampleIfDue();
    } else {
        observedAt_.reset();
    }
}

asio::awaitable<void> ProcessMonitor::setObserved(bool observed) {
    return asio::co_spawn(
        strand_, [self = shared_from_this(), observed] { return self->setObservedOnStrand(observed); },
        asio::use_awaitable);
}

asio::awaitable<void> ProcessMonitor::resetOnStrand() {
    // The pass itself runs to its end; dropping it here means its result is
    // never applied.
    pending_.reset();
    window_ = ProcessWindow();
    samples_.clear();
    sampledAt_.reset();
    unavailable_ = true;
    partial_ = false;
    observedAt_.reset();
    co_return;
}

asio::awaitable<void> ProcessMonitor::reset() {
    return asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->resetOnStrand(); }, asio::use_awaitable);
}

asio::awaitable<double> ProcessMonitor::delayOnStrand() { co_return delayAt(parts_.clock()); }
asio::awaitable<double> ProcessMonitor::intervalOnStrand() { co_return intervalAt(parts_.clock()); }

asio::awaitable<double> ProcessMonitor::loopDelay() {
    return asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->delayOnStrand(); }, asio::use_awaitable);
}

asio::awaitable<double> ProcessMonitor::interval() {
    return asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->intervalOnStrand(); }, asio::use_awaitable);
}

asio::awaitable<void> ProcessMonitor::loop(std::shared_ptr<LoopState> state) {
    // Cancellation is tested here, between steps, rather than thrown from
    // inside a pass that other callers may be waiting for. Each step takes a
    // strong reference only while it runs; the monitor may go in between.
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
        asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) break;
        std::shared_ptr<ProcessMonitor> self = state->monitor.lock();
        if (!self) break;
        co_await self->sampleIfDue();
        self.reset();
        self = state->monitor.lock();
        if (!self) break;
        double delay = self->delayAt(self->parts_.clock());
        self.reset();
        co_await state->sleep(delay);
    }
}

} // namespace bw
