// One full pass over the process table, as the process monitor makes it every
// few seconds: the pid list, two stat reads and one statm read per process
// (no smaps), and the running applications. Reports the cost per process.

#include "platform/ProcFs.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <benchmark/benchmark.h>

namespace {

struct NoApps : bw::RunningAppsProvider {
    std::set<std::string> runningBundleIDs() const override { return {}; }
};

void reportPerProcess(benchmark::State& state, double processes) {
    state.counters["processes"] = processes;
    // Seconds per process: processes read per second, inverted.
    state.counters["per_process"] = benchmark::Counter(processes * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void collectBatches(benchmark::State& state, const bw::RunningAppsProvider& apps) {
    double processes = 0;
    for (auto _ : state) {
        auto batch = bw::ProcessReader::collectBatch(apps);
        benchmark::DoNotOptimize(batch);
        processes = batch ? static_cast<double>(batch->readings.size()) : 0;
    }
    reportPerProcess(state, processes);
}

void BM_CollectBatch(benchmark::State& state) { collectBatches(state, bw::WorkspaceApps()); }
BENCHMARK(BM_CollectBatch)->Unit(benchmark::kMillisecond);

void BM_CollectBatchWithoutApplications(benchmark::State& state) { collectBatches(state, NoApps()); }
BENCHMARK(BM_CollectBatchWithoutApplications)->Unit(benchmark::kMillisecond);

void BM_OpenPaths(benchmark::State& state) {
    double processes = 0;
    for (auto _ : state) {
        auto found = bw::ProcessReader::openPaths({"/tmp"}, 10.0);
        benchmark::DoNotOptimize(found);
    }
    if (auto pids = bw::ProcessReader::pids()) processes = static_cast<double>(pids->size());
    reportPerProcess(state, processes);
}
BENCHMARK(BM_OpenPaths)->Unit(benchmark::kMillisecond);

// The floor a pass stands on: one open, read and close of a stat file. On
// machines where system calls are slow (virtual machines with mitigations),
// this alone shows why a pass cannot be cheaper than a few of these.
void BM_OneStatFileRead(benchmark::State& state) {
    for (auto _ : state) {
        auto stat = bw::ProcFs::readStat(1);
        benchmark::DoNotOptimize(stat);
    }
}
BENCHMARK(BM_OneStatFileRead)->Unit(benchmark::kMicrosecond);

} // namespace
