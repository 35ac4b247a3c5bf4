// Memory over screen switches: the main window over the sample machine goes
// through its eight screens again and again, as a user clicking about the
// sidebar does. After a warm-up (fonts, caches and the first build of each
// screen), it reports how much the process's resident memory and its heap in
// use grew over the switches that follow. A switch that keeps something makes
// both grow with the count; a sound window levels off, and the run fails
// when the heap grows by more than 500 bytes a switch.
//
//     QT_QPA_PLATFORM=offscreen bench_ui_screen_switches
//
// BW_SWITCHES sets the switches measured (default 2000), BW_WARMUP those
// before (default 100). Build without sanitizers: their allocator keeps
// freed memory aside and hides the heap from mallinfo2.
#include "app/AppActions.hpp"
#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/MainWindow.hpp"
#include "ui/Theme.hpp"

#include <QApplication>
#include <QEvent>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

// Resident memory of this process in kB (VmRSS of /proc/self/status).
long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Heap bytes in use, after returning what malloc can to the system.
double heapInUse() {
    ::malloc_trim(0);
    return double(::mallinfo2().uordblks);
}

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

void screenSwitches(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name};
    QApplication app(argc, argv);
    bw::Theme::registerFonts();
    bw::ApplicationLook::apply(bw::Appearance::light);
    asio::io_context events;
    auto model = bw::AppModel::forRender(events.get_executor());
    model->setDidOnboard(true);
    bw::AppNavigation navigation(bw::AppScreen::overview);
    bw::DesktopActions desktop;
    bw::MainWindow window(*model, navigation, bw::AppActions{}, false, &desktop);
    window.resize(bw::MainWindow::contentSize);
    window.show();

    const int warmup = fromEnvironment("BW_WARMUP", 100);
    const int measured = fromEnvironment("BW_SWITCHES", 2000);
    std::size_t next = 0;
    // One switch: the next screen in sidebar order, built, laid out and
    // painted, and the one it replaced deleted.
    auto switchScreen = [&] {
        next = (next + 1) % bw::AppScreens::allCases.size();
        navigation.setScreen(bw::AppScreens::allCases[next]);
        window.grab();
        for (int i = 0; i < 2; ++i) {
            events.poll();
            if (events.stopped()) events.restart();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    for (auto _ : state) {
        for (int i = 0; i < warmup; ++i) switchScreen();
        const long rssBefore = residentKB();
        const double heapBefore = heapInUse();
        for (int i = 0; i < measured; ++i) switchScreen();
        const long rssAfter = residentKB();
        const double heapAfter = heapInUse();
        state.counters["switches"] = measured;
        state.counters["rss_kB_after_warmup"] = double(rssBefore);
        state.counters["rss_growth_kB"] = double(rssAfter - rssBefore);
        state.counters["heap_growth_kB"] = (heapAfter - heapBefore) / 1024.0;
        const double perSwitch = (heapAfter - heapBefore) / measured;
        state.counters["heap_bytes_per_switch"] = perSwitch;
        // 2,000 switches may add less than 1 MB.
        if (perSwitch > 500) {
            const std::string grew = "the heap grew by " + std::to_string(long(heapAfter - heapBefore) / 1024) +
                                     " kB over " + std::to_string(measured) + " screen switches";
            state.SkipWithError(grew.c_str());
        }
    }
}

} // namespace

BENCHMARK(screenSwitches)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
