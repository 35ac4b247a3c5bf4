#include "agent/AgentRPC.hpp"

#include "agent/AgentHistory.hpp"
#include "agent/AgentReplies.hpp"
#include "model/AppInfo.hpp"
#include "model/Codable.hpp"
#include "model/FleetWireSummary.hpp"
#include "spots/SpotCatalog.hpp"
#include "system/FacilityProbe.hpp"
#include "system/MemoryStatus.hpp"
#include "spots/SpotDefinition.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

namespace bw {
namespace {

enum class Needs { nothing, status, plans, plansAndAsking };

struct MethodInfo {
    std::string_view name;
    Needs needs;
};

constexpr std::array<MethodInfo, 17> methods{{
    {"hello", Needs::nothing},
    {"spots", Needs::plans},
    {"scan", Needs::plans},
    {"plan", Needs::plans},
    {"processes", Needs::status},
    {"history", Needs::plans},
    {"disk_status", Needs::status},
    {"fleet_status", Needs::status},
    {"last_scan", Needs::plans},
    {"backup_status", Needs::status},
    {"memory_status", Needs::status},
    {"process_states", Needs::status},
    {"list_fixes", Needs::status},
    {"apps", Needs::status},
    {"updates", Needs::status},
    {"request_approval", Needs::plansAndAsking},
    {"plan_status", Needs::plans},
}};

const MethodInfo* findMethod(std::string_view name) {
    for (const auto& m : methods) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

Result<void, RPCFault> authorize(const MethodInfo& method, const BWSettings& settings) {
    if (method.needs == Needs::nothing) return {};
    const AgentAccess access = settings.agentAccess();
    if (access == AgentAccess::off) return fail(RPCFault::agentsOff());
    if (method.needs == Needs::status) return {};
    if (access == AgentAccess::statusAndPlans &&
        (method.needs == Needs::plans || settings.agentsMayAskToClean())) {
        return {};
    }
    return fail(RPCFault::notPermitted());
}

RPCFault selectionTooLarge() { return {-32003, "selection-too-large"}; }

using Answer = Result<JSON, RPCFault>;

// A record's JSON form, or internal-error when it cannot be encoded.
template <class T>
Answer encoded(const T& value) {
    auto json = encodeJSON(value);
    if (!json) return fail(RPCFault::internalError());
    return std::move(*json);
}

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

AgentRPC::AgentRPC(std::shared_ptr<AgentEngine> engine, SettingsProvider settings, FleetStatus fleetStatus,
                   WallClock clock)
    : engine_(std::move(engine)),
      settings_(std::move(settings)),
      fleetStatus_(std::move(fleetStatus)),
      policies_(std::make_shared<AgentPlanPolicies>(std::move(clock))) {}

asio::awaitable<std::optional<std::string>> AgentRPC::reply(std::string line, AgentPeer peer) const {
    auto request = RPC::parse(line);
    if (!request) co_return RPC::response(JSON(), fail(request.error()));
    if (!request->id) co_return std::nullopt;
    if (!request->params) co_return RPC::response(*request->id, fail(RPCFault::invalidParams()));
    // Coroutine calls are named before they are awaited: GCC 12 destroys
    // temporaries of a co_await expression twice.
    RPCParams params{std::move(*request->params)};
    auto dispatched = dispatch(request->method, std::move(params), peer);
    Answer answer = co_await std::move(dispatched);
    co_return RPC::response(*request->id, answer);
}

asio::awaitable<AgentRPC::Answer> AgentRPC::dispatch(const std::string& name, RPCParams params,
                                                      const AgentPeer& peer) const {
    const BWSettings settings = settings_();
    const std::string policy = policies_->observe(settings);
    if (name != "hello" && settings.agentAccess() == AgentAccess::off) co_return fail(RPCFault::agentsOff());
    const MethodInfo* method = findMethod(name);
    if (method == nullptr) co_return fail(RPCFault::unknownMethod());
    if (auto allowed = authorize(*method, settings); !allowed) co_return fail(allowed.error());

    const std::string_view m = method->name;
    if (m == "hello") {
        if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
        co_return JSON(JSON::Object{{"agentAccess", JSON(enumText(settings.agentAccess()))},
                                    {"version", JSON(AppInfo::version())}});
    }
    if (m == "spots") {
        if (auto ok = params.allow({"class"}); !ok) co_return fail(ok.error());
        auto text = params.text("class");
        if (!text) co_return fail(text.error());
        std::optional<SpotClass> wanted;
        if (*text) {
            wanted = enumFromText<SpotClass>(**text);
            if (!wanted) co_return fail(RPCFault::invalidParams());
        }
        std::vector<SpotInfo> all = co_await engine_->spots();
        std::vector<SpotInfo> shown;
        for (auto& spot : all) {
            if (shown.size() == spotLimit) break;
            if (!wanted || spot.spotClass == *wanted) shown.push_back(std::move(spot));
        }
        co_return encoded(shown);
    }
    if (m == "scan") {
        if (auto ok = params.allow({"spot_ids"}); !ok) co_return fail(ok.error());
        auto ids = params.ids("spot_ids", spotLimit);
        if (!ids) co_return fail(ids.error());
        auto scanning = engine_->scan(std::move(*ids));
        auto scans = co_await std::move(scanning);
        if (!scans) co_return fail(RPCFault::from(scans.error()));
        cut(*scans, spotLimit);
        auto result = scanResults(*scans);
        if (!result) co_return fail(RPCFault::internalError());
        co_return std::move(*result);
    }
    if (m == "plan") {
        auto planning = makePlan(std::move(params), peer, policy);
        co_return co_await std::move(planning);
    }
    if (m == "processes") {
        if (auto ok = params.allow({"filter"}); !ok) co_return fail(ok.error());
        auto filter = params.text("filter");
        if (!filter) co_return fail(filter.error());
        std::optional<ProcessFlag> flag;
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
    if (m == "history") {
        if (auto ok = params.allow({"limit"}); !ok) co_return fail(ok.error());
        std::int64_t limit = 50;
        if (const JSON* given = params.find("limit")) {
            const auto value = given->integer();
            if (!value || *value < 1 || *value > static_cast<std::int64_t>(itemLimit)) {
                co_return fail(RPCFault::invalidParams());
            }
            limit = *value;
        }
        if (!engine_->historyReadable()) co_return fail(RPCFault::from(EngineError::journalUnavailable()));
        std::vector<JournalEntry> entries = co_await engine_->history(static_cast<int>(limit));
        cut(entries, static_cast<std::size_t>(limit));
        co_return encoded(AgentHistory(entries));
    }
    if (m == "disk_status") {
        if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
        DiskStatus status = co_await engine_->diskStatus();
        cut(status.snapshots, itemLimit);
        co_return encoded(status);
    }
    if (m == "fleet_status") {
        if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
        std::vector<FleetPeerStatus> statuses;
        if (fleetStatus_) {
            auto current = co_await fleetStatus_();
            if (!current) co_return fail(RPCFault::peerListUnavailable());
            statuses = std::move(*current);
        }
        std::vector<FleetAgentPeerStatus> rows;
        for (std::size_t i = 0; i < statuses.size() && i < spotLimit; ++i) rows.emplace_back(statuses[i]);
        co_return encoded(rows);
    }
    if (m == "last_scan") {
        if (auto ok = params.allow({"spot_id"}); !ok) co_return fail(ok.error());
        auto spot = params.id("spot_id");
        if (!spot) co_return fail(spot.error());
        auto reading = engine_->lastScan(std::move(*spot));
        std::optional<SpotScan> scan = co_await std::move(reading);
        if (!scan) co_return JSON();
        auto result = scanResults({std::move(*scan)});
        if (!result) co_return fail(RPCFault::internalError());
        co_return std::move(result->array()->front());
    }
    if (m == "backup_status") {
        if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
        const BackupStatus status = co_await engine_->backupStatus();
        co_return encoded(status);
    }
    if (m == "memory_status") {
        if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
        co_return encoded(MemoryReader::read());
    }
    if (m == "process_states" || m == "list_fixes" || m == "apps" || m == "updates") {
        if (auto ok = params.allow({}); !ok) co_return fail(ok.error());
        if (m == "process_states") {
            const ProcessSnapshot snapshot = co_await engine_->processSnapshot();
            co_return encoded(AgentProcessStates(snapshot));
        }
        if (m == "apps") {
            const ApplicationsInventory inventory = co_await engine_->installedApps();
            co_return encoded(AgentApplications(inventory));
        }
        if (m == "updates") {
            const std::optional<UpdateReport> report = co_await engine_->cachedUpdates();
            co_return encoded(AgentUpdates(report));
        }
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
    if (m == "request_approval") {
        auto requesting = requestApproval(std::move(params));
        co_return co_await std::move(requesting);
    }
    if (m == "plan_status") {
        auto reading = planStatus(std::move(params));
        co_return co_await std::move(reading);
    }
    co_return fail(RPCFault::unknownMethod());
}

asio::awaitable<AgentRPC::Answer> AgentRPC::requestApproval(RPCParams params) const {
    if (auto ok = params.allow({"plan_id"}); !ok) co_return fail(ok.error());
    auto planID = params.id("plan_id");
    if (!planID) co_return fail(planID.error());
    // A permission withdrawn while the request was on its way is honoured.
    const BWSettings settings = settings_();
    if (auto allowed = authorize(*findMethod("request_approval"), settings); !allowed) co_return fail(allowed.error());
    const std::string generation = policies_->observe(settings);
    if (auto checked = policies_->check(*planID, generation); !checked) co_return fail(RPCFault::from(checked.error()));
    if (noDisplay_) co_return fail(RPCFault{RPCFault::notPermitted().code, std::string(noDisplaySentence)});
    auto requesting = engine_->requestApproval(*planID);
    auto status = co_await std::move(requesting);
    if (!status) co_return fail(RPCFault::from(status.error()));
    co_return outcomesCut(std::move(*status));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::planStatus(RPCParams params) const {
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
    if (status->state == PlanState::draft || status->state == PlanState::awaitingApproval ||
        status->state == PlanState::approved) {
        const std::string generation = policies_->observe(settings_());
        if (policies_->invalidated(*planID, generation)) status->state = PlanState::invalidated;
    }
    co_return outcomesCut(std::move(*status));
}

Result<JSON, EncodeError> AgentRPC::scanResults(const std::vector<SpotScan>& scans) {
    JSON::Array result;
    if (scans.empty()) return JSON(std::move(result));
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
            if (text->size() + 1 > remaining) break;
            remaining -= text->size() + 1;
            items.push_back(std::move(*item));
        }
        SpotScan shell = scan;
        shell.items.clear();
        if (items.size() < scan.items.size()) {
            countDropped(shell.coverage, static_cast<std::int64_t>(scan.items.size() - items.size()));
        }
        auto object = encodeJSON(shell);
        if (!object) return fail(object.error());
        object->set("items", JSON(std::move(items)));
        result.push_back(std::move(*object));
    }
    return JSON(std::move(result));
}

asio::awaitable<AgentRPC::Answer> AgentRPC::makePlan(RPCParams params, AgentPeer peer, std::string policy) const {
    if (auto ok = params.allow({"spot_ids", "item_ids"}); !ok) co_return fail(ok.error());
    auto spotIDs = params.ids("spot_ids", spotLimit);
    if (!spotIDs) co_return fail(spotIDs.error());
    if (!*spotIDs) co_return fail(RPCFault::invalidParams());
    auto itemIDs = params.ids("item_ids", itemLimit);
    if (!itemIDs) co_return fail(itemIDs.error());
    std::optional<std::set<std::string>> requested;
    if (*itemIDs) requested.emplace((*itemIDs)->begin(), (*itemIDs)->end());

    const std::vector<SpotInfo> spots = co_await engine_->spots();
    std::int64_t budget = static_cast<std::int64_t>(itemBudget);
    std::vector<std::string> selected;
    std::map<std::string, SpotClass> classes;
    for (const std::string& spotID : **spotIDs) {
        const auto& catalog = SpotCatalog::byID();
        if (auto definition = catalog.find(spotID);
            definition != catalog.end() && definition->second.laneBReportOnlyForAgents()) {
            co_return fail(RPCFault::spotReadOnly());
        }
        const auto spot = std::find_if(spots.begin(), spots.end(), [&](const SpotInfo& s) { return s.id == spotID; });
        if (spot == spots.end()) co_return fail(RPCFault::from(EngineError::unknownSpot(spotID)));
        const SpotClass spotClass = spot->spotClass;
        if (spotClass == SpotClass::owner || spotClass == SpotClass::report) co_return fail(RPCFault::notPermitted());
        if (spotClass == SpotClass::review && !requested) co_return fail(RPCFault::invalidParams());
        auto reading = engine_->lastScan(spotID);
        std::optional<SpotScan> scan = co_await std::move(reading);
        if (!scan) co_return fail(RPCFault::from(EngineError::unknownSpot(spotID)));
        if (spotID == trashSpotID) continue;  // nothing in the Trash is planned again
        for (const ScanItem& item : scan->items) {
            if (!item.selectable || item.veto || (requested && !requested->contains(item.id))) continue;
            if (selected.size() == itemLimit) co_return fail(selectionTooLarge());
            if (classes.contains(item.id)) co_return fail(RPCFault::from(EngineError::unknownItem(item.id)));
            auto shown = encodeJSON(item);
            if (!shown) co_return fail(RPCFault::internalError());
            shown->set("spotClass", JSON(enumText(spotClass)));
            auto text = shown->write();
            if (!text) co_return fail(RPCFault::internalError());
            budget -= static_cast<std::int64_t>(text->size() + 1);
            if (budget < 0) co_return fail(selectionTooLarge());
            selected.push_back(item.id);
            classes.emplace(item.id, spotClass);
        }
    }
    if (requested) {
        for (const std::string& id : **itemIDs) {
            if (!classes.contains(id)) co_return fail(RPCFault::from(EngineError::unknownItem(id)));
        }
    }
    if (selected.empty()) co_return fail(RPCFault::from(EngineError::actionNotAllowed("empty")));

    // The level may have been lowered, or the policy changed, meanwhile.
    const BWSettings settings = settings_();
    if (auto allowed = authorize(*findMethod("plan"), settings); !allowed) co_return fail(allowed.error());
    if (policies_->observe(settings) != policy) co_return fail(RPCFault::from(EngineError::planInvalidated()));

    auto making = engine_->makePlan(Principal::localAgent, **spotIDs, std::move(selected), CleanAction::trash,
                                    peer.attribution());
    auto plan = co_await std::move(making);
    if (!plan) co_return fail(RPCFault::from(plan.error()));
    policies_->record(*plan, policy);

    JSON::Array items;
    for (const ScanItem& item : plan->items) {
        const auto noted = classes.find(item.id);
        if (noted == classes.end()) co_return fail(RPCFault::from(EngineError::planInvalidated()));
        auto shown = encodeJSON(item);
        if (!shown) co_return fail(RPCFault::internalError());
        shown->set("spotClass", JSON(enumText(noted->second)));
        items.push_back(std::move(*shown));
    }
    Plan shell = *plan;
    shell.items.clear();
    auto reply = encodeJSON(shell);
    if (!reply) co_return fail(RPCFault::internalError());
    reply->set("items", JSON(std::move(items)));
    reply->set("itemCount", JSON(static_cast<std::int64_t>(plan->items.size())));
    co_return std::move(*reply);
}

} // namespace bw
