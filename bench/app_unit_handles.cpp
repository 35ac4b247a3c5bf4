// What the interface thread does for the running applications at each
// sampling pass over a machine of 2,000 launch units (UnitsMachine): the
// retain of the pass's samples once every unit's handle is made, as each
// later pass does; and the retain of the pass after one unit's earliest
// process has ended, when its next process stands for it. Needs a cgroup hierarchy where
// this process may make cgroups (as root); skipped elsewhere.

#include "UnitsMachine.hpp"
#include "app/RunningAppInstances.hpp"
#include "system/ProcessReader.hpp"
#include "system/ProcessWindow.hpp"

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

namespace {

using bw::bench::UnitsMachine;
using bw::bench::unitsMachine;

// The pass's samples, as the process window makes them of its readings.
std::vector<bw::ProcessSample> samples() {
    auto batch = bw::ProcessReader::collectBatch(bw::WorkspaceApps());
    bw::ProcessWindow window;
    return window.update(batch ? std::optional(batch->readings) : std::nullopt, bw::Date::now(), 1.0, ::getuid(),
                         bw::BWSettings{});
}

// The system's sources but for this benchmark's user: root's processes are
// never verified for a quit, so the same reads are made here without that rule.
bw::RunningAppSources sources() {
    bw::RunningAppSources s = bw::RunningAppSources::system();
    s.verify = [](const bw::ProcessSample& sample) -> std::optional<bw::ProcessInstance> {
        auto stat = bw::ProcFs::readStat(sample.pid);
        if (!stat || stat->uid != ::getuid() || bw::ProcessReader::state(stat->fields.state) ||
            bw::ProcFs::startDate(stat->fields.startTicks) != sample.startedAt)
            return std::nullopt;
        return bw::ProcessInstance{sample.pid, sample.startedAt, stat->fields.startTicks};
    };
    s.open = [](const bw::ProcessInstance& run) { return bw::ProcFs::openRun(run.pid, run.startTicks); };
    return s;
}

void BM_RetainUnitHandles(benchmark::State& state) {
    UnitsMachine& m = unitsMachine();
    if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
    const auto pass = samples();
    bw::RunningAppInstances apps(sources());
    apps.retain(pass);
    for (auto _ : state) apps.retain(pass);
    state.counters["samples"] = static_cast<double>(pass.size());
    state.counters["handles"] = static_cast<double>(apps.byInstance().size());
}
BENCHMARK(BM_RetainUnitHandles)->Unit(benchmark::kMillisecond);

// A unit's earliest process ends and its next process stands for it: the
// retain of the pass after, with the handles of the pass before. Each
// iteration ends the big unit's earliest process.
void BM_RetainAsARowMoves(benchmark::State& state) {
    UnitsMachine& m = unitsMachine();
    if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
    size_t next = m.processes.size() - bw::bench::bigUnitSize;
    for (auto _ : state) {
        state.PauseTiming();
        bw::RunningAppInstances apps(sources());
        apps.retain(samples());
        const pid_t earliest = m.processes[next++];
        ::kill(earliest, SIGKILL);
        ::waitpid(earliest, nullptr, 0);
        const auto after = samples();
        state.ResumeTiming();
        apps.retain(after);
    }
}
BENCHMARK(BM_RetainAsARowMoves)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
