// The Watch screen left open: a window showing it over 300 processes, whose
// sample changes every 5 seconds as the monitor's reads do while someone
// watches. Reports the process's CPU time over the run (from /proc/self/stat)
// as a share of one core. Run under a display (xvfb-run) for a real paint;
// BW_IDLE_SECONDS sets the length (default 60).
#include "app/AppModel.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/Theme.hpp"
#include "ui/WatchView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// User plus system time of this process, in clock ticks.
long cpuTicks() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::vector<bw::ProcessSample> processes(int pass) {
    std::vector<bw::ProcessSample> out;
    for (int i = 0; i < 300; ++i) {
        bw::ProcessSample s;
        s.pid = 1000 + i;
        s.name = "process " + std::to_string(i);
        s.isCurrentUser = true;
        s.cpuPercent = double((i * 7 + pass) % 50) / 10.0;
        s.memoryBytes = std::int64_t(i + 1) * 4'194'304 + pass * 4096;
        s.startedAt = bw::Date::fromEpoch(1'700'000'000 + i);
        s.runningSeconds = 600.0 + i + pass * 5;
        if (i % 25 == 0) s.bundleID = "org.example.app" + std::to_string(i);
        if (i % 60 == 0) s.flags = {bw::ProcessFlag::longRunning};
        out.push_back(std::move(s));
    }
    return out;
}

void watchIdle(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name};
    QApplication app(argc, argv);
    bw::Theme::registerFonts();
    bw::ApplicationLook::apply(bw::Appearance::light);
    asio::io_context events;
    auto model = bw::AppModel::forRender(events.get_executor());
    const char* seconds = std::getenv("BW_IDLE_SECONDS");
    const int runMs = (seconds ? std::atoi(seconds) : 60) * 1000;
    for (auto _ : state) {
        bw::WatchView view(*model);
        view.resize(905, 810);
        view.show();
        view.setFilter(bw::WatchFilter::all);
        int pass = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { model->watchSamples().setRows(processes(++pass)); });
        model->watchSamples().setRows(processes(0));
        sampler.start(5000);
        // The model's engine calls, if any, answer within 100 ms.
        QTimer engine;
        QObject::connect(&engine, &QTimer::timeout, [&] {
            events.poll();
            if (events.stopped()) events.restart();
        });
        engine.start(100);
        auto runFor = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        runFor(1000); // settle
        const long before = cpuTicks();
        QElapsedTimer clock;
        clock.start();
        runFor(runMs);
        const double used = double(cpuTicks() - before) / double(::sysconf(_SC_CLK_TCK));
        state.counters["cpu_percent_of_one_core"] = 100.0 * used / (clock.elapsed() / 1000.0);
        state.counters["samples"] = pass;
    }
}

} // namespace

BENCHMARK(watchIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
