/*
 * Sends JSON-RPC lines to an AgentRPC handler and checks the replies, from access levels and plan
 * rules to size limits. In most tests a Fixture owns a thread pool, the settings, a FixtureEngine
 * and the handler. A request goes through call() or raw() onto the pool, where the handler reads
 * the settings and asks the engine, and the test thread waits for the reply. Tests change the
 * settings or the engine's public fields only between requests. The last test sends its requests
 * over a real socket instead.
 */
#include "agent/AgentRPC.hpp"

#include "agent/AgentServer.hpp"
#include "agent/SocketTransport.hpp"
#include "model/AppInfo.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace bw {
namespace {

// The defaults give an item that a plan may include. Clearing selectable or setting a veto makes
// it ineligible, as n2 and n3 show in PlanRules.
ScanItem scanItem(const std::string& id, bool selectable = true, std::optional<SkipReason> veto = std::nullopt) {
    ScanItem i;
    i.id = id;
    i.displayPath = "~/cache/" + id;
    i.name = id;
    i.selectable = selectable;
    i.veto = veto;
    return i;
}

// Coverage starts out full, so a skipped entry in a reply comes either from a test that set it or
// from the handler cutting the scan.
SpotScan scanOf(const std::string& spot, std::vector<ScanItem> items) {
    SpotScan s;
    s.spotID = spot;
    s.scanID = "scan-" + spot;
    s.coverage = Coverage::full();
    s.items = std::move(items);
    return s;
}

// The engine as the handler sees it, over fixed spots and scans. Plans are
// made from the scans' items and kept with their states.
class FixtureEngine : public AgentEngine {
public:
    std::vector<SpotInfo> spotList;
    // Ordered by spot id, so a full scan lists dev.node before downloads.old whatever order the
    // spots were added in.
    std::map<std::string, SpotScan> scans;
    std::map<std::string, Plan> plans;
    std::vector<JournalEntry> entries;
    // Counts the engine requests, so a test can show that a refused or ignored message never got
    // this far. facilities() and historyReadable() leave it alone.
    int calls = 0;
    Facilities present = Facilities::all();

    // Reads the field when it runs, so a test can narrow the facilities between two requests.
    Async<Facilities> facilities() override { co_return present; }

    // Fills both the list of offered spots and the scans, which must agree on the id. Tests that
    // later replace a scan's items leave the offered spot and its class as they were.
    void addSpot(const std::string& id, SpotClass spotClass, std::vector<ScanItem> items) {
        SpotInfo info;
        info.id = id;
        info.spotClass = spotClass;
        spotList.push_back(info);
        scans[id] = scanOf(id, std::move(items));
    }

    Async<DiskStatus> diskStatus() override {
        ++calls;
        DiskStatus status;
        // More than the 500 that a reply may carry, so that the cut can be seen.
        status.snapshots.resize(600);
        co_return status;
    }
    Async<std::vector<SpotInfo>> spots(BWSettings) override {
        ++calls;
        co_return spotList;
    }
    // No ids means every scan, while an empty list matches none. An id without a scan is left out
    // rather than failing, and the result follows the map's order, not the order asked for.
    Failable<std::vector<SpotScan>> scan(std::optional<IDs> ids) override {
        ++calls;
        std::vector<SpotScan> out;
        for (const auto& [id, s] : scans) {
            if (!ids || std::find(ids->begin(), ids->end(), id) != ids->end()) out.push_back(s);
        }
        co_return out;
    }
    Async<std::optional<SpotScan>> lastScan(std::string spotID) override {
        ++calls;
        auto found = scans.find(spotID);
        // A spot that was never scanned gives nullopt, which the access table expects to see as a
        // JSON null.
        co_return found == scans.end() ? std::nullopt : std::optional<SpotScan>(found->second);
    }
    // Makes a plan from whatever it is given and never fails: no check of class, veto,
    // selectability or count. The refusals in PlanRules are therefore the handler's own.
    Failable<Plan> makePlan(Principal principal, IDs spotIDs, std::optional<IDs> itemIDs, CleanAction action,
                            std::optional<std::string> requestedBy, BWSettings) override {
        ++calls;
        Plan plan;
        // Counts from the plans kept so far, so the first is plan1, the id that PlanExpiry asks
        // for by name. Ids stay unique because plans are never erased.
        plan.id = "plan" + std::to_string(plans.size() + 1);
        plan.principal = principal;
        plan.spotIDs = spotIDs;
        plan.action = action;
        plan.requestedBy = requestedBy;
        // Taken from the real clock, not from the one a test may hand to the handler. PlanExpiry
        // depends on that clock being moved by more than 3600.
        plan.expiresAt = Date::now().adding(3600);
        // Items follow the order of itemIDs and are looked up in every scan, not just those of
        // spotIDs. Without itemIDs the plan has no items, so the handler has to name the items it
        // picked.
        for (const auto& id : itemIDs.value_or(IDs{})) {
            for (const auto& [spot, s] : scans) {
                for (const auto& i : s.items) {
                    if (i.id == id) plan.items.push_back(i);
                }
            }
        }
        // The map keeps its own copy. Later state changes are made there and reach a test through
        // planStatus(), not through the plan returned here.
        plans[plan.id] = plan;
        co_return plan;
    }
    Failable<PlanStatus> requestApproval(std::string planID) override {
        ++calls;
        auto found = plans.find(planID);
        if (found == plans.end()) co_return fail(EngineError::unknownPlan(planID));
        // Does not look at expiresAt or the settings, so the plan-expired and plan-invalidated
        // replies can't come from here.
        found->second.state = PlanState::awaitingApproval;
        co_return PlanStatus{planID, PlanState::awaitingApproval};
    }
    Async<std::optional<PlanStatus>> planStatus(std::string planID) override {
        ++calls;
        auto found = plans.find(planID);
        // The same nullopt is returned whether or not the journal is readable. The handler needs
        // historyReadable() to tell an unknown plan from a lost journal.
        if (found == plans.end()) co_return std::nullopt;
        co_return PlanStatus{planID, found->second.state};
    }
    Async<BackupStatus> backupStatus() override {
        ++calls;
        co_return BackupStatus{};
    }
    Async<std::vector<ProcessSample>> processes() override {
        ++calls;
        co_return std::vector<ProcessSample>{};
    }
    Async<ApplicationsInventory> installedApps() override {
        ++calls;
        co_return inventory;
    }
    Async<std::optional<UpdateReport>> cachedUpdates() override {
        ++calls;
        // No cached report. The updates method is expected to answer this with an empty list that
        // is not partial.
        co_return std::nullopt;
    }
    Async<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() override {
        ++calls;
        co_return fixes;
    }
    Async<ProcessSnapshot> processSnapshot() override {
        ++calls;
        co_return snapshot;
    }
    ApplicationsInventory inventory;
    // Unset stands for a fix history that can't be read, which is not the same as an empty map,
    // where no fix has run.
    std::optional<std::map<Fix, MaintenanceEvent>> fixes;
    ProcessSnapshot snapshot;
    Async<std::vector<JournalEntry>> history(int limit) override {
        ++calls;
        // Kept so that a test can see which limit the handler chose when the request gave none.
        // The entries are returned without being cut to it.
        lastHistoryLimit = limit;
        co_return entries;
    }
    int lastHistoryLimit = 0;
    bool readable = true;
    bool historyReadable() const override { return readable; }
};

// Member order matters: rpc is built from engine and its callbacks use lock, settings and fleet,
// so all of these are declared before it. They are then also destroyed after it.
struct Fixture {
    asio::thread_pool pool{2};
    std::shared_ptr<FixtureEngine> engine = std::make_shared<FixtureEngine>();
    // Guards settings, which the test thread writes and the handler's callback reads on a pool
    // thread.
    std::mutex lock;
    BWSettings settings;
    // An empty list means no paired machines; nullopt means that the list could not be read. The
    // two must give different replies.
    std::optional<std::vector<FleetPeerStatus>> fleet = std::vector<FleetPeerStatus>{};
    AgentRPC rpc{engine,
                 [this] {
                     std::lock_guard guard(lock);
                     return settings;
                 },
                 [this]() -> asio::awaitable<std::optional<std::vector<FleetPeerStatus>>> { co_return fleet; }};

    Fixture() {
        // One eligible item, one that can't be selected and one with a veto, so a plan for this
        // spot without item ids should pick n1 alone.
        engine->addSpot("dev.node", SpotClass::regenerable,
                        {scanItem("n1"), scanItem("n2", false), scanItem("n3", true, SkipReason::inUse)});
        engine->addSpot("downloads.old", SpotClass::review, {scanItem("d1"), scanItem("d2")});
        engine->addSpot("trash", SpotClass::review, {scanItem("t1")});
        engine->addSpot("icloud.conflicts", SpotClass::report, {scanItem("i1")});
        engine->addSpot("logs.report", SpotClass::report, {scanItem("r1")});
    }
    // Waits for the pool's work before the members that the callbacks use are destroyed.
    ~Fixture() { pool.join(); }

    // Sets both values each time, so leaving out mayAsk turns asking back on after a row that
    // turned it off.
    void set(AgentAccess access, bool mayAsk = true) {
        std::lock_guard guard(lock);
        settings.setAgentAccess(access);
        settings.setAgentsMayAskToClean(mayAsk);
    }
    // Blocks until the handler is done, so engine fields can be read or changed once it returns.
    // An exception in the handler is rethrown here by get(). A notification gives nullopt. The
    // fixed peer is what a plan later shows as "agent-cli (pid 4242)".
    std::optional<std::string> raw(const std::string& line) {
        return asio::co_spawn(pool, rpc.reply(line, AgentPeer(4242, "agent-cli")), asio::use_future).get();
    }
    // The reply's result, or "fault <code> <message>".
    std::string call(const std::string& method, const std::string& params = "{}", const std::string& id = "1") {
        // All arguments are pasted in unescaped. That lets a row send params of the wrong kind,
        // such as "[]", but each must be valid JSON in its place.
        auto reply =
            raw(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":)" + params + "}");
        if (!reply) return "nothing";
        auto json = JSON::parse(*reply);
        if (!json) return "bad reply";
        if (const JSON* error = json->find("error")) {
            return "fault " + std::to_string(*error->find("code")->integer()) + " " + *error->find("message")->string();
        }
        // Results are compared as written text, so the expected strings must have their keys in
        // alphabetical order, as in agentAccess before version.
        return json->find("result")->write().valueOr(std::string("?"));
    }
};

bool isFault(const std::string& reply) { return reply.rfind("fault", 0) == 0; }

// The rows pin the order of the checks as well as their results. Params that are not an object
// fail even when access is off. Next, off hides whether a method exists, so "nonsense" gets
// agents-off. After that come the unknown method, the permission, and last the contents of the
// params: {"bad":1} is not-permitted when asking is off and invalid-params when it is on.
TEST(AgentRPCTest, AccessLevelsTable) {
    Fixture fx;
    const std::string version = AppInfo::version();
    struct Row {
        AgentAccess access;
        bool mayAsk;
        std::string method;
        std::string params;
        std::string expected; // a fault, or "ok" for any result
    };
    using A = AgentAccess;
    const Row rows[] = {
        {A::off, true, "hello", "{}", R"({"agentAccess":"off","version":")" + version + "\"}"},
        {A::off, true, "hello", R"({"x":1})", "fault -32602 invalid-params"},
        {A::off, true, "disk_status", "{}", "fault -32001 agents-off"},
        {A::off, true, "nonsense", "{}", "fault -32001 agents-off"},
        {A::off, true, "plan", "[]", "fault -32602 invalid-params"},
        {A::statusOnly, true, "hello", "{}", R"({"agentAccess":"statusOnly","version":")" + version + "\"}"},
        {A::statusOnly, true, "disk_status", "{}", "ok"},
        {A::statusOnly, true, "backup_status", "{}", "ok"},
        {A::statusOnly, true, "memory_status", "{}", "ok"},
        {A::statusOnly, true, "processes", R"({"filter":"all"})", "ok"},
        {A::statusOnly, true, "nonsense", "{}", "fault -32601 method-not-found"},
        {A::statusOnly, true, "Scan", "{}", "fault -32601 method-not-found"},
        {A::statusOnly, true, "scan", "{}", "fault -32002 not-permitted"},
        {A::statusOnly, true, "spots", "{}", "fault -32002 not-permitted"},
        {A::statusOnly, true, "plan", "{}", "fault -32002 not-permitted"},
        {A::statusOnly, true, "history", "{}", "fault -32002 not-permitted"},
        {A::statusOnly, true, "plan_status", R"({"plan_id":"p"})", "fault -32002 not-permitted"},
        {A::statusAndPlans, false, "request_approval", R"({"bad":1})", "fault -32002 not-permitted"},
        {A::statusAndPlans, true, "request_approval", R"({"bad":1})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "request_approval", R"({"plan_id":"never"})", "fault -32004 unknown-plan"},
        {A::statusAndPlans, true, "plan_status", R"({"plan_id":"never"})", "fault -32004 unknown-plan"},
        {A::statusAndPlans, true, "spots", R"({"class":"review"})", "ok"},
        {A::statusAndPlans, true, "spots", R"({"class":"unknown"})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "scan", R"({"spot_ids":["a/b"]})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "scan", R"({"spot_ids":[]})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "scan", "{}", "ok"},
        {A::statusAndPlans, true, "last_scan", "{}", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "last_scan", R"({"spot_id":"never.scanned"})", "null"},
        {A::statusAndPlans, true, "processes", R"({"filter":"Long"})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "processes", R"({"filter":""})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "history", R"({"limit":0})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "history", R"({"limit":501})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "history", R"({"limit":10.5})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "history", R"({"limit":"10"})", "fault -32602 invalid-params"},
        {A::statusAndPlans, true, "history", R"({"limit":500})", R"({"itemCount":0,"totals":[]})"},
    };
    for (const auto& row : rows) {
        fx.set(row.access, row.mayAsk);
        const std::string got = fx.call(row.method, row.params);
        if (row.expected == "ok") {
            EXPECT_FALSE(isFault(got)) << row.method << " " << got;
        } else {
            EXPECT_EQ(got, row.expected) << enumText(row.access) << " " << row.method << " " << row.params;
        }
    }
    fx.set(AgentAccess::statusAndPlans);
    EXPECT_EQ(fx.call("history"), R"({"itemCount":0,"totals":[]})");
    // The last row asked for 500, so 50 can only be the default used by the call just above.
    EXPECT_EQ(fx.engine->lastHistoryLimit, 50);
}

// Uses raw() where the id matters, because call() always sends one and drops the envelope of the
// reply.
TEST(AgentRPCTest, NotificationsAndNullIds) {
    Fixture fx;
    fx.set(AgentAccess::statusAndPlans);
    const int before = fx.engine->calls;
    EXPECT_EQ(fx.raw(R"({"jsonrpc":"2.0","method":"plan","params":{"spot_ids":["dev.node"]}})"), std::nullopt);
    // Without an id there is no one to answer, so the plan must not be made either: the engine's
    // count stays where it was.
    EXPECT_EQ(fx.engine->calls, before);
    // A null id is still an id, so this is answered, unlike the notification above. Each reply is
    // one line and ends in a line feed.
    EXPECT_EQ(
        fx.raw(R"({"jsonrpc":"2.0","id":null,"method":"hello","params":[]})"),
        std::optional<std::string>(R"({"error":{"code":-32602,"message":"invalid-params"},"id":null,"jsonrpc":"2.0"})"
                                   "\n"));
    // The id can't be read from a broken line, so the fault carries null.
    EXPECT_EQ(fx.raw("{"), std::optional<std::string>(
                               R"({"error":{"code":-32700,"message":"parse-error"},"id":null,"jsonrpc":"2.0"})"
                               "\n"));
    // Snapshots are cut to 500.
    auto disk = JSON::parse(fx.call("disk_status"));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->find("snapshots")->array()->size(), 500u);
}

TEST(AgentRPCTest, StatusRecords) {
    Fixture fx;
    fx.set(AgentAccess::statusOnly);
    // No readable fix history: one row per fix, each saying so.
    auto fixes = JSON::parse(fx.call("list_fixes"));
    ASSERT_TRUE(fixes);
    // All facilities are present by default, so this is the full list of fixes.
    ASSERT_EQ(fixes->array()->size(), 5u);
    for (const JSON& row : *fixes->array()) {
        EXPECT_EQ(*row.find("historyUnavailable"), JSON(true));
        EXPECT_EQ(row.find("lastRun"), nullptr);
    }
    EXPECT_EQ(*fixes->array()->front().find("id"), JSON("dns"));
    // A fix this machine cannot run is not listed.
    fx.engine->present.present = {Facility::loginItemsFix, Facility::backupTool};
    fixes = JSON::parse(fx.call("list_fixes"));
    ASSERT_TRUE(fixes);
    // Two facilities are present but one row is left: backupTool does not add a fix by itself.
    ASSERT_EQ(fixes->array()->size(), 1u);
    EXPECT_EQ(*fixes->array()->front().find("id"), JSON("loginItems"));
    EXPECT_EQ(fx.call("updates"), R"({"partial":false,"updates":[]})");
    EXPECT_EQ(fx.call("apps"), R"({"apps":[],"partial":false})");
    // A snapshot left at its defaults is reported as unavailable, so that an empty list isn't
    // taken for a machine without processes.
    EXPECT_EQ(fx.call("process_states"), R"({"partial":false,"processes":[],"unavailable":true})");
    EXPECT_EQ(fx.call("apps", R"({"x":1})"), "fault -32602 invalid-params");
    // 70 paired machines: the first 64.
    for (int i = 0; i < 70; ++i) {
        FleetPeerStatus status;
        status.peer = FleetPeer{"p" + std::to_string(i), "Mac", "100.64.0.1", 7};
        fx.fleet->push_back(status);
    }
    auto fleet = JSON::parse(fx.call("fleet_status"));
    ASSERT_TRUE(fleet);
    // The list is cut without a fault, keeping p0 to p63.
    ASSERT_EQ(fleet->array()->size(), 64u);
    EXPECT_EQ(fleet->array()->front().write().valueOr(std::string()),
              R"({"peer":{"host":"100.64.0.1","id":"p0","label":"Mac","port":7},"stale":false})");
    // A list of paired machines that cannot be read is not an empty one.
    fx.fleet.reset();
    EXPECT_EQ(fx.call("fleet_status"), "fault -32004 peer-list-unavailable");
}

// A journal that could not be opened is never answered as an empty history
// or an unknown plan.
TEST(AgentRPCTest, AnUnreadableJournalIsSaid) {
    Fixture fx;
    fx.set(AgentAccess::statusAndPlans);
    EXPECT_EQ(fx.call("history"), R"({"itemCount":0,"totals":[]})");
    EXPECT_EQ(fx.call("plan_status", R"({"plan_id":"p9"})"), "fault -32004 unknown-plan");
    // Nothing else changes: the engine would still give an empty history and no plan, so the new
    // replies depend on this flag alone.
    fx.engine->readable = false;
    EXPECT_EQ(fx.call("history"), "fault -32004 journal-unavailable");
    EXPECT_EQ(fx.call("plan_status", R"({"plan_id":"p9"})"), "fault -32004 journal-unavailable");
}

TEST(AgentRPCTest, PlanRules) {
    Fixture fx;
    fx.set(AgentAccess::statusAndPlans);
    struct Row {
        std::string what;
        std::string params;
        std::string expected;
    };
    // Spot ids are judged in the order given, and the first bad one decides: the same two ids give
    // different faults when swapped. icloud.conflicts and logs.report have the same class but
    // different messages, so class alone does not decide. The trash item t1 is selectable and has
    // no veto, yet an agent is told that it is unknown.
    const Row rows[] = {
        {"no spot ids", R"({})", "fault -32602 invalid-params"},
        {"unknown key", R"({"spot_ids":["dev.node"],"x":1})", "fault -32602 invalid-params"},
        {"read-only spot decides first", R"({"spot_ids":["icloud.conflicts","nope"]})",
         "fault -32002 spot-read-only-for-agents"},
        {"spots in order", R"({"spot_ids":["nope","icloud.conflicts"]})", "fault -32004 unknown-spot"},
        {"read-only spot the machine does not offer", R"({"spot_ids":["icloud.gitevicted"]})",
         "fault -32004 unknown-spot"},
        {"report spot", R"({"spot_ids":["logs.report"]})", "fault -32002 not-permitted"},
        {"review without items", R"({"spot_ids":["downloads.old"]})", "fault -32602 invalid-params"},
        {"trash item", R"({"spot_ids":["trash"],"item_ids":["t1"]})", "fault -32004 unknown-item"},
        {"trash without items", R"({"spot_ids":["trash"]})", "fault -32602 invalid-params"},
        {"unselectable item", R"({"spot_ids":["dev.node"],"item_ids":["n2"]})", "fault -32004 unknown-item"},
        {"vetoed item", R"({"spot_ids":["dev.node"],"item_ids":["n3"]})", "fault -32004 unknown-item"},
    };
    for (const auto& row : rows) EXPECT_EQ(fx.call("plan", row.params), row.expected) << row.what;

    // A regenerable spot offers its eligible items, in scan order.
    auto plan = JSON::parse(fx.call("plan", R"({"spot_ids":["dev.node","downloads.old"],"item_ids":["d2","n1"]})"));
    ASSERT_TRUE(plan) << fx.call("plan", R"({"spot_ids":["dev.node"]})");
    // The request named d2 first, but n1 leads the plan. The fixture engine keeps the order it is
    // given, so the handler does the sorting.
    EXPECT_EQ(*plan->find("itemCount"), JSON(2));
    EXPECT_EQ(*plan->find("requestedBy"), JSON("agent-cli (pid 4242)"));
    const JSON::Array& items = *plan->find("items")->array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(*items[0].find("id"), JSON("n1"));
    // The class is given per item because one plan can mix spots of different classes.
    EXPECT_EQ(*items[0].find("spotClass"), JSON("regenerable"));
    EXPECT_EQ(*items[1].find("spotClass"), JSON("review"));
    const std::string planID = *plan->find("id")->string();

    // Nothing eligible.
    fx.engine->scans["dev.node"].items = {scanItem("v1", true, SkipReason::pinned)};
    // The spot is known and needs no item ids, but its only item has a veto. An empty plan is
    // refused rather than made.
    EXPECT_EQ(fx.call("plan", R"({"spot_ids":["dev.node"]})"), "fault -32002 not-permitted");
    // 501 eligible items, and items too large together.
    std::vector<ScanItem> many;
    // One more than the limit of 500 items.
    for (int i = 0; i < 501; ++i) many.push_back(scanItem("m" + std::to_string(i)));
    fx.engine->scans["dev.node"].items = many;
    EXPECT_EQ(fx.call("plan", R"({"spot_ids":["dev.node"]})"), "fault -32003 selection-too-large");
    // 300 is under the item limit, so only size can refuse this one: the notes alone come to 300 ×
    // 4,000 = 1,200,000 bytes.
    many.resize(300);
    for (auto& i : many) i.note = std::string(4000, 'x');
    fx.engine->scans["dev.node"].items = many;
    EXPECT_EQ(fx.call("plan", R"({"spot_ids":["dev.node"]})"), "fault -32003 selection-too-large");

    // The plan can be submitted, until the policy changes.
    EXPECT_FALSE(isFault(fx.call("request_approval", R"({"plan_id":")" + planID + "\"}")));
    {
        // The braces matter: the handler's settings callback takes the same lock on a pool thread,
        // so holding it during the next call would block both threads for good.
        std::lock_guard guard(fx.lock);
        fx.settings.setNeverTouch({"/home/me/keep"});
    }
    // The engine still has this plan as awaitingApproval. The handler has to compare the settings
    // with those the plan was made under and report invalidated over the engine's state.
    EXPECT_NE(fx.call("plan_status", R"({"plan_id":")" + planID + "\"}").find(R"("state":"invalidated")"),
              std::string::npos);
    EXPECT_EQ(fx.call("request_approval", R"({"plan_id":")" + planID + "\"}"), "fault -32004 plan-invalidated");

    // Without a display no one could approve: refused at once, the engine not asked.
    fx.engine->scans["dev.node"].items = {scanItem("n1")};
    // A new plan is accepted under the changed settings, since only plans made before the change
    // are invalidated.
    auto again = JSON::parse(fx.call("plan", R"({"spot_ids":["dev.node"]})"));
    ASSERT_TRUE(again && again->find("id"));
    fx.rpc.refuseApprovalsWithoutDisplay();
    // Read after the plan was made, so that only the approval request is measured.
    const int before = fx.engine->calls;
    EXPECT_EQ(fx.call("request_approval", R"({"plan_id":")" + *again->find("id")->string() + "\"}"),
              "fault -32002 Brimwell has no display to ask for approval on.");
    EXPECT_EQ(fx.engine->calls, before);
}

// Builds its own handler because it needs a clock it can move. The empty callback takes the place
// of the fleet list, which these requests don't use.
TEST(AgentRPCTest, PlanExpiry) {
    Fixture fx;
    Date now = Date::now();
    AgentRPC rpc(
        fx.engine,
        [] {
            BWSettings s;
            s.setAgentAccess(AgentAccess::statusAndPlans);
            return s;
        },
        {}, [&] { return now; });
    auto ask = [&](const std::string& line) {
        return asio::co_spawn(fx.pool, rpc.reply(line, AgentPeer(1, "x")), asio::use_future).get().value_or("");
    };
    const std::string made = ask(R"({"jsonrpc":"2.0","id":1,"method":"plan","params":{"spot_ids":["dev.node"]}})");
    ASSERT_NE(made.find(R"("id":"plan1")"), std::string::npos) << made;
    // The plan expires 3600 after it was made and the clock moves 7200, well past that. The engine
    // does not check expiry, so the refusal comes from the handler's clock.
    now = now.adding(7200);
    EXPECT_NE(ask(R"({"jsonrpc":"2.0","id":1,"method":"request_approval","params":{"plan_id":"plan1"}})")
                  .find("plan-expired"),
              std::string::npos);
}

// Calls scanResults() directly, without a handler or an engine, to check the limits on item count
// and on bytes.
TEST(AgentRPCTest, ScanBudgets) {
    auto many = [](std::size_t n, std::size_t noteBytes = 0) {
        std::vector<ScanItem> items;
        for (std::size_t i = 0; i < n; ++i) {
            items.push_back(scanItem("i" + std::to_string(i)));
            if (noteBytes) items.back().note = std::string(noteBytes, 'n');
        }
        return items;
    };
    // 10,000 small items: 500 kept, 9,500 more counted on the existing entry.
    SpotScan big = scanOf("dev.node", many(10'000));
    // Starts with a tooMany entry of 7, to show that the cut adds to it: 7 + 9,500 = 9,507. A
    // second entry for the same reason would be wrong, and the timeout entry must stay.
    big.coverage = Coverage{false, {{SkipReason::timeout, 1}, {SkipReason::tooMany, 7}}};
    auto one = AgentRPC::scanResults({big});
    ASSERT_TRUE(one);
    const JSON& first = one->array()->front();
    EXPECT_EQ(first.find("items")->array()->size(), 500u);
    EXPECT_EQ(first.find("coverage")->write().valueOr(std::string()),
              R"({"complete":false,"skipped":[{"count":1,"reason":"timeout"},{"count":9507,"reason":"tooMany"}]})");

    // 100 items that fit: unchanged, coverage untouched.
    SpotScan small = scanOf("dev.node", many(100));
    auto same = AgentRPC::scanResults({small});
    ASSERT_TRUE(same);
    // Compared with the plain encoding of the whole scan, so any change to a scan that fits would
    // show.
    EXPECT_EQ(same->array()->front(), encodeJSON(small).valueOr(JSON()));

    // 64 scans share the budget: 14,336 bytes each; a first item larger than
    // that leaves its scan empty with every item counted.
    std::vector<SpotScan> scans(64, scanOf("s", many(3, 5000)));
    // The first item alone is over the share, so none is kept and both are counted. Coverage was
    // full before, so the tooMany entry is new and complete turns false.
    scans[0] = scanOf("s", many(2, 20'000));
    auto shared = AgentRPC::scanResults(scans);
    ASSERT_TRUE(shared);
    const JSON::Array& objects = *shared->array();
    EXPECT_EQ(objects[0].find("items")->array()->size(), 0u);
    EXPECT_EQ(objects[0].find("coverage")->write().valueOr(std::string()),
              R"({"complete":false,"skipped":[{"count":2,"reason":"tooMany"}]})");
    EXPECT_EQ(objects[1].find("items")->array()->size(), 2u); // two of 5,000-odd bytes fit in 14,336
    // The shares are only useful if the whole reply still fits on one line. The extra byte is for
    // the line feed at its end.
    EXPECT_LE(RPC::response(JSON(1), *shared).size(), RPC::maxLine + 1);
    EXPECT_EQ(AgentRPC::scanResults({})->array()->size(), 0u);
}

// Runs the same handler behind a real server and client, to check that results and faults survive
// the trip over the socket.
TEST(AgentRPCTest, OverTheSocket) {
    Fixture fx;
    test::TempDir dir;
    fx.set(AgentAccess::statusOnly);
    // Holds fx by reference, so the server must not outlive the fixture.
    auto server = AgentServer::make(fx.pool.get_executor(), dir / "agent.sock", [&](std::string line, AgentPeer peer) {
        return fx.rpc.reply(std::move(line), std::move(peer));
    });
    ASSERT_TRUE(server->start());
    const SocketTransport transport(dir / "agent.sock");
    auto hello = transport.call("hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello->find("agentAccess"), JSON("statusOnly"));
    auto refused = transport.call("scan");
    ASSERT_FALSE(refused);
    // The error can hold other kinds of failure. std::get throws unless it is an RPCFault, so a
    // broken connection can't pass for a refusal.
    EXPECT_EQ(std::get<RPCFault>(refused.error()), RPCFault::notPermitted());
    // The server runs on the fixture's pool, and ~Fixture waits for that pool's work, so the
    // server is stopped first.
    server->stop();
}

} // namespace
} // namespace bw
