// What the re-check right before a Quit or Force Quit signal costs, and the
// process pass beside it, on a machine where the user runs 2,000 more
// processes than usual. The re-check asks which application one process is
// (WorkspaceApps::instanceOf, as the force-quit gate calls it); it should not
// grow with the number of processes. Two applications are installed in a
// private data folder: one identified by its program, and one whose entry
// runs a launcher script, started in a launch unit of its own where this
// machine lets a cgroup be made (the named systemd hierarchy of cgroup v1 or
// the unified one), else that case is skipped.

#include "platform/ProcFs.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

constexpr int crowdSize = 2'000;

pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 0;
    return pid;
}

// The crowd and the two applications, made once and ended when the program ends.
struct Machine {
    std::string dir;
    std::vector<pid_t> crowd;
    pid_t app = 0, launched = 0;
    std::string unitDir;
    std::string error;

    Machine() {
        char pattern[] = "/tmp/bw-bench-recheck-XXXXXX";
        if (!::mkdtemp(pattern)) {
            error = "no temporary folder";
            return;
        }
        dir = pattern;
        namespace fs = std::filesystem;
        fs::create_directories(dir + "/data/applications");
        fs::create_directories(dir + "/opt");
        fs::copy_file("/bin/sleep", dir + "/opt/benchapp");
        fs::copy_file("/bin/sleep", dir + "/opt/launched");
        std::ofstream(dir + "/opt/start.sh") << "#!/bin/sh\nexec '" << dir << "/opt/launched' \"$@\"\n";
        fs::permissions(dir + "/opt/start.sh", fs::perms::owner_all);
        std::ofstream(dir + "/data/applications/benchapp.desktop")
            << "[Desktop Entry]\nType=Application\nName=Bench\nExec=" << dir << "/opt/benchapp %U\n";
        std::ofstream(dir + "/data/applications/launched.desktop")
            << "[Desktop Entry]\nType=Application\nName=Launched\nExec=" << dir << "/opt/start.sh\n";
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir + "/none").c_str(), 1);
        for (int i = 0; i < crowdSize; ++i) {
            pid_t pid = spawn({"/bin/sleep", "600"});
            if (pid > 0) crowd.push_back(pid);
        }
        app = spawn({dir + "/opt/benchapp", "600"});
        // A launch unit as a desktop makes one: the cgroup first, then the
        // started process written into it.
        for (const char* root : {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            const std::string candidate = std::string(root) + "/bw-bench.slice/app-gnome-launched-1.scope";
            std::error_code ec;
            fs::create_directories(candidate, ec);
            if (ec || !fs::exists(candidate + "/cgroup.procs")) continue;
            unitDir = candidate;
            break;
        }
        if (!unitDir.empty()) {
            launched = spawn({"/bin/sh", dir + "/opt/start.sh", "600"});
            std::ofstream(unitDir + "/cgroup.procs") << launched << "\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Machine() {
        for (pid_t pid : crowd) ::kill(pid, SIGKILL);
        for (pid_t pid : {app, launched})
            if (pid > 0) ::kill(pid, SIGKILL);
        for (pid_t pid : crowd) ::waitpid(pid, nullptr, 0);
        for (pid_t pid : {app, launched})
            if (pid > 0) ::waitpid(pid, nullptr, 0);
        if (!unitDir.empty()) {
            ::rmdir(unitDir.c_str());
            ::rmdir(std::filesystem::path(unitDir).parent_path().c_str());
        }
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Machine& machine() {
    static Machine m;
    return m;
}

void recheck(benchmark::State& state, pid_t pid, const char* id) {
    auto stat = bw::ProcFs::readStat(pid);
    if (!stat) {
        state.SkipWithError("the application is not running");
        return;
    }
    const uint64_t ticks = stat->fields.startTicks;
    if (bw::WorkspaceApps().instanceOf(pid, ticks) != id) {
        state.SkipWithError("the application is not seen as such");
        return;
    }
    for (auto _ : state) {
        // As the force-quit gate asks: a provider of its own each time.
        auto found = bw::WorkspaceApps().instanceOf(pid, ticks);
        benchmark::DoNotOptimize(found);
    }
    auto pids = bw::ProcessReader::pids();
    state.counters["processes"] = pids ? static_cast<double>(pids->size()) : 0;
}

void BM_QuitRecheckByProgram(benchmark::State& state) {
    Machine& m = machine();
    if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
    recheck(state, m.app, "benchapp");
}
BENCHMARK(BM_QuitRecheckByProgram)->Unit(benchmark::kMillisecond);

void BM_QuitRecheckInLaunchUnit(benchmark::State& state) {
    Machine& m = machine();
    if (m.launched == 0) return state.SkipWithError("no cgroup can be made here");
    recheck(state, m.launched, "launched");
}
BENCHMARK(BM_QuitRecheckInLaunchUnit)->Unit(benchmark::kMillisecond);

void BM_CollectBatchWithCrowd(benchmark::State& state) {
    Machine& m = machine();
    if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
    bw::WorkspaceApps apps; // one provider across passes, as the process monitor keeps it
    double processes = 0;
    for (auto _ : state) {
        auto batch = bw::ProcessReader::collectBatch(apps);
        benchmark::DoNotOptimize(batch);
        processes = batch ? static_cast<double>(batch->readings.size()) : 0;
    }
    state.counters["processes"] = processes;
}
BENCHMARK(BM_CollectBatchWithCrowd)->Unit(benchmark::kMillisecond);

} // namespace
