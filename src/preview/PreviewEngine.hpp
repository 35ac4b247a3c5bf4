#pragma once
// The preview engine: both engine protocols answered from a fixed sample
// machine built into the program (its constants are defined in
// PreviewSample.cpp). Preview mode, the render fixtures and the application
// self-tests run on it. It never reads or writes a file and never starts a
// process, a thread or a network connection: scans, plans, moves to the
// Trash, the journal and put backs are simulated on its own state and lost
// when it goes away.
//
// The state is one actor guarded by a mutex that is never held across a
// wait: every operation runs to completion under the lock, except scan,
// which checks its spots, pauses 0.55 s without the lock and then refreshes
// what the spots hold at that moment. An operation may be awaited from any
// executor and any thread.

#include "model/Engine.hpp"
#include "platform/Date.hpp"
#include "system/UpdateReport.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class PreviewEngine final : public Engine {
public:
    // The pause of a scan. It ends early, throwing as Asio reports
    // cancellation, when the awaiting coroutine is cancelled.
    using Pause = std::function<asio::awaitable<void>(std::chrono::steady_clock::duration)>;

    struct Parts {
        WallClock clock; // empty: the system clock
        Pause pause;     // empty: a steady timer on the caller's executor
        // The scans the engine starts from, keyed by their spot ids; absent:
        // the sample scans.
        std::optional<std::vector<SpotScan>> scans;
    };

    static constexpr std::chrono::milliseconds scanPause{550};

    // --- the sample machine: built once, at first use, by whichever thread
    // comes first (the others wait); read-only afterwards ---
    static constexpr std::int64_t GB = 1'000'000'000;
    static constexpr std::int64_t MB = 1'000'000;
    // The sample clock: the current time when the sample was built.
    static Date now();
    static const VolumeStatus& volume();
    static const BackupStatus& backup();
    static const std::vector<SpotInfo>& catalog();
    // One scan per catalog row, in catalog order.
    static const std::vector<SpotScan>& scans();
    static const std::vector<SnapshotInfo>& snapshots();
    static const std::vector<ProcessSample>& samples();
    static const std::vector<HomeFootprint>& home();
    // Newest first.
    static const std::vector<JournalEntry>& journal();
    // An agent's plan waiting for approval.
    static const Plan& approval();
    // An update check that found nothing to update, made at `checkedAt`:
    // the system and one application, both up to date.
    static UpdateReport upToDateReport(Date checkedAt);

    // --- pure derivations over sample-shaped data, callable from any thread ---
    // The sample volume sampled at `sampledAt`, the Trash scan's tally, the
    // sample snapshots, the newest scan time, the class totals and the
    // overview (the sample home folders when there are scans).
    static DiskStatus diskStatus(const std::vector<SpotScan>& scans, Date sampledAt);
    // One total per class in class order, all four always; a scan counts in
    // the class of its sample catalog row and in none without one.
    static std::vector<ClassTotal> totals(const std::vector<SpotScan>& scans);
    // Allocated bytes and item counts summed; may-share bytes always 0.
    static SizeTally tally(const std::vector<ScanItem>& items);

    PreviewEngine();
    explicit PreviewEngine(Parts parts);
    PreviewEngine(const PreviewEngine&) = delete;
    PreviewEngine& operator=(const PreviewEngine&) = delete;

    // --- status, scans, plans and approvals ---
    asio::awaitable<DiskStatus> diskStatus() override;
    asio::awaitable<std::vector<SpotInfo>> spots() override;
    asio::awaitable<EngineResult<std::vector<SpotScan>>> scan(std::optional<std::vector<std::string>> spotIDs) override;
    asio::awaitable<std::optional<SpotScan>> lastScan(std::string spotID) override;
    asio::awaitable<EngineResult<Plan>> makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                 std::optional<std::vector<std::string>> itemIDs, CleanAction action,
                                                 std::optional<std::string> requestedBy) override;
    asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string planID) override;
    asio::awaitable<std::vector<Plan>> pendingApprovals() override;
    asio::awaitable<std::optional<PlanStatus>> planStatus(std::string planID) override;
    asio::awaitable<std::vector<ProcessSample>> processes() override;
    asio::awaitable<std::vector<JournalEntry>> history(int limit) override;
    asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest request) override;
    asio::awaitable<FleetSummary> fleetSummary(std::string label) override;
    asio::awaitable<BackupStatus> backupStatus() override;

    // --- Engine (makeReviewPlan, releaseReviewPlan and the put back to a
    // chosen destination keep the protocol's defaults) ---
    asio::awaitable<EngineResult<PlanStatus>> approve(std::string planID) override;
    asio::awaitable<EngineResult<PlanStatus>> deny(std::string planID) override;
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID) override;
    using Engine::putBack;
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID) override;

    // Stands in for quitting an application: removes the current user's
    // sample with this instance id (ProcessSample::id) when it names an
    // application; actionNotAllowed with the id otherwise.
    asio::awaitable<EngineResult<void>> quitApplication(std::string instanceID);

private:
    // Everything below is guarded by mutex_.
    struct State {
        std::map<std::string, SpotScan> currentScans;
        std::vector<ProcessSample> currentProcesses;
        std::vector<JournalEntry> entries; // newest first
        std::map<std::string, Plan> plans;
        std::map<std::string, PlanStatus> results;
        std::map<std::string, ScanItem> originalItems; // by journal entry id
    };

    Date clockNow() const { return clock_ ? clock_() : Date::now(); }

    // (under the lock)
    DiskStatus diskStatusNow(Date now) const;
    std::optional<SpotScan> lastScanNow(const std::string& spotID) const;
    std::vector<JournalEntry> historyNow(int limit) const;
    Result<Plan, EngineError> makePlanNow(Principal principal, const std::vector<std::string>& spotIDs,
                                          const std::optional<std::vector<std::string>>& itemIDs, CleanAction action,
                                          const std::optional<std::string>& requestedBy);
    Result<PlanStatus, EngineError> requestApprovalNow(const std::string& planID);
    std::vector<Plan> pendingApprovalsNow() const;
    Result<PlanStatus, EngineError> approveNow(const std::string& planID);
    Result<PlanStatus, EngineError> denyNow(const std::string& planID);
    Result<PlanStatus, EngineError> applyNow(const std::string& planID);
    std::optional<PlanStatus> planStatusNow(const std::string& planID) const;
    Result<JournalEntry, EngineError> putBackNow(const std::string& entryID);
    // Changes a spot's item list in place, then re-sorts it by allocated
    // bytes (largest first, stable), renews the scan id and recomputes the
    // tally. Nothing when the spot has no current scan.
    void updateItems(const std::string& spotID, const std::function<void(std::vector<ScanItem>&)>& change);

    WallClock clock_;
    Pause pause_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace bw
