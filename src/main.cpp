// Brimwell's entry point. The full mode dispatch comes with the application
// shell; for now the executable answers --version and --selftest, and with
// no argument runs the cleanup engine headless until SIGINT or SIGTERM.
#include "cli/AgentSelftest.hpp"
#include "engine/EngineSelftest.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"
#include "model/Selftest.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Long jobs of the engine that may run at the same time (a scan, a process
// pass, inventories and leftover listings, status tools, open-path sweeps),
// each on a thread of its own.
constexpr std::size_t workerThreads = 16;

int runEngine() {
    asio::io_context events(1);
    asio::thread_pool workers(workerThreads);
    {
        // Opening the journal (with its crash recovery) happens here, before
        // anything can reach the engine.
        auto engine = std::make_unique<bw::LiveEngine>(events.get_executor(), workers.get_executor(),
                                                       bw::LiveEngine::standard());
        asio::signal_set stop(events, SIGINT, SIGTERM);
        auto work = asio::make_work_guard(events);
        stop.async_wait([&](const std::error_code&, int) {
            work.reset();
            events.stop();
        });
        events.run();
        engine.reset();
    }
    workers.stop();
    workers.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must fail with EPIPE, never end the
    // program; in every mode, before anything else.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", bw::AppInfo::version().c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--selftest") == 0) {
        // The engine's checks first; the other subsystems' follow as they arrive.
        bw::Selftest::add(bw::EngineSelftest::checks(bw::LiveEngine::standard().volumeReader));
        bw::Selftest::add(bw::AgentSelftest::checks());
        return bw::Selftest::run();
    }
    if (argc == 1) return runEngine();
    std::printf("%s %s\n", bw::AppInfo::name.data(), bw::AppInfo::version().c_str());
    return 0;
}
