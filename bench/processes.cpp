// One full pass over the process table, as the process monitor makes it every
// few seconds: the pid list, per process its folder held open, its owner, its
// stat and statm files (no smaps), and the running applications. Reports the
// cost per process, beside a bare C reading of every process's stat and
// status files as the floor to compare with.

#include "platform/ProcFs.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

// The floor: the listing of /proc and, per process, /proc/PID/stat and
// /proc/PID/status each opened, read once and closed, in plain C with no
// parsing. It reads what a pass needs (the status file gives the owner and
// the memory figures) and nothing that makes one run's reading consistent.
void BM_BareStatAndStatus(benchmark::State& state) {
    double processes = 0;
    char buffer[4096];
    char path[64];
    for (auto _ : state) {
        int read = 0;
        DIR* dir = ::opendir("/proc");
        if (!dir) {
            state.SkipWithError("/proc cannot be listed");
            return;
        }
        while (struct dirent* entry = ::readdir(dir)) {
            int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            bool ok = true;
            for (const char* leaf : {"stat", "status"}) {
                std::snprintf(path, sizeof path, "/proc/%d/%s", pid, leaf);
                int fd = ::open(path, O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    ok = false;
                    continue;
                }
                ok = ::read(fd, buffer, sizeof buffer) > 0 && ok;
                ::close(fd);
            }
            read += ok;
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(buffer);
        processes = read;
    }
    reportPerProcess(state, processes);
}
BENCHMARK(BM_BareStatAndStatus)->Unit(benchmark::kMillisecond);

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

// One open, read and close of a stat file. On machines where system calls
// are slow (virtual machines with mitigations), this alone shows why a pass
// cannot be cheaper than a few of these.
void BM_OneStatFileRead(benchmark::State& state) {
    for (auto _ : state) {
        auto stat = bw::ProcFs::readStat(1);
        benchmark::DoNotOptimize(stat);
    }
}
BENCHMARK(BM_OneStatFileRead)->Unit(benchmark::kMicrosecond);

} // namespace
