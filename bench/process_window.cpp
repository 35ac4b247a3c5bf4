// The process window's update over a large process table: it runs on the
// monitor's strand after every pass.
#include "system/ProcessWindow.hpp"

#include <benchmark/benchmark.h>

namespace {

// Start times and ticks depend only on the index, so tables made for different times describe the
// same processes, with only their CPU readings moved on.
std::vector<bw::ProcessReading> table(size_t count, double at) {
    std::vector<bw::ProcessReading> readings(count);
    for (size_t i = 0; i < count; ++i) {
        auto& r = readings[i];
        r.pid = static_cast<int32_t>(count - i); // reverse order: the update sorts
        r.name = "process" + std::to_string(i % 97);
        r.uid = i % 3 == 0 ? 0 : 1000;
        r.startedAt = bw::Date::fromEpoch(1000 + static_cast<double>(i));
        r.startTicks = 100000 + i;
        // From time 100 to 105 a row with i % 5 == 4 goes from 4.0e9 to 4.2e9 nanoseconds: 0.2
        // seconds of CPU in 5, or 4 percent of one core.
        r.cpuNanoseconds = static_cast<uint64_t>(at * 1e7) * (i % 5);
        r.cpuSampleUptime = at;
    }
    return readings;
}

void BM_WindowUpdate(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    bw::BWSettings settings;
    settings.setProcessIgnoreList({"process1", "process2", "process3"});
    bw::ProcessWindow window;
    double at = 100;
    // An untimed first pass, so that even the first measured update follows an earlier one.
    window.update(table(count, at), bw::Date::fromEpoch(1e6 + at), 5, 1000, settings);
    for (auto _ : state) {
        // Building the table is kept out of the measurement.
        state.PauseTiming();
        at += 5;
        auto readings = table(count, at);
        state.ResumeTiming();
        auto samples = window.update(readings, bw::Date::fromEpoch(1e6 + at), 5, 1000, settings);
        benchmark::DoNotOptimize(samples);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_WindowUpdate)->Arg(500)->Arg(4000);

} // namespace
