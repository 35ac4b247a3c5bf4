#pragma once
// The engine state: the actor that holds the cleanup engine's mutable state
// (stored scans and their marks, the journal index, the plan being applied,
// the review pins) and runs the plan operations. Its state is touched only on
// its strand; the asynchronous operations first hop onto the strand, run
// there one at a time in order, and are re-entrant only at their co_await
// points (applying a plan yields between items). Blocking work (walks,
// system tools) belongs on a separate worker pool, never on the strand.
//
// The functions marked "on the strand" are the actor's own steps: other
// operations of the actor call them while already on the strand; nothing
// else may.

#include "cleanup/JournalIndex.hpp"
#include "cleanup/Mutator.hpp"
#include "cleanup/StoredPlan.hpp"
#include "engine/AppTrash.hpp"
#include "engine/InstalledApps.hpp"
#include "model/BWSettings.hpp"
#include "model/Engine.hpp"
#include "model/DiskStatus.hpp"
#include "model/EngineError.hpp"
#include "model/EnginePaths.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"
#include "scan/MeasuredSpot.hpp"
#include "scan/ScanBatch.hpp"
#include "scan/WalkLimits.hpp"
#include "spots/SpotDefinition.hpp"

#include "system/ProcessReader.hpp"
#include "system/UpdateReport.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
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

class ProcessMonitor;
class RunningAppsProvider;

class EngineState {
public:
    using SettingsProvider = std::function<BWSettings()>;
    using Clock = std::function<Date()>;
    using UptimeReader = std::function<double()>;
    using VolumeReader = std::function<std::optional<VolumeStatus>(Date)>;
    using AppURLProbe = std::function<std::optional<std::string>(const std::string& bundleID)>;
    using SnapshotReader = std::function<std::optional<std::vector<SnapshotInfo>>(double timeout)>;
    // The work of one scan: the spots measured in the given order and the
    // home folder map when asked. Runs on the worker pool, never on the
    // strand, and returns soon after `stop` is requested.
    using ScanWork = std::function<ScanBatch(const Scanner& scanner, const std::vector<SpotDefinition>& spots,
                                             bool includeHome, std::stop_token stop)>;

    // What construction gives the actor; none of it changes afterwards.
    struct Services {
        SettingsProvider settings;                  // a fresh settings copy at every call
        std::shared_ptr<const RunningAppsProvider> apps;
        Clock clock;                                // the engine's current time
        EnginePaths paths;
        WalkLimits limits = WalkLimits::measure();  // walk budgets of every scanner
        bool readAppleTools = true;                 // scanners may run system tools
        bool materializationDisabled = true;        // passed to every scanner
        AppURLProbe appURL;                         // application lookup for scanners
        SnapshotReader snapshotReader;              // local snapshot list for scanners; may be empty
        VolumeReader volumeReader;                  // the volume of "/" at a date; nothing when unreadable
        UptimeReader uptime;                        // empty: the system uptime
        std::shared_ptr<const EventJournal> journal;  // the journal file
        // Whether a record's cache class still holds under these settings.
        // Empty: the cacheClassIsCurrent of a scanner made from them with no
        // running applications.
        std::function<bool(const BWSettings&, const ScanRecord&)> classIsCurrent;
        // The Trash function every mutator gets. Empty: the desktop's Trash
        // (Mutator::moveToSystemTrash).
        TrashFunction moveToTrash;
        // The paths processes hold open under `roots`, looked for at most
        // `seconds`: the current user's processes, or everyone's with
        // `allUsers`. Runs on the worker pool. Empty: the process table
        // (the scanner's sweep for the current user, ProcessReader::openPaths
        // for everyone).
        std::function<OpenPaths(const std::vector<std::string>& roots, double seconds, bool allUsers)> openPaths;

        // --- shared scans ---
        // The worker pool blocking work runs on (walks, system tools,
        // inventories). Empty: a small pool of the engine state's own.
        asio::any_io_executor workers;
        // Empty: the scanner's own scan with the scan's stop token.
        ScanWork scanWork;

        // --- disk status and fleet summary ---
        // The backup state at a date; runs on the worker pool. Empty:
        // DejaDupReader::read, the backup tool's settings.
        std::function<BackupStatus(Date)> backupReader;
        // The process samples of the fleet summary; none without a monitor.
        std::shared_ptr<ProcessMonitor> monitor;
    };

    // A finished put back. The item is back in place; when the line that
    // records it could not be written, `historyGap` says so (the journal's
    // recovery settles it at the next opening) and the entry shows it from
    // memory.
    struct PutBack {
        JournalEntry entry;
        std::optional<std::string> historyGap;
    };

    // A stored plan with its current status.
    struct LoadedPlan {
        StoredPlan stored;
        PlanStatus status;
    };

    // A plan may be applied for this many seconds after it was made.
    static constexpr double planLifetime = 600;
    // The preview store holds at most this many plans.
    static constexpr std::size_t maxStoredPlans = 64;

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
    const Services& services() const { return *services_; }
    // Where blocking work goes; its results come back to the strand.
    asio::any_io_executor workers() const { return workers_; }

    // --- asynchronous operations (hop onto the strand) ---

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
    // verification) with a yield to other operations in between. Returns the
    // final status; journalUnavailable when a journal line failed meanwhile.
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID, bool approval);

    // Moves a history entry's item back from the Trash, to its scan-time
    // place or to `destination` (a full path). Refused as busy while a plan
    // is applied.
    asio::awaitable<EngineResult<PutBack>> putBack(std::string entryID, std::optional<std::string> destination);

    // --- shared scans (asynchronous) ---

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

    // --- disk status and the fleet summary (asynchronous; EngineStateDisk.cpp, EngineStateFleet.cpp) ---
    // The snapshot listing and the backup state each run on the worker pool
    // at most once at a time (a caller arriving meanwhile joins the read) and
    // serve for 30 s from the start of their read; an entry dated after now
    // is never used. None of these fails.

    static constexpr double statusCacheSeconds = 30;
    static constexpr double trashRescanSeconds = 600;
    static constexpr std::size_t maxLargestSpots = DiskOverview::maxLargestSpots;
    static constexpr double fleetCacheSeconds = 30;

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

    // --- steps of the actor (on the strand) ---

    // Who may make plans under the settings' agent access level: the
    // interface always, a local agent only with plans allowed (agentsDisabled
    // when access is off, permissionLevel for status only), a peer never.
    static Result<void, EngineError> checkPlanning(Principal principal, const BWSettings& settings);

    // The spots a request names: the whole catalog in catalog order when
    // absent; else the named spots in request order, each once. The first id
    // that names no spot fails with unknownSpot.
    static Result<std::vector<SpotDefinition>, EngineError> definitions(
        const std::optional<std::vector<std::string>>& spotIDs);

    // After a move to or from the Trash: the cleanup generation goes up (the
    // batch of the scan running now will not be stored), every spot with a
    // stored scan, the given spot and "trash" are marked dirty, and the next
    // fleet summary is built afresh.
    void cleanupChanged(const std::string& spotID);
    // Stores the measured spots of a finished scan under the settings
    // fingerprint it was launched with, clears their dirty marks and rebuilds
    // the views; spots the batch lacks keep their earlier measurement. The
    // scan's finishing step calls it.
    void storeScans(const ScanBatch& batch, const std::string& policy);
    const std::map<std::string, MeasuredSpot>& scans() const { return scans_; }
    const std::map<std::string, std::string>& scanVersions() const { return scanVersions_; }
    bool scanIsDirty(const std::string& spotID) const { return dirtySpots_.contains(spotID); }
    std::int64_t cleanupGeneration() const { return cleanupGeneration_; }

    // The current system uptime, through the injected reader when given.
    double uptime() const;
    Date now() const { return services_->clock ? services_->clock() : Date::now(); }
    BWSettings readSettings() const { return services_->settings ? services_->settings() : BWSettings{}; }

    // Writes the event to the journal and records it in the index; fails as
    // journalUnavailable (recording nothing) when the journal is unreadable
    // or the write fails. The only journal writer after start-up.
    Result<void, EngineError> append(const JournalEvent& event);

    // The plan's recorded status, or expired (its window passed on the wall
    // clock or the uptime), or invalidated (a spot rescanned or unscanned,
    // or the settings changed); the last two are stored in the index. Only
    // live states (draft, awaitingApproval, approved) are tested.
    PlanStatus currentStatus(const StoredPlan& stored);

    // The plan from memory with its current status, else from the journal
    // (when readable) with its last recorded status, a live one read as
    // invalidated. Fails only when the journal cannot be replayed.
    Result<std::optional<LoadedPlan>, EngineError> loadPlan(const std::string& planID);
    Result<Plan, EngineError> makePlanNow(Principal principal, const std::vector<std::string>& spotIDs,
                                          const std::optional<std::vector<std::string>>& itemIDs, CleanAction action,
                                          const std::optional<std::string>& requestedBy, bool pinForReview,
                                          const std::optional<BWSettings>& settings = std::nullopt);
    // The items a plan takes from `candidates`: with `ids`, exactly those
    // (any class; unknown ids, unselectable items and nesting refused);
    // without, the regenerable items, the outermost of nested ones. Ordered
    // by spot priority, then path.
    Result<std::vector<MeasuredItem>, EngineError> selection(const std::vector<MeasuredItem>& candidates,
                                                             const std::optional<std::vector<std::string>>& ids,
                                                             const BWSettings& settings) const;
    Result<LoadedPlan, EngineError> usable(const std::string& planID);
    Result<PlanStatus, EngineError> requestApprovalNow(const std::string& planID);
    Result<PlanStatus, EngineError> denyNow(const std::string& planID);
    std::vector<Plan> pendingApprovalsNow();
    std::optional<PlanStatus> planStatusNow(const std::string& planID, bool agent);
    std::vector<JournalEntry> historyNow(std::int64_t limit, std::int64_t offset) const;

    // The scanner for these settings and running applications: the engine's
    // paths, clock reading, walk limits, tool switch, materialization flag,
    // application lookup and snapshot reader.
    Scanner makeScanner(const BWSettings& settings, std::set<std::string> running) const;
    // The mutator that moves or puts back one record's item: its scanner and
    // a gate that knows the running applications and the paths processes
    // hold open under the item (for agent data and temporary items; the
    // probes take at most 2 s and 1 s). Blocking: made on the worker pool
    // by the apply; the static forms touch nothing of the state.
    Mutator makeMutator(const BWSettings& settings, const ScanRecord& record) const;
    static Scanner makeScanner(const Services& services, Date now, const BWSettings& settings,
                               std::set<std::string> running);
    static Mutator makeMutator(const Services& services, Date now, const BWSettings& settings,
                               const ScanRecord& record);
    // The outcome of an item whose move failed with `error`.
    static ItemOutcome failure(const ScanItem& item, const MutationError& error);

    // A mutator made off the strand for a put back, with the settings
    // fingerprint and the record it was made for.
    struct PreparedMutator {
        std::string policy;
        ScanRecord record;
        Mutator mutator;
    };
    Result<PutBack, EngineError> putBackNow(const std::string& entryID, const std::optional<std::string>& destination,
                                            const std::optional<PreparedMutator>& prepared = std::nullopt);

    // Holds a new plan in memory. With more than maxStoredPlans - 1 held, the
    // oldest plan that is neither pinned for review nor awaiting approval,
    // approved or running is dropped first; none such: busy.
    Result<void, EngineError> storePreview(const StoredPlan& stored);
    void pinForReview(const std::string& planID) { guiReviews_.insert(planID); }

    const JournalIndex& journalIndex() const { return journalIndex_; }
    JournalIndex& journalIndex() { return journalIndex_; }
    bool journalReadable() const { return journalReadable_; }

    // --- shared scans, freshness and totals (on the strand) ---

    // The views of every stored scan, rebuilt whenever a scan is stored.
    const std::map<std::string, SpotScan>& rendered() const { return rendered_; }
    std::optional<SpotScan> lastScanNow(const std::string& spotID) const;
    // The home folder map of the last stored scan that included it.
    const std::vector<HomeFootprint>& home() const { return home_; }
    const std::optional<Coverage>& homeCoverage() const { return homeCoverage_; }
    const std::optional<Date>& homeSampledAt() const { return homeSampledAt_; }
    bool scanRunning() const { return activeScan_.has_value(); }

    // A stored scan counts while no cleanup has marked it, it is dated at or
    // before `now` and less than 600 s before it, and it was made under the
    // settings version `policy`.
    bool isCurrent(const MeasuredSpot& spot, Date now, const std::string& policy) const;
    // Some stored scan other than the Trash's is not current.
    bool stale(Date now) const;
    // The newest date of the stored scans other than the Trash's.
    std::optional<Date> lastMeasuredScan() const;
    // The views of the stored scans with `overriding` in their place: a file
    // in several spots counts in the first of them in priority order; the
    // Trash counts apart. Spots the catalog lacks get no view.
    std::map<std::string, SpotScan> views(const std::map<std::string, MeasuredSpot>& overriding) const;
    // Sizes per class, in class order. Reclaimable: what could move to the
    // Trash now (selectable items of clean spots that are not shared with the
    // cloud; purgeable files left out of regenerable items; `views` unused);
    // else everything in `views`. A class is partial when a spot feeding it
    // lacks a current, complete scan.
    std::vector<ClassTotal> totals(bool reclaimable, const std::map<std::string, SpotScan>& views) const;
    // The allocated bytes per spot that the selected items would free, or
    // nothing when a listed spot is dirty or was scanned under other
    // settings, or the ids are not all found once among the listed spots.
    std::optional<std::map<std::string, std::int64_t>> selectionSizes(const std::set<std::string>& ids,
                                                                      const std::vector<std::string>& spotIDs) const;

    // --- disk status and the fleet summary (on the strand) ---

    // Reads the volume at `now`; the newest good reading, else the placeholder.
    VolumeStatus currentVolume(Date now);
    void invalidateBackupNow();
    // The status from the stored scans, the Trash's measurement and `listing`.
    DiskStatus composeDiskStatus(Date now, const std::optional<std::vector<SnapshotInfo>>& listing);
    // The cached summary under `label` while `now` lies within 30 s after its
    // sampling; nothing otherwise.
    std::optional<FleetSummary> cachedFleet(Date now, const std::string& label) const;
    // A new summary from these samples and backup state, kept as the cache.
    FleetSummary buildFleet(Date now, const std::string& label, const std::vector<ProcessSample>& samples,
                            const BackupStatus& backup);

    // --- scanner set-up, spot information and small stores (on the strand) ---

    // A scanner with fresh settings and no running applications.
    Scanner appScanner() const;
    // A scanner for an application inventory and the generation it is listed
    // under; `refreshing` starts a new generation (earlier keys stop being
    // current).
    std::pair<Scanner, std::uint64_t> appInventoryContext(bool refreshing);
    std::uint64_t appInventoryGeneration() const { return appInventoryGeneration_; }
    // The catalog's spots, with the roots of the settings-dependent spots
    // (build folders, worktrees, temporary folders) as they are now.
    std::vector<SpotInfo> spotInfo() const;
    std::vector<SpotInfo> spotInfo(const BWSettings& settings) const;
    // Newest first, at most 100; empty when the journal is unreadable.
    const std::vector<MaintenanceEvent>& maintenanceHistory() const { return journalIndex_.maintenance; }
    // The last recorded event of each fix; nothing when the journal is
    // unreadable.
    std::optional<std::map<Fix, MaintenanceEvent>> latestFixes() const;
    // The last update results, in memory only.
    const std::optional<UpdateReport>& updates() const { return updates_; }
    void storeUpdates(UpdateReport report) { updates_ = std::move(report); }

    // --- installed applications and their removal (engine/EngineStateApps.cpp) ---
    // The review rechecks a listed application against the disk, its
    // signature and the running processes and measures the bundle; the move
    // rechecks the review and moves the bundle to the Trash with an intent
    // and a result in the journal. Both run on the strand from start to end
    // without suspending (the running check may take up to 2 s).

    // The signature of the bundle at a path; empty: CodeSigner::read.
    using SignReader = std::function<CodeSigner(const std::string& bundle)>;
    // The running check; empty: InstalledApps::checkRunning(path, bundleID).
    using RunningCheck = InstalledApps::RunningCheck;
    // A review may be passed to the move for this many seconds.
    static constexpr double appReviewLifetime = 600;

    // The key's generation is the current one and its bundle still the one listed.
    asio::awaitable<bool> appIsCurrent(AppInventoryKey key);
    asio::awaitable<Result<AppTrashReview, AppRemovalError>> reviewApp(InstalledApp app, SignReader sign = {},
                                                                       RunningCheck running = {});
    asio::awaitable<Result<AppTrashOutcome, AppRemovalError>> trashApp(AppTrashReview review, SignReader sign = {},
                                                                       RunningCheck running = {});

    // (on the strand)
    bool appIsCurrentNow(const AppInventoryKey& key) const;
    Result<AppTrashReview, AppRemovalError> reviewAppNow(const InstalledApp& app, const SignReader& sign,
                                                         const RunningCheck& running);
    Result<AppTrashOutcome, AppRemovalError> trashAppNow(const AppTrashReview& review, const SignReader& sign,
                                                         const RunningCheck& running);

private:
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
        std::stop_source stop;                          // requested by the last leaver
        std::map<std::string, ScanWaiter> waiters;
        std::set<std::string> spots;                    // what it was launched for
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
    // views() over measured spots held elsewhere.
    std::map<std::string, SpotScan> viewsOver(const std::map<std::string, const MeasuredSpot*>& overriding) const;

    struct ApplyRun;
    struct ApplyItem;
    Result<std::optional<PlanStatus>, EngineError> applyOpen(ApplyRun& run, const std::string& planID, bool approval);
    std::optional<ApplyItem> applyNext(ApplyRun& run, const std::function<bool()>& cancelled);
    bool applyVerify(ApplyRun& run, ApplyItem& item, const Mutator& checker);
    void applyMove(ApplyRun& run, ApplyItem& item, const Mutator* mover);
    void applyItemEnd(const ApplyRun& run);
    Result<PlanStatus, EngineError> applyFinish(ApplyRun& run);
    // makeMutator on the worker pool, resuming the caller on its executor.
    asio::awaitable<Mutator> mutatorOffStrand(BWSettings settings, ScanRecord record);

    Strand strand_;
    // Shared with work on the worker pool that needs the services after the
    // state is gone (an open-files probe outliving a released engine).
    std::shared_ptr<const Services> services_;

    JournalIndex journalIndex_;
    bool journalReadable_ = false;
    std::optional<std::string> activePlan_;       // the claim of the plan being applied
    std::set<std::string> guiReviews_;            // plan ids pinned for review
    std::int64_t cleanupGeneration_ = 0;
    std::set<std::string> dirtySpots_;
    std::map<std::string, MeasuredSpot> scans_;          // the last stored measurement of each spot
    std::map<std::string, std::string> scanVersions_;    // its settings fingerprint; same keys as scans_

    // --- disk status and fleet summary ---
    struct StatusReads;                                  // snapshot and backup caches and reads under way
    StatusReads& statusReads();                          // made on first use
    std::shared_ptr<StatusReads> statusReads_;
    std::optional<VolumeStatus> volume_;                 // the newest good volume reading
    std::optional<FleetSummary> fleetCache_;

    // --- shared scans, small stores ---
    std::unique_ptr<asio::thread_pool> ownWorkers_;      // when no pool was given
    asio::any_io_executor workers_;
    std::map<std::string, SpotScan> rendered_;           // views of scans_
    std::vector<HomeFootprint> home_;
    std::optional<Coverage> homeCoverage_;
    std::optional<Date> homeSampledAt_;
    std::optional<ActiveScan> activeScan_;               // at most one scan runs
    std::uint64_t appInventoryGeneration_ = 0;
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
