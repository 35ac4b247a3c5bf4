/*
 * Takes a request line through parsing, access checks and a method table to a handler coroutine,
 * then turns the handler's JSON or fault into the reply line. Handlers validate their parameters
 * before they ask the engine for anything, then bound and encode what comes back. The methods are
 * linked by the shared plan policies: makePlan records a plan under the generation dispatch
 * observed, while requestApproval and planStatus observe the settings again and compare. A plan id
 * is therefore accepted for approval only after makePlan has recorded it here.
 */
#include "agent/AgentRPC.hpp"

#include "agent/AgentHistory.hpp"
#include "agent/AgentReplies.hpp"
#include "model/AppInfo.hpp"
#include "model/Codable.hpp"
#include "model/FleetWireSummary.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotDefinition.hpp"
#include "system/FacilityProbe.hpp"
#include "system/MemoryStatus.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

namespace bw {
namespace {

using Answer = Result<JSON, RPCFault>;

// A record's JSON form, or internal-error when it cannot be encoded.
template <class T>
Answer encoded(const T& value) {
    auto json = encodeJSON(value);
    if (!json) return fail(RPCFault::internalError());
    return std::move(*json);
}

// Shortens the list in place and leaves no sign of it in the reply. Scan items are not cut this
// way, because scanResults reports what it drops.
template <class T>
void cut(std::vector<T>& list, std::size_t limit) {
    if (list.size() > limit) list.resize(limit);
}

Answer outcomesCut(PlanStatus status) {
    cut(status.outcomes, AgentRPC::itemLimit);
    return encoded(status);
}

// Counts dropped items as tooMany skips on the coverage.
void countDropped(Coverage& coverage, std::int64_t dropped) {
    // An existing tooMany entry is raised instead of adding a second one: a scan that already
    // skipped 20 for this reason and loses 5 here reports 25.
    coverage.complete = false;
    for (auto& skip : coverage.skipped) {
        if (skip.reason == SkipReason::tooMany) {
            skip.count += dropped;
            return;
        }
    }
    coverage.skipped.push_back(SkipCount{SkipReason::tooMany, dropped});
}

} // namespace

// Handlers are const, yet observing and recording change the policies. Holding them through a
// shared pointer allows that, and makes copies of this object use one plan book.
AgentRPC::AgentRPC(std::shared_ptr<AgentEngine> engine, SettingsProvider settings, FleetStatus fleetStatus,
                   WallClock clock)
    : engine_(std::move(engine)), settings_(std::move(settings)), fleetStatus_(std::move(fleetStatus)),
      policies_(std::make_shared<AgentPlanPolicies>(std::move(clock))) {}

// The line and the peer are taken by value so that they live in this coroutine's frame. dispatch
// receives the method name and the peer by reference, and both must outlast its suspension.
asio::awaitable<std::optional<std::string>> AgentRPC::reply(std::string line, AgentPeer peer) const {
    auto request = RPC::parse(line);
    // A line that does not parse yields no id to echo, so an empty JSON value stands in for it.
    if (!request) co_return RPC::response(JSON(), fail(request.error()));
    // This test comes before the parameter test, so a notification gets no reply even when its
    // parameters are malformed. It is not dispatched either.
    if (!request->id) co_return std::nullopt;
    if (!request->params) co_return RPC::response(*request->id, fail(RPCFault::invalidParams()));
    // Coroutine calls are named before they are awaited: GCC 12 destroys
    // temporaries of a co_await expression twice.
    RPCParams params{std::move(*request->params)};
    auto dispatched = dispatch(request->method, std::move(params), peer);
    Answer answer = co_await std::move(dispatched);
    co_return RPC::response(*request->id, answer);
}

// Searches the table in order and returns a pointer into it, or null for an unknown name. The
// table is static, so the pointer stays valid after the call. A new method needs a row here, or
// dispatch answers unknownMethod.
const AgentRPC::Method* AgentRPC::findMethod(std::string_view name) {
    // Every method an agent may call: the access it needs and its handler.
    static const Method table[] = {
        {"hello", AgentNeeds::nothing, &AgentRPC::hello},
        {"spots", AgentNeeds::plans, &AgentRPC::spots},
        {"scan", AgentNeeds::plans, &AgentRPC::scan},
        {"plan", AgentNeeds::plans, &AgentRPC::makePlan},
        {"processes", AgentNeeds::status, &AgentRPC::processes},
        {"history", AgentNeeds::plans, &AgentRPC::history},
        {"disk_status", AgentNeeds::status, &AgentRPC::diskStatus},
        {"fleet_status", AgentNeeds::status, &AgentRPC::fleetStatus},
        {"last_scan", AgentNeeds::plans, &AgentRPC::lastScan},
        {"backup_status", AgentNeeds::status, &AgentRPC::backupStatus},
        {"memory_status", AgentNeeds::status, &AgentRPC::memoryStatus},
        {"process_states", AgentNeeds::status, &AgentRPC::processStates},
        {"list_fixes", AgentNeeds::status, &AgentRPC::listFixes},
        {"apps", AgentNeeds::status, &AgentRPC::apps},
        {"updates", AgentNeeds::status, &AgentRPC::updates},
        {"request_approval", AgentNeeds::plansAndAsking, &AgentRPC::requestApproval},
        {"plan_status", AgentNeeds::plans, &AgentRPC::planStatus},
    };
    for (const Method& method : table)
        if (method.name == name) return &method;
    return nullptr;
}

asio::awaitable<AgentRPC::Answer> AgentRPC::dispatch(const std::string& name, RPCParams params,
                                                     const AgentPeer& peer) const {
    Context context{settings_(), {}, peer};
    // Observing comes before the access checks, so a policy change is noticed even by a request
    // that is then refused.
    context.policy = policies_->observe(context.settings);
    // Access is tested before the name is looked up. While access is off, a misspelt method
    // therefore gets agentsOff, not unknownMethod.
    if (name != "hello" && context.settings.agentAccess() == AgentAccess::off) co_return fail(RPCFault::agentsOff());
    const Method* method = findMethod(name);
    if (method == nullptr) co_return fail(RPCFault::unknownMethod());
    if (auto allowed = context.settings.agentMay(method->needs); !allowed)
        co_return fail(RPCFault::from(allowed.error()));
    auto handling = (this->*method->handler)(std::move(params), context);
    // The handler holds a reference to the context, which is local to this frame. It must be
    // awaited here; handing the awaitable back to the caller would leave that reference dangling.
    co_return co_await std::move(handling);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::hello(RPCParams params, const Context& context) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    // The reply names the access level, so a client can learn that access is off although the
    // other methods are refused.
    co_return JSON(JSON::Object{{"agentAccess", JSON(enumText(context.settings.agentAccess()))},
                                {"version", JSON(AppInfo::version())}});
}

asio::awaitable<AgentRPC::Answer> AgentRPC::spots(RPCParams params, const Context& context) const {
    if (auto ok = params.allow({"class"}); !ok) co_return fail(ok.error());
    auto text = params.text("class");
    if (!text) co_return fail(text.error());
    std::optional<SpotClass> wanted;
    // The outer result fails for a bad parameter, while an empty inner optional means that no
    // class was given and the list is left unfiltered. A class name that matches no enum value is
    // refused.
    if (*text) {
        wanted = enumFromText<SpotClass>(**text);
        if (!wanted) co_return fail(RPCFault::invalidParams());
    }
    auto listing = engine_->spots(context.settings);
    std::vector<SpotInfo> all = co_await std::move(listing);
    std::vector<SpotInfo> shown;
    for (auto& spot : all) {
        // The limit counts the spots shown, not those looked at. With a class filter, a match in
        // 90th place is still listed if fewer than 64 matches came before it.
        if (shown.size() == spotLimit) break;
        if (!wanted || spot.spotClass == *wanted) shown.push_back(std::move(spot));
    }
    co_return encoded(shown);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::scan(RPCParams params, const Context&) const {
    if (auto ok = params.allow({"spot_ids"}); !ok) co_return fail(ok.error());
    auto ids = params.ids("spot_ids", spotLimit);
    if (!ids) co_return fail(ids.error());
    // An absent spot_ids reaches the engine as an empty optional. makePlan, in contrast, refuses a
    // request without it.
    auto scanning = engine_->scan(std::move(*ids));
    auto scans = co_await std::move(scanning);
    if (!scans) co_return fail(RPCFault::from(scans.error()));
    // The cut must come before scanResults, which divides the byte budget by the number of scans
    // it is given.
    cut(*scans, spotLimit);
    auto result = scanResults(*scans);
    if (!result) co_return fail(RPCFault::internalError());
    co_return std::move(*result);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::processes(RPCParams params, const Context&) const {
    if (auto ok = params.allow({"filter"}); !ok) co_return fail(ok.error());
    auto filter = params.text("filter");
    if (!filter) co_return fail(filter.error());
    std::optional<ProcessFlag> flag;
    // Leaving the filter out and passing "all" have the same effect: flag stays empty and samples
    // are taken whatever their flags.
    if (*filter && **filter != "all") {
        if (**filter == "long") {
            flag = ProcessFlag::longRunning;
        } else if (**filter == "runaway") {
            flag = ProcessFlag::runaway;
        } else {
            co_return fail(RPCFault::invalidParams());
        }
    }
    std::vector<ProcessSample> samples = co_await engine_->processes();
    std::vector<ProcessSample> shown;
    for (auto& sample : samples) {
        if (shown.size() == itemLimit) break;
        if (!flag || std::find(sample.flags.begin(), sample.flags.end(), *flag) != sample.flags.end()) {
            shown.push_back(std::move(sample));
        }
    }
    co_return encoded(shown);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::history(RPCParams params, const Context&) const {
    if (auto ok = params.allow({"limit"}); !ok) co_return fail(ok.error());
    std::int64_t limit = 50;
    if (const JSON* given = params.find("limit")) {
        const auto value = given->integer();
        // A limit outside 1 to 500 is refused, not clamped: 500 is accepted, 0 and 501 give
        // invalidParams. The upper bound also keeps the later narrowing to int within range.
        if (!value || *value < 1 || *value > static_cast<std::int64_t>(itemLimit)) {
            co_return fail(RPCFault::invalidParams());
        }
        limit = *value;
    }
    // Asked first, so that an unreadable journal becomes a fault and is not mistaken for an empty
    // history.
    if (!engine_->historyReadable()) co_return fail(RPCFault::from(EngineError::journalUnavailable()));
    std::vector<JournalEntry> entries = co_await engine_->history(static_cast<int>(limit));
    // Holds the reply to the requested length even if the engine returns more entries.
    cut(entries, static_cast<std::size_t>(limit));
    co_return encoded(AgentHistory(entries));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::diskStatus(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    DiskStatus status = co_await engine_->diskStatus();
    cut(status.snapshots, itemLimit);
    co_return encoded(status);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::fleetStatus(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    std::vector<FleetPeerStatus> statuses;
    if (fleetStatus_) {
        auto current = co_await fleetStatus_();
        // A configured provider that answers nothing is a fault, so an unreadable list is not
        // shown as having no paired machines.
        if (!current) co_return fail(RPCFault::peerListUnavailable());
        statuses = std::move(*current);
    }
    std::vector<FleetAgentPeerStatus> rows;
    for (std::size_t i = 0; i < statuses.size() && i < spotLimit; ++i) rows.emplace_back(statuses[i]);
    co_return encoded(rows);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::lastScan(RPCParams params, const Context&) const {
    if (auto ok = params.allow({"spot_id"}); !ok) co_return fail(ok.error());
    auto spot = params.id("spot_id");
    if (!spot) co_return fail(spot.error());
    auto reading = engine_->lastScan(std::move(*spot));
    std::optional<SpotScan> scan = co_await std::move(reading);
    // A spot with no scan on record is a normal answer, an empty JSON value and not a fault.
    if (!scan) co_return JSON();
    // Passed as a list of one, so this scan has the whole item budget to itself.
    auto result = scanResults({std::move(*scan)});
    if (!result) co_return fail(RPCFault::internalError());
    // One scan in gives one object out, so front() has an element to return.
    co_return std::move(result->array()->front());
}

asio::awaitable<AgentRPC::Answer> AgentRPC::backupStatus(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    const BackupStatus status = co_await engine_->backupStatus();
    co_return encoded(status);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::memoryStatus(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    co_return encoded(MemoryReader::read());
}

asio::awaitable<AgentRPC::Answer> AgentRPC::processStates(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    const ProcessSnapshot snapshot = co_await engine_->processSnapshot();
    // AgentProcessStates leaves out samples without a state and bounds the list itself, so no cut
    // is needed here. The apps and updates replies are bounded by their own types in the same way.
    co_return encoded(AgentProcessStates(snapshot));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::apps(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    const ApplicationsInventory inventory = co_await engine_->installedApps();
    co_return encoded(AgentApplications(inventory));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::updates(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    const std::optional<UpdateReport> report = co_await engine_->cachedUpdates();
    // Without a cached report the reply has an empty list and no check time. This handler does not
    // start a check.
    co_return encoded(AgentUpdates(report));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::listFixes(RPCParams params, const Context&) const {
    if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
    // An empty optional means the run history could not be read, and the fixes listed are then
    // marked so. A map without an entry for a fix leaves its last run empty and sets no mark.
    const auto latest = co_await engine_->latestFixes();
    const Facilities present = co_await engine_->facilities();
    std::vector<AgentFix> fixes;
    for (Fix fix : Fixes::allCases()) {
        // A fix this machine cannot run is not offered.
        if (!present.has(FacilityProbe::facility(fix))) continue;
        std::optional<MaintenanceEvent> last;
        if (latest) {
            if (auto found = latest->find(fix); found != latest->end()) last = found->second;
        }
        fixes.emplace_back(fix, last, !latest);
    }
    co_return encoded(fixes);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::requestApproval(RPCParams params, const Context&) const {
    if (auto ok = params.allow({"plan_id"}); !ok) co_return fail(ok.error());
    auto planID = params.id("plan_id");
    if (!planID) co_return fail(planID.error());
    // A permission withdrawn while the request was on its way is honoured.
    const BWSettings settings = settings_();
    if (auto allowed = settings.agentMay(AgentNeeds::plansAndAsking); !allowed)
        co_return fail(RPCFault::from(allowed.error()));
    const std::string generation = policies_->observe(settings);
    // The plan is checked before the display, so an unknown, expired or invalidated plan is
    // reported as such even in a process without a display.
    if (auto checked = policies_->check(*planID, generation); !checked) co_return fail(RPCFault::from(checked.error()));
    if (noDisplay_) co_return fail(RPCFault::noDisplay());
    auto requesting = engine_->requestApproval(*planID);
    auto status = co_await std::move(requesting);
    if (!status) co_return fail(RPCFault::from(status.error()));
    // The status may hold more outcomes than a reply may carry, so it passes through the same 500
    // limit that planStatus uses.
    co_return outcomesCut(std::move(*status));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::planStatus(RPCParams params, const Context&) const {
    if (auto ok = params.allow({"plan_id"}); !ok) co_return fail(ok.error());
    auto planID = params.id("plan_id");
    if (!planID) co_return fail(planID.error());
    auto reading = engine_->planStatus(*planID);
    std::optional<PlanStatus> status = co_await std::move(reading);
    if (!status) {
        // A plan the engine does not hold may be in a journal it cannot read.
        if (!engine_->historyReadable()) co_return fail(RPCFault::from(EngineError::journalUnavailable()));
        co_return fail(RPCFault::from(EngineError::unknownPlan(*planID)));
    }
    // Only these three states can be overridden by a policy change. A plan in another state keeps
    // the state the engine reports.
    if (status->state == PlanState::draft || status->state == PlanState::awaitingApproval ||
        status->state == PlanState::approved) {
        // The settings are read again after the wait, since those in the context may be out of
        // date by now. The new state is written to this reply's copy of the status.
        const std::string generation = policies_->observe(settings_());
        if (policies_->invalidated(*planID, generation)) status->state = PlanState::invalidated;
    }
    co_return outcomesCut(std::move(*status));
}

Result<JSON, EncodeError> AgentRPC::scanResults(const std::vector<SpotScan>& scans) {
    JSON::Array result;
    // Returning early also keeps the division below from dividing by zero.
    if (scans.empty()) return JSON(std::move(result));
    // The shares are equal and fixed: with four scans each may use a quarter of itemBudget, and
    // what a short scan leaves over is not passed on to the next.
    const std::size_t budget = itemBudget / scans.size();
    for (const SpotScan& scan : scans) {
        JSON::Array items;
        std::size_t remaining = budget;
        const std::size_t considered = std::min(scan.items.size(), itemLimit);
        for (std::size_t i = 0; i < considered; ++i) {
            auto item = encodeJSON(scan.items[i]);
            if (!item) return fail(item.error());
            auto text = item->write();
            if (!text) return fail(text.error());
            // The extra byte pays for the comma between items. With 100 bytes remaining, an item
            // of 99 bytes fits and leaves 0, while one of 100 does not. Stopping at the first item
            // that does not fit keeps the result an unbroken run from the start of the scan.
            if (text->size() + 1 > remaining) break;
            remaining -= text->size() + 1;
            items.push_back(std::move(*item));
        }
        SpotScan shell = scan;
        shell.items.clear();
        // Covers both the count limit and the byte limit. Of 700 items, 500 are considered; if 450
        // of those fit, 250 are reported as dropped.
        if (items.size() < scan.items.size()) {
            countDropped(shell.coverage, static_cast<std::int64_t>(scan.items.size() - items.size()));
        }
        auto object = encodeJSON(shell);
        if (!object) return fail(object.error());
        // The items encoded while measuring are reused here, taking the place of the emptied list
        // in the shell.
        object->set("items", JSON(std::move(items)));
        result.push_back(std::move(*object));
    }
    return JSON(std::move(result));
}

// Builds a plan from the last scans on record, without scanning again. It validates the whole
// selection before calling the engine, so a bad spot or item fails the request before any plan is
// made. Unlike a scan reply, a selection that is too large is refused and not shortened, because
// the agent must see what it asks to have approved.
asio::awaitable<AgentRPC::Answer> AgentRPC::makePlan(RPCParams params, const Context& context) const {
    const std::string& policy = context.policy;
    if (auto ok = params.allow({"spot_ids", "item_ids"}); !ok) co_return fail(ok.error());
    auto spotIDs = params.ids("spot_ids", spotLimit);
    if (!spotIDs) co_return fail(spotIDs.error());
    if (!*spotIDs) co_return fail(RPCFault::invalidParams());
    auto itemIDs = params.ids("item_ids", itemLimit);
    if (!itemIDs) co_return fail(itemIDs.error());
    // Empty when item_ids was left out, which selects the eligible items of the spots. A given but
    // empty list is different: it matches nothing and ends in the "empty" fault.
    std::optional<std::set<std::string>> requested;
    if (*itemIDs) requested.emplace((*itemIDs)->begin(), (*itemIDs)->end());

    auto listing = engine_->spots(context.settings);
    const std::vector<SpotInfo> spots = co_await std::move(listing);
    // Signed, because the subtraction below may take it under zero, which is how an overrun is
    // detected. This budget is shared by the spots together, not split between them as in
    // scanResults.
    std::int64_t budget = static_cast<std::int64_t>(itemBudget);
    std::vector<std::string> selected;
    std::map<std::string, SpotClass> classes;
    for (const std::string& spotID : **spotIDs) {
        // A spot this machine does not offer is unknown, read-only or not.
        const auto spot = std::find_if(spots.begin(), spots.end(), [&](const SpotInfo& s) { return s.id == spotID; });
        const auto& catalog = SpotCatalog::byID();
        if (auto definition = catalog.find(spotID);
            spot != spots.end() && definition != catalog.end() && definition->second.laneBReportOnlyForAgents()) {
            co_return fail(RPCFault::spotReadOnly());
        }
        if (spot == spots.end()) co_return fail(RPCFault::from(EngineError::unknownSpot(spotID)));
        const SpotClass spotClass = spot->spotClass;
        if (spotClass == SpotClass::owner || spotClass == SpotClass::report) co_return fail(RPCFault::notPermitted());
        // Items of a review spot must be named one by one. Asking for the spot as a whole is
        // refused.
        if (spotClass == SpotClass::review && !requested) co_return fail(RPCFault::invalidParams());
        auto reading = engine_->lastScan(spotID);
        std::optional<SpotScan> scan = co_await std::move(reading);
        // An offered spot that has no scan on record is answered like an unknown one; it has to be
        // scanned before it can be planned.
        if (!scan) co_return fail(RPCFault::from(EngineError::unknownSpot(spotID)));
        // If the Trash is the only spot, the selection stays empty and the request fails below. An
        // item id that belongs to it fails as unknown.
        if (spotID == trashSpotID) continue; // nothing in the Trash is planned again
        for (const ScanItem& item : scan->items) {
            // Unselectable and vetoed items are passed over silently here. If the agent named one,
            // the check after the loop finds it missing and reports it as unknown.
            if (!item.selectable || item.veto || (requested && !requested->contains(item.id))) continue;
            if (selected.size() == itemLimit) co_return fail(RPCFault::selectionTooLarge());
            // An id may be selected once. The same spot given twice, or two spots sharing an item,
            // is refused here as soon as an item repeats.
            if (classes.contains(item.id)) co_return fail(RPCFault::from(EngineError::unknownItem(item.id)));
            auto shown = encodeJSON(item);
            if (!shown) co_return fail(RPCFault::internalError());
            // The class is added before measuring, so the size counted is that of the item as the
            // reply will show it.
            shown->set("spotClass", JSON(enumText(spotClass)));
            auto text = shown->write();
            if (!text) co_return fail(RPCFault::internalError());
            budget -= static_cast<std::int64_t>(text->size() + 1);
            if (budget < 0) co_return fail(RPCFault::selectionTooLarge());
            selected.push_back(item.id);
            classes.emplace(item.id, spotClass);
        }
    }
    if (requested) {
        // Each requested id must have been selected from one of the given spots. One stray id
        // fails the whole request, so the agent does not get a smaller plan than it asked for.
        for (const std::string& id : **itemIDs) {
            if (!classes.contains(id)) co_return fail(RPCFault::from(EngineError::unknownItem(id)));
        }
    }
    if (selected.empty()) co_return fail(RPCFault::from(EngineError::actionNotAllowed("empty")));

    // The engine decides under the settings this request read: a change
    // meanwhile leaves the plan to the next status read (a new policy
    // invalidates it) and to the check of its approval request.
    auto making = engine_->makePlan(Principal::localAgent, **spotIDs, std::move(selected), CleanAction::trash,
                                    context.peer.attribution(), context.settings);
    auto plan = co_await std::move(making);
    if (!plan) co_return fail(RPCFault::from(plan.error()));
    // Recorded under the generation from the start of the request, not the latest one. Without
    // this entry a later approval request would be answered with unknownPlan.
    policies_->record(*plan, policy);

    JSON::Array items;
    for (const ScanItem& item : plan->items) {
        const auto noted = classes.find(item.id);
        // The class of an item is known only if it was selected above. A plan holding any other
        // item is not shown to the agent and is answered as invalidated.
        if (noted == classes.end()) co_return fail(RPCFault::from(EngineError::planInvalidated()));
        auto shown = encodeJSON(item);
        if (!shown) co_return fail(RPCFault::internalError());
        shown->set("spotClass", JSON(enumText(noted->second)));
        items.push_back(std::move(*shown));
    }
    // The shell supplies the plan's other fields. Its items are replaced by the versions that
    // carry a spot class.
    Plan shell = *plan;
    shell.items.clear();
    auto reply = encodeJSON(shell);
    if (!reply) co_return fail(RPCFault::internalError());
    reply->set("items", JSON(std::move(items)));
    reply->set("itemCount", JSON(static_cast<std::int64_t>(plan->items.size())));
    co_return std::move(*reply);
}

} // namespace bw
