// The agent socket over the live engine on a test home, as the running
// instance serves it: the adapter's rules, a scripted exchange at every
// access level, and a plan that the user's never-touch list overtakes.

#include "agent/AgentEngineFacade.hpp"
#include "agent/AgentRPC.hpp"
#include "agent/AgentServer.hpp"
#include "agent/LocalSocket.hpp"
#include "agent/SocketLineReader.hpp"
#include "cleanup/FileJournal.hpp"
#include "engine/LiveEngine.hpp"
#include "model/AppInfo.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace bw {
namespace {

namespace fs = std::filesystem;

// The live engine over a test home, its event loop on a thread of its own,
// the adapter, the request handler and the server on agent.sock.
struct LiveAgent {
    // Members are built in the order they stand here, and the paths and the parts below derive
    // from this one. It is also destroyed last of them, so the home outlives what works in it.
    test::TempDir tmp;
    std::string home = tmp.path();
    std::string support = home + "/support";
    // Guards settings, reads and nextRead, which the test thread changes while other threads read
    // the settings.
    std::mutex lock;
    BWSettings settings;
    asio::io_context events{1};
    // Keeps events.run() from returning while there is nothing to do, as between two requests.
    // Without it the loop thread would end early and later operations would never finish.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(events);
    asio::thread_pool workers{4};
    std::thread loop;
    std::shared_ptr<LiveEngine> engine;
    std::shared_ptr<AgentEngineFacade> facade;
    std::unique_ptr<AgentRPC> rpc;
    std::shared_ptr<AgentServer> server;

    // An empty openPaths is handed on to the engine as it is; the probe test passes a function
    // that it can hold up.
    explicit LiveAgent(decltype(LiveEngine::Parts::openPaths) openPaths = {}) {
        fs::create_directories(support);
        ::chmod(support.c_str(), 0700);
        // This cache is what a scan of pm.npm finds. It makes one item, hence the itemCount of 1
        // in the plans below.
        fs::create_directories(home + "/.npm/_cacache/content");
        std::ofstream(home + "/.npm/_cacache/content/blob") << std::string(5000, 'x');

        EnginePaths::Options options = test::homeOptions(home);
        options.support = support;
        // System places are looked up under the test home, so installed applications come from
        // home/root/Applications and not from the machine that runs the test.
        options.systemRoot = home + "/root";
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        LiveEngine::Parts parts;
        // The engine and the request handler both read through current(), so a change made by a
        // test is seen at the next read. The callbacks hold this object's address, so it must stay
        // where it was built.
        parts.settings = [this] { return current(); };
        parts.clock = [] { return Date::now(); };
        parts.paths = EnginePaths(options);
        parts.journal = std::make_shared<FileJournal<JournalEvent>>(support);
        parts.readAppleTools = false;
        parts.openPaths = std::move(openPaths);
        // An empty list, not an empty optional: the reading succeeds and finds no processes,
        // whatever runs on the machine.
        parts.processReader = [](const RunningAppsProvider&) {
            return std::optional<std::vector<ProcessReading>>(std::vector<ProcessReading>{});
        };
        engine = std::make_shared<LiveEngine>(events.get_executor(), workers.get_executor(), std::move(parts));
        facade = std::make_shared<AgentEngineFacade>(engine);
        rpc = std::make_unique<AgentRPC>(facade, [this] { return current(); });
        // Started last of the threads' users but before the server is made; await() depends on
        // this thread to run its operations.
        loop = std::thread([this] { events.run(); });
        server = AgentServer::make(events.get_executor(), socket(), [this](std::string line, AgentPeer peer) {
            return rpc->reply(std::move(line), peer);
        });
    }
    // The order matters. The server stops while the loop still runs; then the loop ends and its
    // thread is joined, since destroying a joinable std::thread terminates the program. Only after
    // that are the objects released, users before what they use: the server's callback calls rpc,
    // and rpc and the facade lead to the engine. The last step waits for the worker threads.
    ~LiveAgent() {
        server->stop();
        work.reset();
        events.stop();
        loop.join();
        server.reset();
        rpc.reset();
        facade.reset();
        engine.reset();
        workers.join();
    }

    std::string socket() const { return support + "/agent.sock"; }
    int reads = 0;                  // settings reads, by the engine and the handler alike
    std::function<void()> nextRead; // runs once, after the next read
    // Gives the settings as they are at this moment and counts the read. A waiting nextRead is
    // taken out under the lock, so it runs for one read only, and the caller still gets the copy
    // made before it ran.
    BWSettings current() {
        BWSettings copy;
        std::function<void()> then;
        {
            std::lock_guard guard(lock);
            ++reads;
            copy = settings;
            then = std::exchange(nextRead, {});
        }
        // Called after the lock is released, because the hook may call set(), which takes the same
        // mutex; std::mutex cannot be locked twice by one thread.
        if (then) then();
        return copy;
    }
    // Both values change under one lock, so no reader sees the new access with the old permission
    // to ask.
    void set(AgentAccess access, bool mayAsk) {
        std::lock_guard guard(lock);
        settings.setAgentAccess(access);
        settings.setAgentsMayAskToClean(mayAsk);
    }

    // Runs one operation to its end on the event loop (wrapped: a future
    // needs a result that can be made empty).
    template <class T>
    T await(asio::awaitable<T> op) {
        auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
            co_return std::optional<T>(co_await std::move(inner));
        };
        // Blocks the calling thread until the loop has finished the operation. Called on the loop
        // thread itself it would wait forever, since nothing else runs the loop. An exception
        // thrown in the operation comes out here.
        return std::move(*asio::co_spawn(events, wrapped(std::move(op)), asio::use_future).get());
    }
};

// One connection that sends request lines and reads reply lines.
struct Client {
    // Must stand before the reader, which is built from its descriptor.
    UniqueFd fd;
    SocketLineReader reader;
    explicit Client(const std::string& path) : fd(connected(path)), reader(fd.get()) {}
    // A failed connection gives an empty descriptor instead of an error; send() then returns false
    // and call() answers "send failed".
    static UniqueFd connected(const std::string& path) {
        auto fd = LocalSocket::connect(path);
        return fd ? std::move(*fd) : UniqueFd();
    }
    bool send(const std::string& line) { return fd && LocalSocket::send(line + "\n", fd.get()); }
    // The next reply line, "timeout" when none comes in time, "closed" at the end.
    std::string line(double timeout = 30) {
        // Two layers: the outer result is empty when the time ran out, the inner one when the
        // other side closed the connection.
        auto next = reader.next(timeout);
        if (!next) return "timeout";
        return *next ? **next : "closed";
    }
    // The reply's result as JSON text, or "fault <code> <message>".
    std::string call(const std::string& method, const std::string& params = "{}", int id = 1) {
        // The params are pasted in as raw JSON, so a test can send a wrong shape such as "[]". The
        // reply's id is not compared, so requests and replies must strictly alternate on one
        // client.
        if (!send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" +
                  params + "}"))
            return "send failed";
        // The words "timeout" and "closed" are not JSON, so both end up as "bad reply".
        auto json = JSON::parse(line());
        if (!json) return "bad reply";
        if (const JSON* error = json->find("error"))
            return "fault " + std::to_string(*error->find("code")->integer()) + " " + *error->find("message")->string();
        // Sorted keys make the text the same on each run, so whole replies can be compared, as
        // hello's is.
        return json->find("result")->write(JSONKeyOrder::sorted).valueOr(std::string("?"));
    }
};

// A string comes back bare and other values as JSON text, so an itemCount of 1 reads "1". Text
// that is not JSON gives "", as does a missing name: "fault -32001 agents-off" has no volume, and
// the check for a non-empty one fails.
std::string member(const std::string& json, const char* name) {
    auto parsed = JSON::parse(json);
    if (!parsed || !parsed->find(name)) return "";
    const JSON* value = parsed->find(name);
    return value->string() ? *value->string() : value->write().valueOr(std::string());
}

bool isFaultReply(const std::string& reply) { return reply.rfind("fault", 0) == 0; }

TEST(AgentOverLiveEngine, ScriptedExchangeAtEveryAccessLevel) {
    LiveAgent agent;
    agent.set(AgentAccess::statusOnly, false);
    ASSERT_TRUE(agent.server->start());
    // One connection serves all the levels, which shows that access is decided per request and not
    // when the client connects.
    Client client(agent.socket());
    const std::string version = AppInfo::version();
    const std::string offFault = "fault -32001 agents-off";
    const std::string notPermitted = "fault -32002 not-permitted";

    struct Level {
        AgentAccess access;
        bool mayAsk;
    };
    const Level levels[] = {{AgentAccess::off, true},
                            {AgentAccess::statusOnly, true},
                            {AgentAccess::statusAndPlans, false},
                            {AgentAccess::statusAndPlans, true}};
    for (const Level& level : levels) {
        agent.set(level.access, level.mayAsk);
        const bool off = level.access == AgentAccess::off;
        const bool plans = level.access == AgentAccess::statusAndPlans;
        const std::string where = std::string(enumText(level.access)) + (level.mayAsk ? " may ask" : "");
        // Two different refusals: with agents off it is agents-off, and with access that is on but
        // too low it is not-permitted.
        const std::string denied = off ? offFault : notPermitted;

        // hello answers at every level, even off, so an agent can learn why its other requests are
        // refused.
        EXPECT_EQ(client.call("hello"),
                  R"({"agentAccess":")" + std::string(enumText(level.access)) + R"(","version":")" + version + "\"}")
            << where;
        const std::string disk = client.call("disk_status");
        if (off) {
            EXPECT_EQ(disk, offFault);
        } else {
            EXPECT_NE(member(disk, "volume"), "") << disk;
        }
        const std::string spots = client.call("spots");
        if (plans) {
            EXPECT_NE(spots.find(R"("id":"pm.npm")"), std::string::npos) << where;
        } else {
            EXPECT_EQ(spots, denied) << where;
        }
        const std::string scan = client.call("scan", R"({"spot_ids":["pm.npm"]})");
        const std::string plan = client.call("plan", R"({"spot_ids":["pm.npm"]})");
        // Where plans are refused there is no id to use. The made-up "p" must still get the access
        // refusal, so access is checked before the plan is looked up.
        const std::string planID = plans ? member(plan, "id") : "p";
        if (plans) {
            EXPECT_NE(scan.find(R"("spotID":"pm.npm")"), std::string::npos) << scan;
            EXPECT_EQ(member(plan, "itemCount"), "1") << plan;
            EXPECT_EQ(member(plan, "requestedBy").rfind("test_agent (pid ", 0), 0u) << plan;
        } else {
            EXPECT_EQ(scan, denied) << where;
            EXPECT_EQ(plan, denied) << where;
        }
        const std::string params = R"({"plan_id":")" + planID + "\"}";
        const std::string asked = client.call("request_approval", params);
        // Asking needs both the level and the user's permission. At statusAndPlans without it, the
        // plan is made but the request is refused as not-permitted.
        if (plans && level.mayAsk) {
            EXPECT_EQ(member(asked, "state"), "awaitingApproval") << asked;
        } else {
            EXPECT_EQ(asked, denied) << where;
        }
        const std::string status = client.call("plan_status", params);
        if (plans) {
            // A refused request leaves the plan a draft; only an accepted one moves it on.
            EXPECT_EQ(member(status, "state"), level.mayAsk ? "awaitingApproval" : "draft") << status;
        } else {
            EXPECT_EQ(status, denied) << where;
        }
        // With agents off even an unknown method gets agents-off, so the reply does not tell which
        // methods exist. The next check shows that bad params are still named at that level,
        // because hello itself is open there.
        EXPECT_EQ(client.call("nonsense"), off ? offFault : "fault -32601 method-not-found") << where;
        EXPECT_EQ(client.call("hello", "[]"), "fault -32602 invalid-params") << where;
        // A notification gets nothing, and the connection goes on.
        ASSERT_TRUE(client.send(R"({"jsonrpc":"2.0","method":"hello","params":{}})"));
        // Had the notification been answered, this call would read that answer and each later call
        // would be one line behind: the next level's hello would show the old access, and the last
        // read would not be "closed".
        EXPECT_EQ(client.call("hello", "{}", 7).find("fault"), std::string::npos) << where;
    }
    agent.server->stop();
    // Stopping the server ends connections that are still open and removes the socket's file. The
    // file check looks at the directory entry itself, without following a link.
    EXPECT_EQ(client.line(5), "closed");
    EXPECT_FALSE(fs::exists(fs::symlink_status(agent.socket())));
}

// The spot list that agents, the command-line tool and MCP read: the spots a
// Linux machine offers, their Linux places and words; a spot that cannot
// exist here is unknown to every request.
TEST(AgentOverLiveEngine, SpotsAreThoseOfThisMachineInItsWords) {
    LiveAgent agent;
    agent.set(AgentAccess::statusAndPlans, true);
    ASSERT_TRUE(agent.server->start());
    Client client(agent.socket());
    const auto reply = JSON::parse(client.call("spots"));
    ASSERT_TRUE(reply);
    const auto spots = decodeJSON<std::vector<SpotInfo>>(*reply);
    ASSERT_TRUE(spots);
    // Places and words of another system; none may appear in a text shown for a spot here.
    const std::regex otherSystem(R"(~/Library|~/\.Trash|/private|/System/|Finder|macOS|iCloud|Xcode|Spotlight)");
    std::map<std::string, SpotInfo> byID;
    for (const SpotInfo& spot : *spots) {
        // Kept by id for the lookups after the loop, while each spot's texts are gathered and
        // checked in the same pass.
        byID[spot.id] = spot;
        std::vector<std::string> texts{spot.title, spot.owner, spot.whySafe, spot.rebuiltBy,
                                       spot.ownerCommand.value_or("")};
        texts.insert(texts.end(), spot.rootsDisplay.begin(), spot.rootsDisplay.end());
        for (const std::string& text : texts) EXPECT_FALSE(std::regex_search(text, otherSystem)) << text;
    }
    for (const char* absent : {"snapshots.local", "vm.swap", "photos", "mail", "icloud.conflicts", "ios.backups",
                               "xcode.deriveddata", "sim.runtimes"})
        EXPECT_FALSE(byID.contains(absent)) << absent;
    // Asserted before the lookups below, since operator[] would quietly add an empty spot for a
    // missing id and the failures would mislead.
    ASSERT_TRUE(byID.contains("pm.pip") && byID.contains("trash"));
    EXPECT_EQ(byID["pm.pip"].rootsDisplay, std::vector<std::string>{"~/.cache/pip"});
    EXPECT_EQ(byID["trash"].rootsDisplay, std::vector<std::string>{"~/.local/share/Trash"});
    EXPECT_EQ(byID["trash"].owner, "File manager");

    // One unknown id refuses the whole request, even though pm.npm beside it is known.
    EXPECT_EQ(client.call("scan", R"({"spot_ids":["pm.npm","snapshots.local"]})"), "fault -32004 unknown-spot");
    EXPECT_EQ(client.call("plan", R"({"spot_ids":["icloud.conflicts"]})"), "fault -32004 unknown-spot");
}

// The open-files probe of a move runs on the worker pool: while it takes its
// time, the engine answers an agent's disk status. The probe is held until
// the answer is in, so a strand blocked by it would answer only after the
// hold ran out (a bound far above any scheduling delay of a loaded machine).
TEST(AgentOverLiveEngine, DiskStatusAnswersWhileAnApplyWaitsOnItsOpenFilesProbe) {
    // These are shared with the probe by reference and stand before the agent, so they are
    // destroyed after it, once its workers have been joined.
    std::mutex probeLock;
    std::condition_variable probeChanged;
    int probing = 0;
    bool released = false;
    const auto slowProbe = [&](const std::vector<std::string>& roots, double, bool) {
        std::unique_lock held(probeLock);
        ++probing;
        probeChanged.notify_all();
        // Waiting gives up the lock, so the test can look at probing and set released meanwhile.
        // The limit also lets a test that failed early finish: the agent's destructor waits for
        // the workers, and no one would release the probe.
        probeChanged.wait_for(held, std::chrono::seconds(30), [&] { return released; });
        OpenPaths open;
        open.paths.insert(roots.begin(), roots.end()); // still held open: the move is refused
        open.complete = true;
        return open;
    };
    LiveAgent agent(slowProbe);
    // Status access is enough, because the plan is made and applied through the engine directly
    // and the agent only asks for the disk status.
    agent.set(AgentAccess::statusOnly, false);
    const std::string held = agent.home + "/.cache/ms-playwright";
    fs::create_directories(held + "/chromium-1100");
    std::ofstream(held + "/chromium-1100/chrome") << "binary";

    auto scans = agent.await(agent.engine->scan(std::vector<std::string>{"agents.browsers"}));
    ASSERT_TRUE(scans);
    ASSERT_EQ(scans->size(), 1u);
    // The whole browser folder is expected as a single item; its id is then the only one put in
    // the plan.
    ASSERT_EQ((*scans)[0].items.size(), 1u);
    const std::vector<std::string> itemIDs{(*scans)[0].items[0].id};
    auto plan = agent.await(agent.engine->makeReviewPlan({"agents.browsers"}, itemIDs, CleanAction::trash));
    ASSERT_TRUE(plan) << plan.error().text().value_or("");
    ASSERT_TRUE(agent.server->start());
    Client client(agent.socket());
    ASSERT_NE(member(client.call("disk_status"), "volume"), ""); // the Trash measured once

    auto wrapped = [](asio::awaitable<EngineResult<PlanStatus>> inner)
        -> asio::awaitable<std::optional<EngineResult<PlanStatus>>> { co_return co_await std::move(inner); };
    // Wrapped as in await(), but the future is kept instead of waited for, so the test can go on
    // while the apply runs.
    auto applied = asio::co_spawn(agent.events, wrapped(agent.engine->apply(plan->id)), asio::use_future);
    {
        std::unique_lock waiting(probeLock);
        // The question must not be asked before the probe is really waiting, or a quick answer
        // would prove nothing.
        ASSERT_TRUE(probeChanged.wait_for(waiting, std::chrono::seconds(10), [&] { return probing > 0; }));
    }
    const auto asked = std::chrono::steady_clock::now();
    const std::string disk = client.call("disk_status");
    const auto answeredIn = std::chrono::steady_clock::now() - asked;
    EXPECT_NE(member(disk, "volume"), "") << disk;
    // Well below the probe's 30 seconds: a strand blocked by the probe could not answer within 10.
    EXPECT_LT(answeredIn, std::chrono::seconds(10));
    // A zero wait only looks at the future. Still pending means the answer came while the apply
    // was under way.
    EXPECT_EQ(applied.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the apply ended first";
    {
        std::lock_guard release(probeLock);
        // Changed under the lock and announced afterwards, so the probe cannot miss the change
        // between its check and its wait.
        released = true;
    }
    probeChanged.notify_all();
    ASSERT_EQ(applied.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The outer star takes off the wrapper's optional; the engine's own result is tested on the
    // next line. A future can be read only once.
    auto status = *applied.get();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->outcomes.size(), 1u);
    // The probe reported each path as open, so the item is skipped rather than moved and the
    // folder is still there. The apply itself succeeds: a refused item is an outcome, not an
    // error.
    EXPECT_EQ(status->outcomes[0].result, ItemResult::skipped);
    EXPECT_TRUE(fs::exists(held));
}

// A plan request reads the settings once and every rule is decided under
// that copy: access withdrawn while the request is under way gives no second
// verdict; the next request sees it.
TEST(AgentOverLiveEngine, PlanRequestDecidesUnderOneSettingsRead) {
    LiveAgent agent;
    agent.set(AgentAccess::statusAndPlans, true);
    ASSERT_TRUE(agent.server->start());
    Client client(agent.socket());
    // Done before the counter is reset, so the reads of the scan do not count.
    ASSERT_FALSE(isFaultReply(client.call("scan", R"({"spot_ids":["pm.npm"]})")));

    {
        // The counter and the hook are set together under the lock, because current() uses both
        // from other threads.
        std::lock_guard guard(agent.lock);
        agent.reads = 0;
        agent.nextRead = [&agent] { agent.set(AgentAccess::off, true); };
    }
    // The request's first read copies statusAndPlans, and only then does the hook switch access
    // off. The plan is still made, since the decision rests on the copy; a second read would have
    // refused it.
    const std::string plan = client.call("plan", R"({"spot_ids":["pm.npm"]})");
    EXPECT_EQ(member(plan, "itemCount"), "1") << plan;
    EXPECT_EQ(agent.current().agentAccess(), AgentAccess::off);
    {
        std::lock_guard guard(agent.lock);
        EXPECT_EQ(agent.reads, 2); // the request's own read and the one just above
    }
    EXPECT_EQ(client.call("plan", R"({"spot_ids":["pm.npm"]})"), "fault -32001 agents-off");
}

TEST(AgentOverLiveEngine, NeverTouchAddedInvalidatesAnAgentPlan) {
    LiveAgent agent;
    agent.set(AgentAccess::statusAndPlans, true);
    ASSERT_TRUE(agent.server->start());
    Client client(agent.socket());
    ASSERT_FALSE(isFaultReply(client.call("scan", R"({"spot_ids":["pm.npm"]})")));
    const std::string plan = client.call("plan", R"({"spot_ids":["pm.npm"]})");
    const std::string params = R"({"plan_id":")" + member(plan, "id") + "\"}";
    ASSERT_EQ(member(plan, "itemCount"), "1") << plan;
    EXPECT_EQ(member(client.call("plan_status", params), "state"), "draft");

    {
        std::lock_guard guard(agent.lock);
        // The added folder has nothing to do with the npm cache in the plan. A change to the list
        // is enough to invalidate the plan, whether or not it covers one of its items.
        agent.settings.setNeverTouch({agent.home + "/Documents/keep"});
    }
    EXPECT_EQ(member(client.call("plan_status", params), "state"), "invalidated");
    // The code is the same as for an unknown spot, so the message is what tells the two apart.
    EXPECT_EQ(client.call("request_approval", params), "fault -32004 plan-invalidated");
    // Nothing reached the user.
    EXPECT_TRUE(agent.await(agent.engine->pendingApprovals()).empty());
}

// The server is never started here: the calls go straight to the facade, without the socket or the
// request handler, so these rules hold in the adapter itself.
TEST(AgentOverLiveEngine, AdapterRules) {
    LiveAgent agent;
    agent.set(AgentAccess::statusAndPlans, true);
    // Only a local agent's plan reaches the engine.
    for (Principal who : {Principal::gui, Principal::peer}) {
        auto refused = agent.await(
            agent.facade->makePlan(who, {"pm.npm"}, std::nullopt, CleanAction::trash, "x", agent.current()));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), EngineError::permissionLevel());
    }
    auto scans = agent.await(agent.facade->scan(std::vector<std::string>{"pm.npm"}));
    ASSERT_TRUE(scans);
    auto made = agent.await(agent.facade->makePlan(Principal::localAgent, {"pm.npm"}, std::nullopt, CleanAction::trash,
                                                   std::string("agent"), agent.current()));
    ASSERT_TRUE(made) << made.error().caseName();
    EXPECT_EQ(made->principal, Principal::localAgent);
    // The plan as an agent sees it, and unknown plans are absent.
    auto status = agent.await(agent.facade->planStatus(made->id));
    ASSERT_TRUE(status);
    // The facade hands on the engine's agent view of the plan unchanged.
    EXPECT_EQ(status, agent.await(agent.engine->agentPlanStatus(made->id)));
    EXPECT_FALSE(agent.await(agent.facade->planStatus("never")));
    // No scan of this spot was made, so there is no last one to give; likewise no update check has
    // run.
    EXPECT_FALSE(agent.await(agent.facade->lastScan("pm.pnpm")));
    EXPECT_FALSE(agent.await(agent.facade->cachedUpdates()));
    // The installed applications: listed with sizes, never a refresh (keys
    // listed before stay current).
    const std::string bundle = agent.home + "/root/Applications/Tool.app";
    // A bundle under the system root set in the constructor, with just an identifier in its
    // property list, is enough to be listed.
    fs::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>org.example.tool</string></dict></plist>";
    auto before = agent.await(agent.engine->installedApps(false, false));
    ASSERT_EQ(before.apps.size(), 1u);
    // This first listing carries no size, while the facade's below does, so the size comes from
    // the facade's own request.
    EXPECT_FALSE(before.apps[0].size);
    auto seen = agent.await(agent.facade->installedApps());
    ASSERT_EQ(seen.apps.size(), 1u);
    EXPECT_TRUE(seen.apps[0].size);
    // The id from the earlier listing is checked after the facade's call: a refresh in between
    // would have made it stale.
    EXPECT_TRUE(agent.await(agent.engine->appIsCurrent(before.apps[0].id())));
}

} // namespace
} // namespace bw
