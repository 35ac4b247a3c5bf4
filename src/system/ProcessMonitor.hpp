#pragma once
// ProcessMonitor: the actor that owns the process samples. Its state is
// touched only on its strand; its operations are coroutines that run there.
//
// It reads the process table only when a reading is due: every 5 s while
// someone observes process data (or did within the last 10 s), every 30 s
// otherwise. A pass runs on the worker executor (it blocks while it reads
// /proc) and resumes the monitor on its strand; every caller that finds a pass
// in progress joins it, so there is at most one pass at a time and its result
// is applied once. The sampling loop starts at the first read, observation or
// start(), never at construction, and holds the monitor only weakly.
//
// Lifetime: make it with create() (it must be held by a shared_ptr), and
// release it before the io_context; join the worker pool before destroying
// the io_context, since a finishing pass posts its result to the strand.

#include "model/BWSettings.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"
#include "system/ProcessReader.hpp"
#include "system/ProcessWindow.hpp"
#include "system/RunningApps.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

struct ProcessSnapshot {
    std::vector<ProcessSample> samples;
    std::optional<Date> sampledAt;
    bool partial = false;
    bool unavailable = true;

    friend bool operator==(const ProcessSnapshot&, const ProcessSnapshot&) = default;
};

class ProcessMonitor : public std::enable_shared_from_this<ProcessMonitor> {
public:
    // One pass over the process table (ProcessReader::collectBatch by default).
    using Collect = std::function<std::optional<ProcessCollection>(const RunningAppsProvider&)>;
    // A fresh copy of the settings, read once on the strand for each applied pass.
    using SettingsProvider = std::function<BWSettings()>;
    // Waits the given seconds on the monotonic clock; tests replace it.
    using Sleep = std::function<asio::awaitable<void>(double seconds)>;

    static constexpr double observedInterval = 5;
    static constexpr double idleInterval = 30;
    static constexpr double observationLinger = 10; // seconds an observing read keeps the 5 s rate
    static constexpr double minimumDelay = 0.1;

    struct Parts {
        std::shared_ptr<const RunningAppsProvider> apps;
        WallClock clock = systemWallClock();
        SettingsProvider settings;
        Collect collect;             // empty: ProcessReader::collectBatch
        uint32_t uid = currentUID(); // the user whose processes are "own"
        Sleep sleep;                 // empty: an asio::steady_timer on the strand
    };

    // `executor` is the event loop the strand is made on; `workers` runs the
    // blocking passes (a thread pool's executor).
    static std::shared_ptr<ProcessMonitor> create(asio::any_io_executor executor, asio::any_io_executor workers,
                                                  Parts parts);
    ~ProcessMonitor();
    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    // Starts the sampling loop unless it was started before. Any thread.
    void start();
    // The latest samples, after a pass when one is due; an observing read
    // keeps the 5 s rate for the next 10 s.
    asio::awaitable<std::vector<ProcessSample>> read(bool observed);
    // Reads as an observer, then gives the samples with their state.
    asio::awaitable<ProcessSnapshot> snapshot();
    // Switches observation on (starting the loop and sampling when due) or off
    // (the 30 s rate applies at once).
    asio::awaitable<void> setObserved(bool observed);
    // Forgets the samples and the window and drops the pass in progress (its
    // result is never applied). The loop and the observation switch stay.
    asio::awaitable<void> reset();

    // How long the loop would sleep now, and the interval by the rule (for
    // inspection; run on the strand).
    asio::awaitable<double> loopDelay();
    asio::awaitable<double> interval();

    static uint32_t currentUID();

private:
    struct Pass;

    ProcessMonitor(asio::any_io_executor executor, asio::any_io_executor workers, Parts parts);

    // Everything below runs on the strand.
    void startOnStrand();
    double intervalAt(Date now) const;
    double delayAt(Date now) const;
    asio::awaitable<void> sampleIfDue();
    asio::awaitable<std::vector<ProcessSample>> readOnStrand(bool observed);
    asio::awaitable<ProcessSnapshot> snapshotOnStrand();
    asio::awaitable<void> setObservedOnStrand(bool observed);
    asio::awaitable<void> resetOnStrand();
    asio::awaitable<double> delayOnStrand();
    asio::awaitable<double> intervalOnStrand();
    std::shared_ptr<Pass> startPass();
    // What the sampling loop holds: the monitor weakly, and the signal its
    // cancellation slot refers to for as long as the loop runs.
    struct LoopState {
        std::weak_ptr<ProcessMonitor> monitor;
        Sleep sleep;
        std::shared_ptr<asio::cancellation_signal> signal;
    };
    static asio::awaitable<void> loop(std::shared_ptr<LoopState> state);

    asio::strand<asio::any_io_executor> strand_;
    asio::any_io_executor workers_;
    Parts parts_;

    ProcessWindow window_;
    std::vector<ProcessSample> samples_;
    std::optional<Date> sampledAt_;
    bool partial_ = false;
    bool unavailable_ = true;
    std::optional<Date> observedAt_;
    bool observed_ = false;
    std::shared_ptr<asio::cancellation_signal> loop_; // present once the loop was started
    std::shared_ptr<Pass> pending_;                   // the pass in progress
};

} // namespace bw
