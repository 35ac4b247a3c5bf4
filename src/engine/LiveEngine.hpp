#pragma once
// The live engine: the one object behind both engine protocols on a real
// machine, plus what the application model and the agent adapter ask for
// beyond them (installed applications and their removal, fix records,
// update results, process sampling).
//
// It holds no mutable state of its own: everything lives in two actors made
// once at construction, the engine state (scans, caches, the journal index,
// the plan being applied) and the process monitor (process samples). Each
// operation hops onto the actor that owns its data; listings of installed
// applications and their leftovers leave the engine state for the worker
// pool. Construction opens the journal (replay and crash recovery) before
// the engine state exists, so recovery has written what it must before any
// operation can reach the journal; nothing else starts then (no sampling
// loop, no scan).
//
// Lifetime: the event loop runs the strands, the worker pool the blocking
// work. Release the engine before the event loop, and join the worker pool
// before destroying the event loop (a finishing pass posts to a strand).

#include "cleanup/JournalIndex.hpp"
#include "cleanup/Mutator.hpp"
#include "engine/AppTrash.hpp"
#include "engine/DejaDupReader.hpp"
#include "engine/EngineState.hpp"
#include "engine/InstalledApps.hpp"
#include "engine/LiveMaintenance.hpp"
#include "engine/LiveOperations.hpp"
#include "model/Engine.hpp"
#include "system/MaintenanceEvent.hpp"
#include "system/ProcessMonitor.hpp"
#include "system/ProcessReader.hpp"
#include "system/UpdateReport.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

class RunningAppsProvider;

// The backup tool as the engine uses it.
struct BackupTool {
    std::function<BackupStatus(Date now)> read; // never fails: what is unknown stays absent
    std::function<bool()> start;                // true when a run was started
};

class LiveEngine final : public Engine, public LiveOperations, public LiveMaintenance {
public:
    // Replaces the process-table reader of the monitor; nothing when the
    // table could not be read.
    using ProcessTableReader =
        std::function<std::optional<std::vector<ProcessReading>>(const RunningAppsProvider& apps)>;

    // Everything the engine is built from. Every function may be called from
    // any thread.
    struct Parts {
        EngineState::SettingsProvider settings; // a fresh settings copy at every call
        std::shared_ptr<const RunningAppsProvider> runningApps;
        EngineState::Clock clock; // the engine's current time
        EnginePaths paths;
        std::shared_ptr<const EventJournal> journal; // the append-only journal
        // Why the journal must not be opened at all (the support folder is
        // not this process's); set, the engine runs without one.
        std::optional<std::string> journalRefusal;
        WalkLimits limits = WalkLimits::measure();
        bool readAppleTools = true;
        // False: the journal is never opened and every scanner carries the
        // flag false (nothing that could start a cloud download is read).
        bool materializationDisabled = noMaterialization();
        EngineState::AppURLProbe appURL;
        EngineState::SnapshotReader snapshotReader; // may be empty
        ProcessTableReader processReader;           // may be empty: ProcessReader::collectBatch
        EngineState::VolumeReader volumeReader;
        TrashFunction moveToTrash; // empty: the desktop's Trash
        // The open-files probe of every move; empty: the process table.
        decltype(EngineState::Services::openPaths) openPaths;
        // Reads the backup state and starts a backup run; an empty member:
        // the backup tool's own (DejaDupReader).
        BackupTool backupTool;
        // Which facilities exist; empty: FacilityProbe::probe().
        std::function<Facilities()> facilities;
    };

    // The values of a normal start: settings from the standard user
    // defaults, the installed desktop applications, the current date, the
    // default engine paths (temporary roots /tmp and $TMPDIR, system root
    // "/", mounted volumes' Trash included) and the file journal in the
    // support folder. Each of the three arguments replaces its default when
    // given.
    static Parts standard(EngineState::SettingsProvider settings = {},
                          std::shared_ptr<const RunningAppsProvider> runningApps = {}, EngineState::Clock clock = {});

    // Whether reading a file can never start the download of a cloud
    // placeholder in this process. Computed once. Always true here: this
    // system has no placeholder (dataless) files.
    static bool noMaterialization();

    // `events` runs the two actors' strands; `workers` the blocking work.
    LiveEngine(asio::any_io_executor events, asio::any_io_executor workers, Parts parts);
    ~LiveEngine() override;
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    EngineState& state() { return *state_; }
    // Why the journal could not be opened, in words for the user; nothing
    // when it was opened. The file itself is left as it was found.
    const std::optional<std::string>& journalProblem() const { return journalProblem_; }
    // Whether the journal was opened; fixed at construction, so any thread may ask.
    bool journalReadable() const { return state_->journalReadable(); }
    // The words for a journal that failed to open.
    static std::string describeJournalFailure(const JournalFailure& failure);
    ProcessMonitor& monitor() { return *monitor_; }

    // --- status, scans, plans and approvals ---
    asio::awaitable<DiskStatus> diskStatus() override;
    asio::awaitable<std::vector<SpotInfo>> spots() override;
    // The spots with their roots as `settings` place them.
    asio::awaitable<std::vector<SpotInfo>> spots(BWSettings settings);
    asio::awaitable<EngineResult<std::vector<SpotScan>>> scan(std::optional<std::vector<std::string>> spotIDs) override;
    asio::awaitable<std::optional<SpotScan>> lastScan(std::string spotID) override;
    asio::awaitable<EngineResult<Plan>> makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                 std::optional<std::vector<std::string>> itemIDs, CleanAction action,
                                                 std::optional<std::string> requestedBy) override;
    asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string planID) override;
    asio::awaitable<std::vector<Plan>> pendingApprovals() override;
    asio::awaitable<std::optional<PlanStatus>> planStatus(std::string planID) override;
    // Counts as someone watching the processes (5 s sampling).
    asio::awaitable<std::vector<ProcessSample>> processes() override;
    asio::awaitable<std::vector<JournalEntry>> history(int limit) override;
    // One hop onto the engine state's strand.
    asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest request) override;
    asio::awaitable<FleetSummary> fleetSummary(std::string label) override;
    asio::awaitable<BackupStatus> backupStatus() override;
    // Probed afresh on the workers at each call (a second or so at most).
    asio::awaitable<Facilities> facilities() override;

    // --- Engine ---
    asio::awaitable<EngineResult<Plan>> makeReviewPlan(std::vector<std::string> spotIDs,
                                                       std::optional<std::vector<std::string>> itemIDs,
                                                       CleanAction action) override;
    asio::awaitable<void> releaseReviewPlan(std::string planID) override;
    asio::awaitable<EngineResult<PlanStatus>> approve(std::string planID) override;
    asio::awaitable<EngineResult<PlanStatus>> deny(std::string planID) override;
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID) override;
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID) override;
    // Refused with actionNotAllowed "Choose a local destination." when the
    // destination is not an absolute path; nothing is touched then.
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID, std::string destination) override;

    // --- LiveOperations ---
    asio::awaitable<VolumeStatus> volumeStatus() override;
    // Starts a backup on the worker pool; true when one runs on return.
    // Whatever the answer, the next backup state and fleet summary are read
    // afresh.
    asio::awaitable<bool> startBackup() override;
    asio::awaitable<std::optional<std::map<std::string, std::int64_t>>>
    selectionSizes(std::set<std::string> itemIDs, std::vector<std::string> spotIDs) override;
    asio::awaitable<void> setProcessSamplingObserved(bool observed) override;
    asio::awaitable<void> resetProcessSampling() override;

    // --- further operations ---
    // A put back with its history gap: the item is back, and when the line
    // recording it could not be written the gap says so.
    asio::awaitable<EngineResult<EngineState::PutBack>> putBackRecorded(std::string entryID,
                                                                        std::optional<std::string> destination);
    asio::awaitable<std::optional<PlanStatus>> agentPlanStatus(std::string planID);
    // Counts as someone watching the processes.
    asio::awaitable<ProcessSnapshot> processSnapshot();

    // The applications listed now on the worker pool; `refreshing` starts a
    // new inventory generation first (keys listed before stop being current).
    asio::awaitable<ApplicationsInventory> installedApps(bool includeSizes, bool refreshing) override;
    asio::awaitable<bool> appIsCurrent(AppInventoryKey key) override;
    // Nothing for a key without a bundle identifier, or one that is not
    // current before or after the listing.
    asio::awaitable<std::optional<AppLeftoverInventory>> appLeftovers(AppInventoryKey key) override;
    asio::awaitable<AppLeftoverInventory> appLeftovers(std::string bundleID);
    asio::awaitable<Result<AppTrashReview, AppRemovalError>>
    reviewApp(InstalledApp app, EngineState::SignReader sign = {}, EngineState::RunningCheck running = {}) override;
    asio::awaitable<Result<AppTrashOutcome, AppRemovalError>>
    trashApp(AppTrashReview review, EngineState::SignReader sign = {}, EngineState::RunningCheck running = {}) override;

    // Writes the fix record to the journal; journalUnavailable when the
    // journal is not open or the write fails.
    asio::awaitable<EngineResult<void>> recordMaintenance(MaintenanceEvent event) override;
    asio::awaitable<std::vector<MaintenanceEvent>> maintenanceHistory() override;
    // Nothing when the journal is not open; an empty map when no fix was recorded.
    asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() override;
    // Through the fix runner on the worker pool.
    asio::awaitable<MaintenanceResult> runFix(Fix fix) override;
    asio::awaitable<std::optional<UpdateReport>> cachedUpdates();
    asio::awaitable<void> storeUpdates(UpdateReport report) override;
    asio::awaitable<UpdateReport> checkUpdates(ApplicationsInventory apps, bool packages, std::string home) override;
    asio::awaitable<LaunchInventory> launchInventory(std::string home, std::uint32_t uid) override;

private:
    asio::any_io_executor workers_;
    BackupTool backupTool_;
    std::function<Facilities()> facilities_;
    std::shared_ptr<ProcessMonitor> monitor_;
    std::unique_ptr<EngineState> state_;
    std::optional<std::string> journalProblem_;
};

} // namespace bw
