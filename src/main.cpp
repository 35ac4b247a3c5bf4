// Brimwell's entry point: the self-tests, the command-line tool (verbs, a
// lone --help, -h or --version, and every start under the name "brimwell"),
// or the windowed start. Until the application shell exists, "--render-ui"
// fails with its usage or render line and a windowed start runs the cleanup
// engine headless, serving the agent socket while agent access is on, until
// SIGINT or SIGTERM.
#include "agent/AgentEngineFacade.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "app/StartupDispatch.hpp"
#include "cli/CLICommand.hpp"
#include "cli/CLIRun.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"
#include "model/Selftest.hpp"
#include "ui/SelftestRegistration.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/thread_pool.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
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

// A start that the shell would own: a render run or the windowed application.
// Neither exists yet, so a render run fails with its own line and the
// windowed start runs the engine headless.
int runWindowed(const std::vector<std::string>& arguments) {
    const auto render = bw::StartupDispatch::renderRequest(arguments);
    switch (render.shape) {
    case bw::StartupDispatch::Render::usage:
        std::fprintf(stderr, "%s\n", bw::StartupDispatch::renderUsage.data());
        return 2;
    case bw::StartupDispatch::Render::run:
        std::fprintf(stderr, "%sThe offscreen review renderer is not part of this build.\n",
                     bw::StartupDispatch::renderFailedPrefix.data());
        return 1;
    case bw::StartupDispatch::Render::none: break;
    }
    return runEngine();
}

} // namespace

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must fail with EPIPE, never end the
    // program; in every mode, before anything else.
    std::signal(SIGPIPE, SIG_IGN);
    // Decided before any Qt application object exists: the tool never makes
    // one, so verbs and mcp work without a display.
    const std::vector<std::string> arguments(argv, argv + argc);
    bw::RenderFlags::recordArguments(arguments);
    const auto decision = bw::StartupDispatch::decide(arguments, bw::CLI::isVerb);
    switch (decision.mode) {
    case bw::StartupDispatch::Mode::selftest:
        bw::registerSelftests();
        return bw::Selftest::run();
    case bw::StartupDispatch::Mode::tool: return bw::CLI::run(decision.toolArguments);
    case bw::StartupDispatch::Mode::windowed: break;
    }
    return runWindowed(arguments);
}
