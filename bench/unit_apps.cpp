// What telling applications by their launch units costs: the process pass
// over a machine where the user runs 2,000 launch units of one process each
// (one desktop entry whose program is a launcher script), with application
// matching and without it; and what a Quit of a unit of 50 processes reads:
// the re-check that the unit still is its application, and the reading and
// signalling (signal 0) of each of its processes. Needs a cgroup hierarchy
// where this process may make cgroups (as root); skipped elsewhere.

#include "UnitsMachine.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

namespace {

using bw::bench::UnitsMachine;
using bw::bench::unitsMachine;

struct NoApplications : bw::RunningAppsProvider {
    std::set<std::string> runningBundleIDs() const override { return {}; }
};

void pass(benchmark::State& state, const bw::RunningAppsProvider& apps) {
    UnitsMachine& m = unitsMachine();
    if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
    double processes = 0, labelled = 0;
    for (auto _ : state) {
        auto batch = bw::ProcessReader::collectBatch(apps);
        benchmark::DoNotOptimize(batch);
        processes = batch ? static_cast<double>(batch->readings.size()) : 0;
        labelled = 0;
        for (const auto& r : batch ? batch->readings : std::vector<bw::ProcessReading>{})
            labelled += r.bundleID ? 1 : 0;
    }
    state.counters["processes"] = processes;
    state.counters["labelled"] = labelled;
}

void BM_PassWithUnits(benchmark::State& state) {
    bw::WorkspaceApps apps; // one provider across passes, as the process monitor keeps it
    pass(state, apps);
}
BENCHMARK(BM_PassWithUnits)->Unit(benchmark::kMillisecond);

void BM_PassWithUnitsWithoutApplications(benchmark::State& state) { pass(state, NoApplications()); }
BENCHMARK(BM_PassWithUnitsWithoutApplications)->Unit(benchmark::kMillisecond);

void BM_RecheckOfABigUnit(benchmark::State& state) {
    UnitsMachine& m = unitsMachine();
    if (!m.big) return state.SkipWithError("no cgroup can be made here");
    for (auto _ : state) {
        // As the quit asks: a provider of its own each time.
        bool stands = bw::WorkspaceApps().unitStands(*m.big, "launched");
        benchmark::DoNotOptimize(stands);
    }
}
BENCHMARK(BM_RecheckOfABigUnit)->Unit(benchmark::kMillisecond);

void BM_SignalABigUnit(benchmark::State& state) {
    UnitsMachine& m = unitsMachine();
    if (!m.big) return state.SkipWithError("no cgroup can be made here");
    size_t signalled = 0;
    for (auto _ : state) signalled = bw::WorkspaceApps().signalUnit(*m.big, "launched", 0);
    state.counters["signalled"] = static_cast<double>(signalled);
}
BENCHMARK(BM_SignalABigUnit)->Unit(benchmark::kMillisecond);

} // namespace
