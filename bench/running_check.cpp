// The standard running check of an application removal over this machine's
// /proc: the pid list, then every process inspected (two status reads around
// the read of its executable). A bundle that no process runs from, so every
// process is inspected; the check must finish well within its 2 s limit.

#include "engine/InstalledApps.hpp"
#include "system/ProcessReader.hpp"

#include <benchmark/benchmark.h>

namespace {

void standardRunningCheck(benchmark::State& state) {
    for (auto _ : state) {
        auto checked = bw::InstalledApps::checkRunning("/Applications/Nothing Runs Here.app", "org.example.none");
        benchmark::DoNotOptimize(checked);
    }
    auto pids = bw::ProcessReader::pids();
    state.counters["processes"] = pids ? static_cast<double>(pids->size()) : 0;
}
BENCHMARK(standardRunningCheck)->Unit(benchmark::kMillisecond);

} // namespace
