// Brimwell's entry point. The full mode dispatch comes with the application
// shell; for now the executable answers --selftest, hands verbs, a lone
// --help, -h or --version and every start under the name "brimwell" to the
// command-line tool, and with no argument runs the cleanup engine headless
// until SIGINT or SIGTERM.
#include "cli/AgentSelftest.hpp"
#include "cli/CLICommand.hpp"
#include "cli/CLIRun.hpp"
#include "engine/EngineSelftest.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"
#include "model/Selftest.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The command-line tool's arguments when this start is the tool's: a verb
// first, a lone --help, -h or --version, or the program started as
// "brimwell" (with no arguments: help). Nothing for every other start.
std::optional<std::vector<std::string>> toolArguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    if (!arguments.empty() && bw::CLI::isVerb(arguments.front())) return arguments;
    if (arguments.size() == 1 && (arguments.front() == "--help" || arguments.front() == "-h"))
        return std::vector<std::string>{"help"};
    if (arguments.size() == 1 && arguments.front() == "--version") return std::vector<std::string>{"version"};
    const std::string_view program = argc > 0 ? argv[0] : "";
    const auto slash = program.rfind('/');
    if (program.substr(slash == std::string_view::npos ? 0 : slash + 1) == bw::AppInfo::cliName)
        return arguments.empty() ? std::vector<std::string>{"help"} : arguments;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must fail with EPIPE, never end the
    // program; in every mode, before anything else.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--selftest") == 0) {
        // The engine's checks first; the other subsystems' follow as they arrive.
        bw::Selftest::add(bw::EngineSelftest::checks(bw::LiveEngine::standard().volumeReader));
        bw::Selftest::add(bw::AgentSelftest::checks());
        return bw::Selftest::run();
    }
    if (auto arguments = toolArguments(argc, argv)) return bw::CLI::run(*arguments);
    if (argc == 1) return runEngine();
    std::printf("%s %s\n", bw::AppInfo::name.data(), bw::AppInfo::version().c_str());
    return 0;
}
