// The "hello" round trip of the agent socket against a running server with
// the real request handler: once as the command-line tool makes it (a new
// connection per call, SocketTransport::call) and once on an open connection.
// Reports the median and the 99th percentile in microseconds.

#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "agent/LocalSocket.hpp"
#include "agent/SocketLineReader.hpp"
#include "agent/SocketTransport.hpp"
#include "platform/Uptime.hpp"

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// hello never reaches the engine.
class NoEngine : public bw::AgentEngine {
    Async<bw::DiskStatus> diskStatus() override { co_return bw::DiskStatus{}; }
    Async<std::vector<bw::SpotInfo>> spots(bw::BWSettings) override { co_return std::vector<bw::SpotInfo>{}; }
    Failable<std::vector<bw::SpotScan>> scan(std::optional<IDs>) override { co_return std::vector<bw::SpotScan>{}; }
    Async<std::optional<bw::SpotScan>> lastScan(std::string) override { co_return std::nullopt; }
    // makePlan and requestApproval end in the busy error while the other calls give back empty or
    // default values, so a call that did arrive here would still complete at once.
    Failable<bw::Plan> makePlan(bw::Principal, IDs, std::optional<IDs>, bw::CleanAction, std::optional<std::string>,
                                bw::BWSettings) override {
        co_return bw::fail(bw::EngineError::busy());
    }
    Failable<bw::PlanStatus> requestApproval(std::string) override { co_return bw::fail(bw::EngineError::busy()); }
    Async<std::optional<bw::PlanStatus>> planStatus(std::string) override { co_return std::nullopt; }
    Async<bw::BackupStatus> backupStatus() override { co_return bw::BackupStatus{}; }
    Async<std::vector<bw::ProcessSample>> processes() override { co_return std::vector<bw::ProcessSample>{}; }
    Async<bw::ApplicationsInventory> installedApps() override { co_return bw::ApplicationsInventory{}; }
    Async<std::optional<bw::UpdateReport>> cachedUpdates() override { co_return std::nullopt; }
    Async<std::optional<std::map<bw::Fix, bw::MaintenanceEvent>>> latestFixes() override { co_return std::nullopt; }
    Async<bw::ProcessSnapshot> processSnapshot() override { co_return bw::ProcessSnapshot{}; }
    Async<std::vector<bw::JournalEntry>> history(int) override { co_return std::vector<bw::JournalEntry>{}; }
};

// One server on a private socket, up for the lifetime of the object. The pool is declared first
// and so destroyed last, after the server and rpc objects that were set up around its executor.
struct Running {
    asio::thread_pool pool{2};
    std::string folder;
    std::shared_ptr<bw::AgentServer> server;
    std::shared_ptr<bw::AgentRPC> rpc;

    Running() {
        char pattern[] = "/tmp/bw-bench-XXXXXX";
        // mkdtemp fills in the X's of the pattern in place, so two runs at the same time get
        // different folders and cannot collide on the socket path.
        folder = ::mkdtemp(pattern);
        // The settings come from a callable that builds a new value on each call, with agent
        // access set to statusOnly rather than left to the defaults.
        rpc = std::make_shared<bw::AgentRPC>(std::make_shared<NoEngine>(), [] {
            bw::BWSettings settings;
            settings.setAgentAccess(bw::AgentAccess::statusOnly);
            return settings;
        });
        // The handler captures its own copy of the shared pointer, so the rpc object lives as long
        // as the handler does, whichever member of Running goes first.
        server = bw::AgentServer::make(
            pool.get_executor(), folder + "/agent.sock",
            [rpc = rpc](std::string line, bw::AgentPeer peer) { return rpc->reply(std::move(line), std::move(peer)); });
        // A constructor has no benchmark state to report an error to, so a server that cannot
        // start ends the whole program.
        if (!server->start()) std::abort();
    }
    ~Running() {
        // The order matters: join waits for the pool's outstanding work, so the server is told to
        // stop first, and the folder goes last, once no pool thread is running any more.
        server->stop();
        pool.join();
        std::filesystem::remove_all(folder);
    }
};

// Sorts the caller's samples in place and picks percentiles by index, without interpolation. An
// empty list must return early, since there would be no element to index.
void report(benchmark::State& state, std::vector<double>& seconds) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    // For an even count this is the upper of the two middle samples: 4 samples give index 2, the
    // third smallest. The factor 1e6 turns seconds into microseconds.
    state.counters["p50_us"] = seconds[seconds.size() / 2] * 1e6;
    // The division rounds down: 200 samples give index 198, the second largest, while 50 give
    // index 49, which is simply the slowest call.
    state.counters["p99_us"] = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1e6;
}

void BM_HelloPerCall(benchmark::State& state) {
    Running running;
    const bw::SocketTransport transport(running.folder + "/agent.sock");
    std::vector<double> seconds;
    for (auto _ : state) {
        const double start = bw::systemUptime();
        auto reply = transport.call("hello");
        // The clock is read before the vector grows, so a reallocation does not count in this
        // sample, though it does count in the library's own timing of the loop.
        seconds.push_back(bw::systemUptime() - start);
        if (!reply) state.SkipWithError("hello failed");
        benchmark::DoNotOptimize(reply);
    }
    report(state, seconds);
}
BENCHMARK(BM_HelloPerCall)->Unit(benchmark::kMicrosecond);

void BM_HelloOnOpenConnection(benchmark::State& state) {
    Running running;
    // Declared after the server, so the connection closes before the server stops, and before the
    // reader, which works on this descriptor's number and must not outlive it.
    auto fd = bw::LocalSocket::connect(running.folder + "/agent.sock");
    if (!fd) std::abort();
    bw::SocketLineReader reader(fd->get());
    // The newline that ends the request sits in a second literal because a raw string would keep
    // the backslash and the n as two characters.
    const std::string request = R"({"id":1,"jsonrpc":"2.0","method":"hello","params":{}})"
                                "\n";
    std::vector<double> seconds;
    for (auto _ : state) {
        const double start = bw::systemUptime();
        if (!bw::LocalSocket::send(request, fd->get())) state.SkipWithError("send failed");
        auto line = reader.next(5);
        seconds.push_back(bw::systemUptime() - start);
        if (!line || !*line) state.SkipWithError("no reply");
    }
    report(state, seconds);
}
BENCHMARK(BM_HelloOnOpenConnection)->Unit(benchmark::kMicrosecond);

} // namespace
