// Brimwell's entry point. The full mode dispatch comes with the application
// shell; for now the executable answers --selftest, hands verbs, a lone
// --help, -h or --version and every start under the name "brimwell" to the
// command-line tool, and with no argument runs the cleanup engine headless,
// serving the agent socket while agent access is on, until SIGINT or SIGTERM.
#include "agent/AgentEngineFacade.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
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
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Long jobs of the engine that may run at the same time (a scan, a process
// pass, inventories and leftover listings, status tools, open-path sweeps),
// each on a thread of its own.
constexpr std::size_t workerThreads = 16;

// The agent socket beside the engine while agent access is not off. A start
// failure is reported and the engine goes on without it.
std::shared_ptr<bw::AgentServer> serveAgents(asio::any_io_executor executor, const bw::AgentRPC& rpc,
                                             const bw::BWSettings& settings) {
    if (settings.agentAccess() == bw::AgentAccess::off) return nullptr;
    auto server = bw::AgentServer::make(std::move(executor), bw::AppInfo::socketURL(),
                                        [&rpc](std::string line, bw::AgentPeer peer) {
                                            return rpc.reply(std::move(line), std::move(peer));
                                        });
    if (auto started = server->start(); !started) {
        std::fprintf(stderr, "%s: %s\n", started.error().operation.c_str(), std::strerror(started.error().code));
        return nullptr;
    }
    return server;
}

int runEngine() {
    asio::io_context events(1);
    asio::thread_pool workers(workerThreads);
    auto work = asio::make_work_guard(events);
    std::thread eventLoop([&events] { events.run(); });
    // Caught from here on, so a stop asked for while the journal is opened
    // is kept until the engine is up.
    std::promise<void> stopping;
    asio::signal_set stop(events, SIGINT, SIGTERM);
    stop.async_wait([&stopping](const std::error_code&, int) { stopping.set_value(); });
    {
        const bw::EngineState::SettingsProvider settings = [] { return bw::BWSettings::load(); };
        // Opening the journal (with its crash recovery) happens here, before
        // anything can reach the engine.
        auto engine = std::make_shared<bw::LiveEngine>(events.get_executor(), workers.get_executor(),
                                                       bw::LiveEngine::standard(settings));
        // No paired machines are polled yet: the fleet status is the empty list.
        auto noPeers = []() -> asio::awaitable<std::vector<bw::FleetPeerStatus>> {
            co_return std::vector<bw::FleetPeerStatus>{};
        };
        const bw::AgentRPC rpc(std::make_shared<bw::AgentEngineFacade>(engine), settings, noPeers);

        auto server = serveAgents(events.get_executor(), rpc, settings());
        stopping.get_future().wait();
        if (server) {
            // Removes the socket and releases the folder's lock; clients end
            // at once and retire on the event loop.
            server->stop();
            for (int i = 0; i < 100 && server->clientCount() != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        work.reset();
        events.stop();
        eventLoop.join();
        server.reset();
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
