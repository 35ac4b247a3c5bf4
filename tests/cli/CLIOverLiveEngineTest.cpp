// The command-line tool against a running Brimwell as the application serves
// it: the live engine over a test home, the agent adapter, request handler
// and server on agent.sock in a fresh support folder, and the tool's own
// socket transport. The test plays the user through the tool's pause hook:
// it approves, denies or lets the plan expire in the engine.

#include "agent/AgentEngineFacade.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "cleanup/FileJournal.hpp"
#include "cli/CLIRun.hpp"
#include "engine/LiveEngine.hpp"
#include "model/ByteAndTimeText.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace bw {
namespace {

namespace fs = std::filesystem;

// Three sets of threads meet here: the test's own thread, one thread that runs events_, and the
// four of workers_. Tests reach the engine over the socket or through await, and change settings_
// or the clock only through the locked or atomic members. The callbacks given out capture this, so
// the object has to stay in place until its destructor has ended.
class RunningBrimwell {
public:
    test::TempDir tmp;
    // Built from tmp, as support is from home, so these three members must keep their order of
    // declaration.
    std::string home = tmp.path();
    std::string support = home + "/support";
    // Atomic because the test writes it during a pause while the engine may be reading the clock
    // through now().
    std::atomic<double> clockOffset{0}; // seconds added to the engine's clock
    std::shared_ptr<LiveEngine> engine;

    RunningBrimwell() {
        fs::create_directories(support);
        ::chmod(support.c_str(), 0700);
        fs::create_directories(home + "/.npm/_cacache/content");
        // The temporary stream closes at the end of this statement, so the 5,000 bytes are on disk
        // before a scan looks. This blob also tells later whether a plan was carried out.
        std::ofstream(home + "/.npm/_cacache/content/blob") << std::string(5000, 'x');
        // Written without the lock, since the callbacks that read settings_ are not handed out
        // until further down.
        settings_.setAgentAccess(AgentAccess::statusAndPlans);
        settings_.setAgentsMayAskToClean(true);

        EnginePaths::Options options = test::homeOptions(home);
        options.support = support;
        options.systemRoot = home + "/root";
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        LiveEngine::Parts parts;
        // The engine gets functions instead of values, so a later setAccess or clockOffset shows
        // the next time it asks.
        parts.settings = [this] { return settings(); };
        parts.clock = [this] { return now(); };
        parts.paths = EnginePaths(options);
        parts.journal = std::make_shared<FileJournal<JournalEvent>>(support);
        parts.readAppleTools = false;
        // The optional is engaged and its list empty, which differs from nullopt: the reading
        // reports no processes, whatever the test machine is running.
        parts.processReader = [](const RunningAppsProvider&) {
            return std::optional<std::vector<ProcessReading>>(std::vector<ProcessReading>{});
        };
        engine = std::make_shared<LiveEngine>(events_.get_executor(), workers_.get_executor(), std::move(parts));
        // Reads the same settings() as the engine, so one call of setAccess changes what both see.
        rpc_ = std::make_unique<AgentRPC>(std::make_shared<AgentEngineFacade>(engine), [this] { return settings(); });
        // The loop is running before the server starts. With no work queued yet, run() would
        // return at once if work_ did not hold it open.
        loop_ = std::thread([this] { events_.run(); });
        // The handler uses rpc_ on each request, so rpc_ is made before the server and released
        // after it.
        server_ =
            AgentServer::make(events_.get_executor(), support + "/agent.sock",
                              [this](std::string line, AgentPeer peer) { return rpc_->reply(std::move(line), peer); });
        // Kept as a flag because a fatal gtest assertion cannot be used in a constructor; the
        // tests assert started() instead.
        started_ = server_->start().ok();
    }
    // The order matters. The server stops first, then the loop is stopped and joined, so no
    // handler is running on it when server_, rpc_ and engine are released. The engine must be
    // reset by hand: it is declared before events_ and workers_, so by default it would be
    // destroyed after the executors it was given.
    ~RunningBrimwell() {
        server_->stop();
        work_.reset();
        events_.stop();
        loop_.join();
        server_.reset();
        rpc_.reset();
        engine.reset();
        workers_.join();
    }

    bool started() const { return started_; }
    Date now() const { return Date::now().adding(clockOffset.load()); }
    // Returns a copy made under the lock, so a caller on another thread keeps a whole set of
    // settings while setAccess writes.
    BWSettings settings() {
        std::lock_guard guard(lock_);
        return settings_;
    }
    void setAccess(AgentAccess access) {
        std::lock_guard guard(lock_);
        settings_.setAgentAccess(access);
    }

    // Runs a coroutine on the loop thread and blocks the caller until it ends; an exception from
    // it is thrown again by get(). Calling this on the loop thread would deadlock, as that thread
    // would wait for itself. The optional gives the future a default-constructible result even
    // when T is not.
    template <class T>
    T await(asio::awaitable<T> op) {
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        return std::move(*asio::co_spawn(events_, wrapped(std::move(op)), asio::use_future).get());
    }

private:
    std::mutex lock_;
    BWSettings settings_;
    asio::io_context events_{1};
    // Keeps events_.run() from returning whenever the queue is empty; the destructor lets it go.
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(events_);
    asio::thread_pool workers_{4};
    std::thread loop_;
    std::unique_ptr<AgentRPC> rpc_;
    std::shared_ptr<AgentServer> server_;
    bool started_ = false;
};

// One run of the tool over the real socket; `pause` stands in for the
// second between two polls of apply.
struct ToolRun {
    int exit = -1;
    std::string out;
    std::vector<std::string> err;
    int pauses = 0;
};

// The hooks write into run by reference while CLI::run is working. The pause hook returns without
// sleeping, so polls follow each other at once, and the tool reads the engine's shifted clock
// instead of the real one.
ToolRun tool(RunningBrimwell& brimwell, std::vector<std::string> args, std::function<void(int)> pause = {}) {
    ToolRun run;
    const SocketTransport socket(brimwell.support + "/agent.sock");
    CLI::Transport transport = [&socket](std::string_view method, const JSON::Object& params) {
        return socket.call(method, params);
    };
    CLI::Hooks hooks{[&](std::string_view text) { return run.out += std::string(text) + "\n", true; },
                     [&](std::string_view text) { run.err.emplace_back(text); },
                     [&] {
                         // Called with the count before it grows: the first pause passes 0, the
                         // second 1.
                         if (pause) pause(run.pauses);
                         ++run.pauses;
                         ASSERT_LT(run.pauses, 30) << "the wait did not end";
                     },
                     [&brimwell] { return brimwell.now(); }};
    run.exit = CLI::run(args, transport, hooks);
    return run;
}

// Without a line break find gives npos, and substr then returns the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The id of the single item a scan of the npm cache finds, and its size text.
std::pair<std::string, std::string> itemOfScan(RunningBrimwell& brimwell) {
    const ToolRun scan = tool(brimwell, {"scan", "pm.npm", "--json"});
    auto json = JSON::parse(scan.out);
    // Gives two empty strings when the scan printed no items; the caller asserts on the id before
    // using it.
    if (!json || !json->array() || json->array()->empty()) return {};
    const JSON* items = (*json->array())[0].find("items");
    if (!items || !items->array() || items->array()->empty()) return {};
    const JSON& item = (*items->array())[0];
    const auto allocated = item.find("size")->find("allocated")->integer().value_or(-1);
    // The size is formatted from the scan and not written into the tests, because allocated space
    // depends on the file system: 5,000 bytes take 8,192 with blocks of 4,096.
    return {*item.find("id")->string(), ByteCountText::format(allocated, ByteCountStyle::file)};
}

std::string planID(const ToolRun& plan) {
    const std::string line = firstLine(plan.out); // "Plan <id>. 1 items, ..."
    // "Plan " is five characters. In "Plan p1. 1 items" the stop is at index 7, so the id is 7 - 5
    // = 2 characters long.
    return line.substr(5, line.find(". ") - 5);
}

TEST(CLIOverLiveEngine, ReadingVerbsPrintTheirTexts) {
    RunningBrimwell brimwell;
    ASSERT_TRUE(brimwell.started());

    const ToolRun status = tool(brimwell, {"status"});
    EXPECT_EQ(status.exit, 0);
    EXPECT_TRUE(status.err.empty());
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(status.out.rfind("Volume  ", 0), 0u) << status.out;
    for (const char* label :
         {"\nAvailable ", "\nCapacity ", "\nFree now ", "\nIn Trash on this computer ", "\nSampled ", "\nLast scan "})
        EXPECT_NE(status.out.find(label), std::string::npos) << label;
    for (const char* absent : {"Other available space", "Local snapshots", "Mac", "macOS"})
        EXPECT_EQ(status.out.find(absent), std::string::npos) << absent;

    const ToolRun spots = tool(brimwell, {"spots"});
    EXPECT_EQ(spots.exit, 0);
    EXPECT_EQ(firstLine(spots.out).rfind("ID ", 0), 0u);
    EXPECT_NE(spots.out.find("\npm.npm "), std::string::npos) << spots.out;

    const ToolRun scan = tool(brimwell, {"scan", "pm.npm"});
    EXPECT_EQ(scan.exit, 0);
    EXPECT_EQ(firstLine(scan.out).rfind("SPOT    MEASURED  ITEMS  COVERAGE  SCANNED", 0), 0u) << scan.out;
    EXPECT_NE(scan.out.find("\n\npm.npm\nITEM ID "), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Selectable\n"), std::string::npos) << scan.out;

    // --json: one compact line, keys sorted.
    const ToolRun json = tool(brimwell, {"status", "--json"});
    EXPECT_EQ(json.exit, 0);
    // The one line break is the last character, which the test's own output hook adds.
    ASSERT_EQ(json.out.find('\n'), json.out.size() - 1);
    auto parsed = JSON::parse(json.out);
    ASSERT_TRUE(parsed);
    // Parsing and writing again with sorted keys must give the same bytes, so another key order or
    // an extra space fails here.
    EXPECT_EQ(parsed->write(JSONKeyOrder::sorted).value() + "\n", json.out);
    EXPECT_EQ(json.out.rfind(R"({"byClass":)", 0), 0u) << json.out;

    // The running application is changed, not restarted; the next run of the tool meets the new
    // setting.
    brimwell.setAccess(AgentAccess::off);
    const ToolRun off = tool(brimwell, {"spots"});
    EXPECT_EQ(off.exit, 4);
    EXPECT_EQ(off.err,
              std::vector<std::string>{
                  "Brimwell is running, but agent access is off. Turn it on in Brimwell's settings (Agents)."});
    EXPECT_EQ(off.out, "");
    brimwell.setAccess(AgentAccess::statusOnly);
    const ToolRun notPermitted = tool(brimwell, {"plan", "pm.npm"});
    EXPECT_EQ(notPermitted.exit, 4);
    EXPECT_EQ(notPermitted.err, std::vector<std::string>{"not-permitted"});
}

TEST(CLIOverLiveEngine, ApplyEndsWithTheUsersDecision) {
    enum class Decision { approve, deny, expire };
    struct Case {
        Decision decision;
        int exit;
        const char* state;
    } cases[] = {{Decision::approve, 0, "done"}, {Decision::deny, 5, "denied"}, {Decision::expire, 6, "expired"}};
    // Each decision gets its own application and home, because an approval moves the blob away and
    // a shifted clock stays shifted.
    for (const auto& c : cases) {
        RunningBrimwell brimwell;
        ASSERT_TRUE(brimwell.started());
        const auto [item, size] = itemOfScan(brimwell);
        ASSERT_FALSE(item.empty());

        const ToolRun plan = tool(brimwell, {"plan", "pm.npm", "--items", item});
        ASSERT_EQ(plan.exit, 0) << (plan.err.empty() ? "" : plan.err[0]);
        const std::string id = planID(plan);
        // The clock runs on between making and printing the plan, and the minutes are cut to whole
        // ones: just under 600 seconds reads 9, where exactly 600 would read 10.
        EXPECT_EQ(firstLine(plan.out), "Plan " + id + ". 1 items, up to " + size + ". Expires in 9 minutes.");
        EXPECT_NE(plan.out.find("\n" + item + "  regenerable  " + size + "  ~/.npm/_cacache\n"), std::string::npos)
            << plan.out;

        // The user decides while the tool waits: after its second pause.
        const ToolRun apply = tool(brimwell, {"apply", id}, [&](int pauses) {
            // Skipping pause 0 lets one poll find the plan still waiting. The decision falls in
            // pause 1, and the poll after it must already see the final state, which is why
            // exactly two pauses are expected below.
            if (pauses != 1) return;
            if (c.decision == Decision::approve) {
                EXPECT_TRUE(brimwell.await(brimwell.engine->approve(id)));
            }
            if (c.decision == Decision::deny) {
                EXPECT_TRUE(brimwell.await(brimwell.engine->deny(id)));
            }
            // Moves the engine's clock and the tool's together, one second past ten minutes,
            // without any real waiting.
            if (c.decision == Decision::expire) brimwell.clockOffset = 601;
        });
        EXPECT_EQ(apply.exit, c.exit) << c.state;
        EXPECT_EQ(apply.pauses, 2);
        EXPECT_EQ(apply.err, std::vector<std::string>{"Waiting for approval in Brimwell"});
        EXPECT_EQ(firstLine(apply.out), "Plan " + id + ". " + c.state + ".");
        if (c.decision == Decision::approve) {
            EXPECT_NE(apply.out.find("\nMoved 1 items to Trash. Size at scan was " + size +
                                     ".\nTrash on the same disk frees space when emptied.\n"),
                      std::string::npos)
                << apply.out;
            // "moved" is padded to the six columns of RESULT, then come the two separating spaces
            // and an empty reason: three spaces before the line break.
            EXPECT_NE(apply.out.find("\n" + item + "  moved   \n"), std::string::npos) << apply.out;
            EXPECT_FALSE(fs::exists(brimwell.home + "/.npm/_cacache/content/blob"));
        } else {
            EXPECT_TRUE(fs::exists(brimwell.home + "/.npm/_cacache/content/blob"));
        }
    }
}

} // namespace
} // namespace bw
