#pragma once
// The engine state: the actor in front of the cleanup engine's cores (the
// stored scans, the plans with the journal, disk and fleet status, the
// installed applications). It owns the strand, the services, the worker
// pool, the shared-scan machinery and the asynchronous operations, and is
// the only way to the cores: every operation first hops onto the strand,
// where the cores are touched, one step at a time in order, re-entrant only
// at its co_await points (applying a plan yields between items). Blocking
// work (walks, open-file probes, system tools, the running check of an
// application) runs on the worker pool and resumes on the strand, never on
// it.

#include "engine/AppRemoval.hpp"
#include "engine/DiskFleetStatus.hpp"
#include "engine/EngineServices.hpp"
#include "engine/PlanBook.hpp"
#include "engine/ScanStore.hpp"
#include "model/Engine.hpp"
#include "model/EngineError.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "model/StatusSnapshot.hpp"
#include "system/UpdateReport.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace bw {

template <class T>
class SharedRead;

class EngineState {
public:
    // What construction gives the actor: the services its cores share, and
    // the worker pool blocking work runs on (walks, open-file probes, system
    // tools, inventories; empty: a small pool of the engine state's own).
    struct Services : EngineServices {
        asio::any_io_executor workers;
    };
    using SettingsProvider = EngineServices::SettingsProvider;
    using Clock = EngineServices::Clock;
    using UptimeReader = EngineServices::UptimeReader;
    using VolumeReader = EngineServices::VolumeReader;
    using AppURLProbe = EngineServices::AppURLProbe;
    using SnapshotReader = EngineServices::SnapshotReader;
    using ScanWork = EngineServices::ScanWork;
    using PutBack = PlanBook::PutBack;
    using SignReader = AppRemoval::SignReader;
    using RunningCheck = AppRemoval::RunningCheck;

    static constexpr double planLifetime = PlanBook::planLifetime;
    static constexpr std::size_t maxStoredPlans = PlanBook::maxStoredPlans;
    static constexpr double statusCacheSeconds = DiskFleetStatus::statusCacheSeconds;
    static constexpr double trashRescanSeconds = DiskFleetStatus::trashRescanSeconds;
    static constexpr std::size_t maxLargestSpots = DiskFleetStatus::maxLargestSpots;
    static constexpr double fleetCacheSeconds = DiskFleetStatus::fleetCacheSeconds;
    static constexpr double appReviewLifetime = AppRemoval::appReviewLifetime;

    // `journalIndex` and `journalReadable` as opening the journal left them:
    // with an unreadable journal every append fails and plans are looked up
    // in memory only.
    EngineState(asio::any_io_executor executor, Services services, JournalIndex journalIndex = {},
                bool journalReadable = false);
    // Requests stop on a running scan and, with a pool of its own, waits
    // for its worker threads. Operations still queued must not run after it.
    ~EngineState();
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    using Strand = asio::strand<asio::any_io_executor>;
    const Strand& strand() const { return strand_; }
    const EngineServices& services() const { return *services_; }
    // Where blocking work goes; its results come back to the strand.
    asio::any_io_executor workers() const { return workers_; }
    // Set at construction, never changed.
    bool journalReadable() const { return plans_.journalReadable(); }

    // --- plans (PlanBook) ---

    // Removes the plan id from the review pins; nothing else.
    asio::awaitable<void> releaseReviewPlan(std::string planID);
    // The id of the plan being applied, if any.
    asio::awaitable<std::optional<std::string>> currentActivePlan();

    // A new plan from the current scans of the named spots, limited to the
    // listed items when given; held in memory as a draft (pinned for review
    // when asked). Every refusal comes before anything is stored. With
    // `settings` every rule is decided under that copy (an agent's request
    // read once), else under a fresh one.
    asio::awaitable<EngineResult<Plan>> makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                 std::optional<std::vector<std::string>> itemIDs, CleanAction action,
                                                 std::optional<std::string> requestedBy, bool pinForReview,
                                                 std::optional<BWSettings> settings = std::nullopt);
    // An agent's plan waits for the user; a repeated request is answered
    // with the state reached.
    asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string planID);
    // The user refuses an agent's plan that waits for approval; idempotent.
    asio::awaitable<EngineResult<PlanStatus>> deny(std::string planID);
    // The agents' plans that wait for the user, oldest first.
    asio::awaitable<std::vector<Plan>> pendingApprovals();
    // A plan's status for the interface (agent false) or an agent (agent
    // true: plans of kind icloudShared are never shown); absent when unknown.
    asio::awaitable<std::optional<PlanStatus>> planStatus(std::string planID, bool agent);
    // Newest first; empty when the journal cannot be read.
    asio::awaitable<std::vector<JournalEntry>> history(std::int64_t limit, std::int64_t offset = 0);

    // Carries out a plan: the only way plan items reach the Trash. With
    // `approval` the user approves an agent's plan; without, the interface
    // applies its own. Every check comes before anything is written; then
    // the plan and its running status are journaled, the engine is claimed
    // (another apply or a put back is refused as busy), and each item gets
    // an intent and a result line (or one outcome line when it fails its
    // verification) with a yield to other operations in between; each item's
    // checker and mover are made on the worker pool. Returns the final
    // status; journalUnavailable when a journal line failed meanwhile.
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID, bool approval);

    // Moves a history entry's item back from the Trash, to its scan-time
    // place or to `destination` (a full path). Refused as busy while a plan
    // is applied.
    asio::awaitable<EngineResult<PutBack>> putBack(std::string entryID, std::optional<std::string> destination);

    // A maintenance event written to the journal; journalUnavailable when it
    // cannot be.
    asio::awaitable<Result<void, EngineError>> recordMaintenance(MaintenanceEvent event);
    // Newest first, at most 100; empty when the journal is unreadable.
    asio::awaitable<std::vector<MaintenanceEvent>> maintenanceHistory();
    // The last recorded event of each fix; nothing when the journal is
    // unreadable.
    asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes();

    // --- shared scans (ScanStore) ---

    // Fresh scans of the named spots (absent: every spot and the home folder
    // map), in request order. The request joins the scan that is running, or
    // launches one for the spots it still lacks, and waits for at least one
    // scan that ends after it arrived; a cleanup meanwhile starts its
    // collection over. A spot that a scan launched for it did not return is
    // left out of the answer. unknownSpot before anything starts; a
    // cancelled request fails as Asio reports cancellation (asio::system_error
    // with operation_aborted), and the last request to leave a scan stops it.
    asio::awaitable<EngineResult<std::vector<SpotScan>>> scan(std::optional<std::vector<std::string>> spotIDs);
    // The stored view of a spot, whatever its age or dirty mark.
    asio::awaitable<std::optional<SpotScan>> lastScan(std::string spotID);
    // The spots, their last scans, the history and the plan statuses that
    // explain it, read in one step on the strand.
    asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest request);
    // The catalog's spots, with the roots of the settings-dependent spots as
    // they are now (under fresh settings, or `settings`).
    asio::awaitable<std::vector<SpotInfo>> spotInfo();
    asio::awaitable<std::vector<SpotInfo>> spotInfo(BWSettings settings);
    // ScanStore::selectionSizes.
    asio::awaitable<std::optional<std::map<std::string, std::int64_t>>>
    selectionSizes(std::set<std::string> itemIDs, std::vector<std::string> spotIDs);

    // --- disk status and the fleet summary (DiskFleetStatus) ---
    // The snapshot listing and the backup state each run on the worker pool
    // at most once at a time (a caller arriving meanwhile joins the read) and
    // serve for 30 s from the start of their read; an entry dated after now
    // is never used. None of these fails.

    // The volume of "/" now: the newest good reading, or a "Disk"
    // placeholder marked measurementUnavailable before any.
    asio::awaitable<VolumeStatus> volumeStatus();
    // The local snapshots; nothing when they cannot be listed.
    asio::awaitable<std::optional<std::vector<SnapshotInfo>>> snapshots();
    // All fields absent, at once and uncached, while system tools are off.
    asio::awaitable<BackupStatus> backupStatus();
    // After a backup start: the next backup state and fleet summary are read
    // afresh (a backup read under way still stores its result).
    asio::awaitable<void> invalidateBackup();
    // The volume, the Trash (rescanned first when its scan is dirty, missing,
    // dated after now or 600 s old), the snapshots, the class totals and the
    // interface's overview.
    asio::awaitable<DiskStatus> diskStatus();
    // This machine's summary for paired machines under `label`; served from
    // the last one for 30 s after its sampling.
    asio::awaitable<FleetSummary> fleetSummary(std::string label);

    // --- installed applications and their removal (AppRemoval) ---
    // The review rechecks a listed application against the disk, its
    // signature and the running processes and measures the bundle; the move
    // rechecks the review and moves the bundle to the Trash with an intent
    // and a result in the journal. Their blocking parts (the running check
    // takes up to 2 s) run on the worker pool; the engine's own checks are
    // taken on the strand before and after them.

    // A scanner with fresh settings and no running applications.
    asio::awaitable<Scanner> appScanner();
    // AppRemoval::appInventoryContext.
    asio::awaitable<std::pair<Scanner, std::uint64_t>> appInventoryContext(bool refreshing);
    // The key's generation is the current one and its bundle still the one listed.
    asio::awaitable<bool> appIsCurrent(AppInventoryKey key);
    asio::awaitable<Result<AppTrashReview, AppRemovalError>> reviewApp(InstalledApp app, SignReader sign = {},
                                                                       RunningCheck running = {});
    asio::awaitable<Result<AppTrashOutcome, AppRemovalError>> trashApp(AppTrashReview review, SignReader sign = {},
                                                                       RunningCheck running = {});

    // --- the last update results, in memory only ---
    asio::awaitable<std::optional<UpdateReport>> updates();
    asio::awaitable<void> storeUpdates(UpdateReport report);

private:
    // The engine's tests reach the cores through this (tests/engine).
    friend struct EngineCoresForTests;

    // --- shared scans ---
    // What a finished scan hands every request waiting on it: the batch when
    // it may be used (nothing when a cleanup or the last leaver voided it),
    // and the spots and home map it was launched for but did not return.
    struct ScanOutcome {
        std::shared_ptr<const ScanBatch> batch;
        std::set<std::string> lacking;
        bool homeLacking = false;
    };
    // Resumed exactly once: by the scan's end, by its request leaving, or at
    // registration when the request was already cancelled.
    using ScanWaiter = std::function<void(std::error_code, ScanOutcome)>;
    struct ActiveScan {
        std::string id;
        std::stop_source stop; // requested by the last leaver
        std::map<std::string, ScanWaiter> waiters;
        std::set<std::string> spots; // what it was launched for
        bool includeHome = false;
    };
    struct ScanRequest;
    struct WaitTicket;
    void launchScan(const std::vector<SpotDefinition>& spots, bool includeHome);
    asio::awaitable<ScanOutcome> joinScan(ScanRequest& request);
    void registerWaiter(ScanRequest& request, const std::shared_ptr<WaitTicket>& ticket, ScanWaiter waiter);
    void leaveScan(const std::optional<std::string>& scanID, const std::string& waiter);
    void finishScan(const std::string& scanID, std::shared_ptr<const ScanBatch> batch, const std::string& policy);
    bool takeOutcome(ScanRequest& request, const ScanOutcome& outcome);
    std::vector<SpotScan> answer(const ScanRequest& request) const;

    // A mutator made on the worker pool, resuming the caller on its executor.
    asio::awaitable<Mutator> mutatorOffStrand(BWSettings settings, ScanRecord record);

    Strand strand_;
    // Shared with work on the worker pool that needs the services after the
    // state is gone (an open-files probe outliving a released engine).
    std::shared_ptr<const EngineServices> services_;
    std::unique_ptr<asio::thread_pool> ownWorkers_; // when no pool was given
    asio::any_io_executor workers_;

    // The cores, touched on the strand only.
    ScanStore scans_;
    PlanBook plans_;
    DiskFleetStatus status_;
    AppRemoval apps_;

    std::optional<ActiveScan> activeScan_; // at most one scan runs
    // The status reads under way (snapshot listing, backup state).
    struct PendingReads;
    std::shared_ptr<PendingReads> statusReads_;
    template <class T, class MakeWork>
    asio::awaitable<T> readThroughCache(std::shared_ptr<SharedRead<T>> PendingReads::*slot,
                                        std::optional<T> (DiskFleetStatus::*cached)(Date) const,
                                        void (DiskFleetStatus::*store)(Date, T), MakeWork makeWork);
    std::optional<UpdateReport> updates_;

    // What work finishing on the worker pool holds instead of the state: it
    // reaches the state under the mutex, and only while the state exists.
    struct Lifeline {
        explicit Lifeline(EngineState* s) : state(s) {}
        std::mutex mutex;
        EngineState* state;
    };
    std::shared_ptr<Lifeline> lifeline_;
};

} // namespace bw
