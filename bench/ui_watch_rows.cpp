// One Watch table update at 1,000 processes, as a sampling pass makes it:
// filter and sort the rows (by name, then by CPU), word every row's cells,
// and hand them to the table model (whose rows then differ, so it resets).
#include "ui/WatchRows.hpp"
#include "ui/WatchTable.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Rows depend only on the index and `pass`, so runs are repeatable; between passes only CPU and
// memory change, while pid, name and start time stay put.
std::vector<bw::ProcessSample> samples(int count, int pass) {
    static const char* names[] = {"bash", "Xorg", "worker", "chrome", "node", "python3", "kworker/u8:2", "systemd"};
    std::vector<bw::ProcessSample> out;
    for (int i = 0; i < count; ++i) {
        bw::ProcessSample s;
        s.pid = 100 + i;
        // Names repeat after 776 rows (8 × 97): row 776 is "bash 0" again, like row 0, so a sort
        // by name meets ties.
        s.name = std::string(names[i % 8]) + " " + std::to_string(i % 97);
        s.isCurrentUser = i % 2 == 0;
        // Every fifth row keeps the default `cpuPercent`; row 1 gets 3.7 in pass 0 and 5.0 in pass
        // 1.
        if (i % 5) s.cpuPercent = double((i * 37 + pass * 13) % 400) / 10.0;
        // Widened before multiplying, since an int product would overflow from row 2048.
        s.memoryBytes = std::int64_t(i) * 1'048'576 + pass;
        s.startedAt = bw::Date::fromEpoch(1'700'000'000 + i);
        s.runningSeconds = 3600.0 + i;
        if (i % 33 == 0) s.bundleID = "org.example.app" + std::to_string(i);
        if (i % 50 == 0) s.flags = {bw::ProcessFlag::longRunning};
        out.push_back(std::move(s));
    }
    return out;
}

void update(benchmark::State& state, bw::WatchSortOrder order) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name};
    // Qt keeps references to `argc` and `argv`, so both must outlive `app`.
    QCoreApplication app(argc, argv);
    // Built before the timed loop, so making the samples is not measured.
    const std::vector<bw::ProcessSample> passes[] = {samples(int(state.range(0)), 0), samples(int(state.range(0)), 1)};
    bw::WatchTableModel model;
    const bw::WatchFlags flags = [](const bw::ProcessSample& s) { return s.flags; };
    int pass = 0;
    for (auto _ : state) {
        const auto& current = passes[pass++ % 2];
        std::vector<bw::ProcessSample> rows = bw::watchRows(current, bw::WatchFilter::all, order, flags);
        std::vector<bw::WatchRowCells> cells;
        cells.reserve(rows.size());
        for (const auto& row : rows) {
            bw::WatchRowInputs in;
            in.flags = flags(row);
            cells.push_back(bw::presentWatchRow(row, bw::WatchFilter::all, in));
        }
        // Cells pair with rows by index, so they are worded after sorting and before `rows` is
        // moved away.
        model.update(std::move(rows), std::move(cells));
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void byName(benchmark::State& state) { update(state, {{bw::WatchColumn::name, true}}); }
// Rows 1 and 401 share one CPU value, hence the second key.
void byCPU(benchmark::State& state) { update(state, {{bw::WatchColumn::cpu, false}, {bw::WatchColumn::name, true}}); }

} // namespace

BENCHMARK(byName)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(byCPU)->Arg(1000)->Unit(benchmark::kMillisecond);
