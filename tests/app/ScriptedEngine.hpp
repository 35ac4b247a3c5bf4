/*
 * Scripts an engine whose calls mostly pass through gate(), which logs the name and may suspend
 * the call, and only then read their answer field. A held call therefore answers with what the
 * fields contain when it resumes, not when it was made. Operations whose answer is a function call
 * it at that same point, and refuse with actionNotAllowed while none is set. A few operations skip
 * the gate: releaseReviewPlan logs but cannot be held, while facilities, fleetSummary and the two
 * process sampling calls are neither logged nor held.
 */
#pragma once
// An engine for model tests: both engine protocols and the live operations,
// answering from fields the test sets, logging every call by name, and, while
// `holding` is set, keeping each answer back until release(). It runs on the
// single-threaded event world of ModelWorld, so tests read and change it
// between steps without locks.

#include "engine/LiveOperations.hpp"
#include "model/Engine.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw::test {

class ScriptedEngine : public Engine, public LiveOperations {
public:
    // --- answers ---
    DiskStatus disk{};
    BackupStatus backup{};
    Facilities present = Facilities::all();
    std::vector<SpotInfo> spotList{};
    std::map<std::string, SpotScan> lastScans{};
    std::vector<JournalEntry> journal{};
    std::map<std::string, PlanStatus> statuses{};
    VolumeStatus volume{};
    std::vector<ProcessSample> processList{};
    bool backupStarts = false;
    // Set after startBackup answers, as the tool would see it.
    std::optional<BackupStatus> backupAfterStart{};
    // Unset, the default, makes selectionSizes answer nullopt, which differs from an empty map of
    // sizes.
    std::optional<std::map<std::string, std::int64_t>> sizes{};
    EngineResult<std::vector<SpotScan>> scanAnswer = std::vector<SpotScan>{};
    std::function<EngineResult<Plan>(const std::vector<std::string>&, const std::optional<std::vector<std::string>>&)>
        reviewPlan;
    std::function<EngineResult<PlanStatus>(const std::string&)> applyAnswer;
    std::function<EngineResult<PlanStatus>(const std::string&)> approveAnswer;
    std::function<EngineResult<PlanStatus>(const std::string&)> denyAnswer;
    std::function<EngineResult<JournalEntry>(const std::string&)> putBackAnswer;

    // --- the log and the hold ---
    std::vector<std::string> calls{};
    // Looked at only when a call enters gate(): clearing it lets later calls straight through but
    // leaves those already waiting until release().
    bool holding = false;

    // Calls waiting now. A cancelled call still counts until its coroutine resumes and takes
    // itself off the list.
    std::size_t held() const { return held_.size(); }
    // Lets every held call answer (on the next turn of the event world).
    void release() {
        for (auto& timer : held_) {
            // Must be set before the wait resumes: cancel() ends it with the same error as a
            // cancelled caller, and this flag alone tells gate() to answer instead of throwing.
            // Since cancel() only queues the resumption, no gate() changes the list during this
            // loop.
            timer->released = true;
            timer->timer.cancel();
        }
        // Drops only the list's share; each suspended gate() keeps its own pointer, so the timer
        // outlives this. `holding` is left as it was, so a call made after release() is held again
        // if it is still set.
        held_.clear();
    }
    // Matches the whole logged name, argument included: after history(5), count("history:5") is 1
    // and count("history") is 0.
    std::size_t count(const std::string& call) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    // --- status, scans, plans and approvals ---
    asio::awaitable<DiskStatus> diskStatus() override {
        co_await gate("diskStatus");
        co_return disk;
    }
    asio::awaitable<std::vector<SpotInfo>> spots() override {
        co_await gate("spots");
        co_return spotList;
    }
    asio::awaitable<EngineResult<std::vector<SpotScan>>> scan(std::optional<std::vector<std::string>>) override {
        co_await gate("scan");
        co_return scanAnswer;
    }
    asio::awaitable<std::optional<SpotScan>> lastScan(std::string spotID) override {
        co_await gate("lastScan:" + spotID);
        co_return find(lastScans, spotID);
    }
    asio::awaitable<EngineResult<Plan>> makePlan(Principal, std::vector<std::string>,
                                                 std::optional<std::vector<std::string>>, CleanAction,
                                                 std::optional<std::string>) override {
        // Always refused once past the gate, since no field scripts this answer; plans for tests
        // come from makeReviewPlan through `reviewPlan`.
        co_await gate("makePlan");
        co_return fail(EngineError::actionNotAllowed("scripted"));
    }
    asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string) override {
        co_await gate("requestApproval");
        co_return fail(EngineError::actionNotAllowed("scripted"));
    }
    asio::awaitable<std::vector<Plan>> pendingApprovals() override {
        co_await gate("pendingApprovals");
        co_return std::vector<Plan>{};
    }
    asio::awaitable<std::optional<PlanStatus>> planStatus(std::string planID) override {
        co_await gate("planStatus:" + planID);
        co_return find(statuses, planID);
    }
    asio::awaitable<std::vector<ProcessSample>> processes() override {
        co_await gate("processes");
        co_return processList;
    }
    asio::awaitable<std::vector<JournalEntry>> history(int limit) override {
        co_await gate("history:" + std::to_string(limit));
        co_return journal;
    }
    // Logs itself, then each read it is made of under that read's own name.
    asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest request) override {
        // The only point where a snapshot can be held. The reads below are plain functions that
        // cannot suspend, so they write to the log directly, and their entries appear only after
        // the hold ends, in the order readStatusSnapshot makes them.
        co_await gate("statusSnapshot");
        StatusReads reads;
        reads.spots = [this] {
            calls.push_back("spots");
            return spotList;
        };
        reads.lastScan = [this](const std::string& spotID) -> std::optional<SpotScan> {
            calls.push_back("lastScan:" + spotID);
            return find(lastScans, spotID);
        };
        reads.history = [this](int limit) {
            calls.push_back("history:" + std::to_string(limit));
            return journal;
        };
        reads.planStatus = [this](const std::string& planID) -> std::optional<PlanStatus> {
            calls.push_back("planStatus:" + planID);
            return find(statuses, planID);
        };
        co_return readStatusSnapshot(request, reads);
    }
    asio::awaitable<FleetSummary> fleetSummary(std::string) override { co_return FleetSummary{}; }
    asio::awaitable<Facilities> facilities() override { co_return present; }
    asio::awaitable<BackupStatus> backupStatus() override {
        co_await gate("backupStatus");
        co_return backup;
    }

    // --- Engine ---
    asio::awaitable<EngineResult<Plan>> makeReviewPlan(std::vector<std::string> spotIDs,
                                                       std::optional<std::vector<std::string>> itemIDs,
                                                       CleanAction) override {
        co_await gate("makeReviewPlan");
        if (!reviewPlan) co_return fail(EngineError::actionNotAllowed("scripted"));
        co_return reviewPlan(spotIDs, itemIDs);
    }
    asio::awaitable<void> releaseReviewPlan(std::string planID) override {
        // Logged without the gate, so it completes even while `holding` is set and never adds to
        // held().
        calls.push_back("releaseReviewPlan:" + planID);
        co_return;
    }
    asio::awaitable<EngineResult<PlanStatus>> approve(std::string planID) override {
        co_await gate("approve:" + planID);
        co_return answer(approveAnswer, planID);
    }
    asio::awaitable<EngineResult<PlanStatus>> deny(std::string planID) override {
        co_await gate("deny:" + planID);
        co_return answer(denyAnswer, planID);
    }
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID) override {
        co_await gate("apply:" + planID);
        co_return answer(applyAnswer, planID);
    }
    using Engine::putBack;
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID) override {
        co_await gate("putBack:" + entryID);
        if (!putBackAnswer) co_return fail(EngineError::actionNotAllowed("scripted"));
        co_return putBackAnswer(entryID);
    }

    // --- LiveOperations ---
    asio::awaitable<VolumeStatus> volumeStatus() override {
        co_await gate("volumeStatus");
        co_return volume;
    }
    asio::awaitable<bool> startBackup() override {
        co_await gate("startBackup");
        // Changed after the gate and before the answer, so a held start leaves the old status
        // visible and a caller that asks again after the answer sees the new one. It applies even
        // when `backupStarts` is false.
        if (backupAfterStart) backup = *backupAfterStart;
        co_return backupStarts;
    }
    asio::awaitable<std::optional<std::map<std::string, std::int64_t>>>
    selectionSizes(std::set<std::string> itemIDs, std::vector<std::string>) override {
        std::string joined;
        // The set iterates in sorted order, so the logged name does not depend on how the
        // selection was built: b and a give "selectionSizes:a,b", and an empty selection gives
        // "selectionSizes:" with nothing after the colon.
        for (const auto& id : itemIDs) joined += (joined.empty() ? "" : ",") + id;
        co_await gate("selectionSizes:" + joined);
        co_return sizes;
    }
    asio::awaitable<void> setProcessSamplingObserved(bool) override { co_return; }
    asio::awaitable<void> resetProcessSampling() override { co_return; }

protected:
    // One waiting call, shared by held_ and the suspended gate() so that either may let go first.
    struct Held {
        explicit Held(const asio::any_io_executor& ex) : timer(ex) {}
        asio::steady_timer timer;
        bool released = false;
    };

    // Returns a copy, or nullopt for an id the test has not scripted, so an unknown id is an
    // ordinary answer and not a failure.
    template <class T>
    static std::optional<T> find(const std::map<std::string, T>& answers, const std::string& id) {
        auto found = answers.find(id);
        if (found == answers.end()) return std::nullopt;
        return found->second;
    }

    static EngineResult<PlanStatus> answer(const std::function<EngineResult<PlanStatus>(const std::string&)>& f,
                                           const std::string& planID) {
        if (!f) return fail(EngineError::actionNotAllowed("scripted"));
        return f(planID);
    }

    // Logs the call; while holding, waits until release() (a cancellation
    // of the caller ends the wait the way Asio reports it).
    asio::awaitable<void> gate(std::string name) {
        // Logged before any wait, so a test can see that a call has arrived while its answer is
        // still held back. An Asio awaitable starts only when awaited or spawned, so creating one
        // without running it logs nothing.
        calls.push_back(std::move(name));
        if (!holding) co_return;
        auto held = std::make_shared<Held>(co_await asio::this_coro::executor);
        // The latest possible time, so the timer does not expire by itself and the wait ends
        // through a cancel.
        held->timer.expires_at(asio::steady_timer::time_point::max());
        held_.push_back(held);
        try {
            co_await held->timer.async_wait(asio::use_awaitable);
        } catch (const asio::system_error&) {
            // released or cancelled: told apart below
        }
        // Does nothing after release(), which has already emptied the list. A cancelled call is
        // still in it and must leave here, or held() would go on counting it.
        held_.remove(held);
        // Reached without a release only when the wait was ended from elsewhere; the throw leaves
        // the calling operation before it reads its answer or changes a field. If release() came
        // first, the call answers normally.
        if (!held->released) throw asio::system_error(asio::error::operation_aborted);
    }

    std::list<std::shared_ptr<Held>> held_;
};

} // namespace bw::test
