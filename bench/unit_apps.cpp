// What telling applications by their launch units costs: the process pass
// over a machine where the user runs 2,000 launch units of one process each
// (one desktop entry whose program is a launcher script), with application
// matching and without it; and what a Quit of a unit of 50 processes reads:
// the re-check that the unit still is its application, and the reading and
// signalling (signal 0) of each of its processes. Needs a cgroup hierarchy
// where this process may make cgroups (as root); skipped elsewhere.

#include "platform/ProcFs.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int unitCount = 2'000;
constexpr int bigUnitSize = 50;

pid_t spawnSleep() {
    char sleep[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, sleep, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

struct UnitsMachine {
    std::string dir, slice;
    std::vector<std::string> units;
    std::vector<pid_t> processes;
    std::optional<bw::LaunchUnit> big;
    std::string error;

    UnitsMachine() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/bw-bench-units-XXXXXX";
        if (!::mkdtemp(pattern)) {
            error = "no temporary folder";
            return;
        }
        dir = pattern;
        fs::create_directories(dir + "/data/applications");
        std::ofstream(dir + "/start.sh") << "#!/bin/sh\nexec /bin/sleep \"$@\"\n";
        fs::permissions(dir + "/start.sh", fs::perms::owner_all);
        std::ofstream(dir + "/data/applications/launched.desktop")
            << "[Desktop Entry]\nType=Application\nName=Launched\nExec=" << dir << "/start.sh 600\n";
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir + "/none").c_str(), 1);
        for (const char* root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            const std::string candidate = std::string(root) + "/bw-bench-units.slice";
            std::error_code ec;
            fs::create_directories(candidate, ec);
            if (ec || ::access((candidate + "/cgroup.procs").c_str(), W_OK) != 0) continue;
            slice = candidate;
            break;
        }
        if (slice.empty()) {
            error = "no cgroup can be made here";
            return;
        }
        auto place = [&](const std::string& unit) {
            const pid_t pid = spawnSleep();
            if (pid <= 0) return false;
            processes.push_back(pid);
            std::ofstream(unit + "/cgroup.procs") << pid << "\n";
            return true;
        };
        for (int i = 0; i <= unitCount; ++i) {
            const std::string unit = slice + "/app-gnome-launched-" + std::to_string(i + 1) + ".scope";
            std::error_code ec;
            fs::create_directory(unit, ec);
            units.push_back(unit);
            // The last unit holds 50 processes.
            for (int k = 0; k < (i == unitCount ? bigUnitSize : 1); ++k) place(unit);
        }
        // Old enough for the process pass to keep their settled cgroups.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        big = bw::launchUnitOf(bw::ProcFs::RunDir::open(processes.back())->cgroups().value_or(""));
    }
    ~UnitsMachine() {
        for (pid_t pid : processes) ::kill(pid, SIGKILL);
        for (pid_t pid : processes) ::waitpid(pid, nullptr, 0);
        for (const auto& unit : units) ::rmdir(unit.c_str());
        if (!slice.empty()) ::rmdir(slice.c_str());
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

UnitsMachine& unitsMachine() {
    static UnitsMachine m;
    return m;
}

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
