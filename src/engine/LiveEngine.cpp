/*
 * Builds the engine from a set of replaceable parts and then forwards its operations to whichever
 * object owns the data. Construction runs in a fixed order: defaults are filled in, the process
 * monitor is made, the journal is opened and recovered, and the engine state comes last because it
 * takes over the monitor, the journal and the recovered index. Afterwards, plans, scans, history
 * and put backs go to the engine state, and process readings go to the monitor. Blocking probes
 * and listings run on the worker pool, sometimes with a context or scanner fetched from the engine
 * state beforehand. Several public operations share one call on the engine state and differ only
 * in a flag.
 */
#include "engine/LiveEngine.hpp"

#include "cleanup/FileJournal.hpp"
#include "engine/EngineVolume.hpp"
#include "platform/Offload.hpp"
#include "system/FacilityProbe.hpp"
#include "system/FixRunner.hpp"
#include "system/RunningApps.hpp"
#include "system/UpdateCheckRun.hpp"
#include "system/VersionCompare.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdio>
#include <cstring>

namespace bw {

// Fills in the parts that need a concrete choice and leaves the others as `Parts` declares them.
// The snapshot reader, process reader, Trash function, open-files probe, backup tool and
// facilities probe stay empty here; the constructor supplies the backup and facilities defaults
// and passes other empty functions on. An empty argument selects the default, so a test can
// replace the clock alone and keep the real settings and applications.
LiveEngine::Parts LiveEngine::standard(EngineState::SettingsProvider settings,
                                       std::shared_ptr<const RunningAppsProvider> runningApps,
                                       EngineState::Clock clock) {
    Parts parts;
    // The default loads the settings at each call instead of capturing one copy, so a changed
    // setting is seen without rebuilding the engine.
    parts.settings = settings ? std::move(settings) : EngineState::SettingsProvider([] { return BWSettings::load(); });
    parts.runningApps = runningApps ? std::move(runningApps) : std::make_shared<WorkspaceApps>();
    parts.clock = clock ? std::move(clock) : EngineState::Clock([] { return Date::now(); });
    EnginePaths::Options options;
    options.includeMountedTrash = true;
    parts.paths = EnginePaths(options);
    // Needs `parts.paths` assigned first, because the journal is placed in the support folder of
    // those paths.
    parts.journal = std::make_shared<FileJournal<JournalEvent>>(parts.paths.support);
    parts.appURL = [](const std::string& bundleID) { return WorkspaceApps::applicationURL(bundleID); };
    parts.volumeReader = [](Date at) { return EngineVolume::read(at, "/"); };
    return parts;
}

// Turns a failure into a clause that completes a sentence, hence the lower-case start and the
// missing full stop. The alternatives are tested one by one and the last return takes whatever
// remains, so a new alternative in `JournalFailure` would be reported as a folder or permission
// problem until it gets its own test.
std::string LiveEngine::describeJournalFailure(const JournalFailure& failure) {
    if (const auto* decode = std::get_if<DecodeError>(&failure))
        return "a line of it cannot be read: " + decode->describe();
    // The code is an errno value. The text is copied into the returned string at once, since
    // strerror may reuse its buffer on a later call.
    if (const auto* read = std::get_if<JournalReadError>(&failure)) return std::strerror(read->code);
    if (std::holds_alternative<EncodeError>(failure)) return "an event of it cannot be written";
    return "it cannot be opened safely: the support folder and the file must be the user's own and closed to "
           "others, and the file must have one link";
}

bool LiveEngine::noMaterialization() {
    // No file here is a placeholder whose reading could start a download,
    // so there is nothing to switch off and the answer is fixed.
    static const bool disabled = true;
    return disabled;
}

// `parts` is taken by value and used up in stages. The monitor gets copies of the applications,
// clock and settings, because the same members are moved into the engine state's services further
// down; moving them earlier would leave the later steps with emptied functions.
LiveEngine::LiveEngine(asio::any_io_executor events, asio::any_io_executor workers, Parts parts)
    : workers_(workers), backupTool_(std::move(parts.backupTool)),
      facilities_(parts.facilities ? std::move(parts.facilities) : [] { return FacilityProbe::probe(); }) {
    // The two backup functions are defaulted separately, so a caller may replace one and keep the
    // other. From here on both can be called without a check, which `startBackup` and the engine
    // state's backup reader depend on.
    if (!backupTool_.read) backupTool_.read = [](Date now) { return DejaDupReader::read(now); };
    if (!backupTool_.start) backupTool_.start = [] { return DejaDupReader::start(); };
    ProcessMonitor::Parts monitorParts;
    monitorParts.apps = parts.runningApps;
    // Assigned only when given, so that an empty clock does not overwrite what `monitorParts`
    // already holds. The process reader below is handled the same way.
    if (parts.clock) monitorParts.clock = parts.clock;
    monitorParts.settings = parts.settings;
    if (parts.processReader) {
        // The reader is captured by value because the monitor calls it after this constructor has
        // returned and `parts` is gone.
        monitorParts.collect =
            [reader = parts.processReader](const RunningAppsProvider& apps) -> std::optional<ProcessCollection> {
            auto readings = reader(apps);
            // A table that could not be read stays distinct from an empty one: nothing is passed
            // on as nothing, while an empty list still becomes a collection.
            if (!readings) return std::nullopt;
            return ProcessCollection{std::move(*readings), false};
        };
    }
    monitor_ = ProcessMonitor::create(events, workers, std::move(monitorParts));

    // The journal is opened, replayed and recovered before the actor exists;
    // afterwards the actor is its only writer. A journal that cannot be
    // opened leaves the engine without one for the life of the process.
    JournalIndex index;
    // Becomes true only after a successful open. A refused journal, an absent one, a failed open
    // and `materializationDisabled` being false all leave it false, with an empty index.
    bool readable = false;
    // A refusal is tested first so that the journal is not even opened. Dropping the pointer also
    // keeps it out of the services below, and the given reason becomes the text of
    // `journalProblem()`.
    if (parts.journalRefusal) {
        journalProblem_ = std::move(parts.journalRefusal);
        parts.journal.reset();
    } else if (parts.materializationDisabled && parts.journal) {
        // The recovery uses the engine's own clock when there is one, so a test with a fixed clock
        // gets the same time here as in later operations.
        const Date now = parts.clock ? parts.clock() : Date::now();
        if (auto opened = JournalIndex::open(*parts.journal, parts.paths, now)) {
            index = std::move(*opened);
            readable = true;
            // Leftovers that could not be removed are only reported on stderr. The journal still
            // counts as readable, because its events were replayed.
            for (const auto& [trash, code] : index.trashLeftoverErrors)
                std::fprintf(stderr, "Brimwell could not remove the temporary files of unfinished moves in %s: %s.\n",
                             trash.c_str(), std::strerror(code));
        } else {
            // Set only when an open was tried and failed. If opening was skipped because
            // `materializationDisabled` is false, the journal is unreadable and yet no problem
            // text exists, so use `journalReadable()` to learn whether there is a journal.
            journalProblem_ = describeJournalFailure(opened.error());
        }
    }

    // From here the parts are moved out, so nothing below may read `parts` again for a member
    // already handed over. Anything that needs the clock, paths or journal must come before this
    // block.
    EngineState::Services services;
    services.settings = std::move(parts.settings);
    services.apps = std::move(parts.runningApps);
    services.clock = std::move(parts.clock);
    services.paths = std::move(parts.paths);
    services.limits = parts.limits;
    services.readAppleTools = parts.readAppleTools;
    services.materializationDisabled = parts.materializationDisabled;
    services.appURL = std::move(parts.appURL);
    services.snapshotReader = std::move(parts.snapshotReader);
    services.volumeReader = std::move(parts.volumeReader);
    services.journal = std::move(parts.journal);
    services.moveToTrash = std::move(parts.moveToTrash);
    services.openPaths = std::move(parts.openPaths);
    services.workers = workers;
    // Copied, not moved: the engine state gets the reader, while `backupTool_` stays complete in
    // the engine and its `start` is used by `startBackup`.
    services.backupReader = backupTool_.read;
    // The monitor is shared, so process readings made by the engine state and those made through
    // this class come from the same samples.
    services.monitor = monitor_;
    state_ = std::make_unique<EngineState>(events, std::move(services), std::move(index), readable);
}

// Members go in reverse order of declaration, so the engine state is destroyed before this class
// gives up its own reference to the monitor.
LiveEngine::~LiveEngine() = default;

// --- status, scans, plans and approvals ---

asio::awaitable<DiskStatus> LiveEngine::diskStatus() { co_return co_await state_->diskStatus(); }

// These coroutines reach their data through `this`, and an asio awaitable does not start until it
// is awaited. The engine must therefore outlive every awaitable obtained from it.
asio::awaitable<std::vector<SpotInfo>> LiveEngine::spots() { co_return co_await state_->spotInfo(); }

asio::awaitable<std::vector<SpotInfo>> LiveEngine::spots(BWSettings settings) {
    co_return co_await state_->spotInfo(std::move(settings));
}

// Arguments are taken by value throughout, so they live in the coroutine's frame until it resumes.
// A reference parameter could dangle once the caller's full expression ends.
asio::awaitable<EngineResult<std::vector<SpotScan>>> LiveEngine::scan(std::optional<std::vector<std::string>> spotIDs) {
    co_return co_await state_->scan(std::move(spotIDs));
}

asio::awaitable<std::optional<SpotScan>> LiveEngine::lastScan(std::string spotID) {
    co_return co_await state_->lastScan(std::move(spotID));
}

// Shares `EngineState::makePlan` with `makeReviewPlan`. The final false marks an ordinary plan
// made for the given principal; the review variant passes true, fixes the principal to `gui` and
// names no requester.
asio::awaitable<EngineResult<Plan>> LiveEngine::makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                         std::optional<std::vector<std::string>> itemIDs,
                                                         CleanAction action, std::optional<std::string> requestedBy) {
    co_return co_await state_->makePlan(principal, std::move(spotIDs), std::move(itemIDs), action,
                                        std::move(requestedBy), false);
}

asio::awaitable<EngineResult<PlanStatus>> LiveEngine::requestApproval(std::string planID) {
    co_return co_await state_->requestApproval(std::move(planID));
}

asio::awaitable<std::vector<Plan>> LiveEngine::pendingApprovals() { co_return co_await state_->pendingApprovals(); }

// Passes false where `agentPlanStatus` passes true; the two are otherwise the same lookup.
asio::awaitable<std::optional<PlanStatus>> LiveEngine::planStatus(std::string planID) {
    co_return co_await state_->planStatus(std::move(planID), false);
}

asio::awaitable<std::vector<ProcessSample>> LiveEngine::processes() { co_return co_await monitor_->read(true); }

asio::awaitable<std::vector<JournalEntry>> LiveEngine::history(int limit) {
    co_return co_await state_->history(limit, 0);
}

asio::awaitable<StatusSnapshot> LiveEngine::statusSnapshot(StatusRequest request) {
    co_return co_await state_->statusSnapshot(std::move(request));
}

asio::awaitable<FleetSummary> LiveEngine::fleetSummary(std::string label) {
    co_return co_await state_->fleetSummary(std::move(label));
}

asio::awaitable<BackupStatus> LiveEngine::backupStatus() { co_return co_await state_->backupStatus(); }

// Goes straight to the worker pool and touches neither actor. The probe was chosen at
// construction, so it is never empty because of a missing part.
asio::awaitable<Facilities> LiveEngine::facilities() {
    co_return co_await offload<Facilities>(workers_, facilities_, asio::use_awaitable);
}

// --- Engine ---

asio::awaitable<EngineResult<Plan>> LiveEngine::makeReviewPlan(std::vector<std::string> spotIDs,
                                                               std::optional<std::vector<std::string>> itemIDs,
                                                               CleanAction action) {
    co_return co_await state_->makePlan(Principal::gui, std::move(spotIDs), std::move(itemIDs), action, std::nullopt,
                                        true);
}

asio::awaitable<void> LiveEngine::releaseReviewPlan(std::string planID) {
    co_await state_->releaseReviewPlan(std::move(planID));
}

// Approving also applies: this is the same call as `apply`, with true in place of false. There is
// no separate approved state set here for a later `apply` to pick up.
asio::awaitable<EngineResult<PlanStatus>> LiveEngine::approve(std::string planID) {
    co_return co_await state_->apply(std::move(planID), true);
}

asio::awaitable<EngineResult<PlanStatus>> LiveEngine::deny(std::string planID) {
    co_return co_await state_->deny(std::move(planID));
}

asio::awaitable<EngineResult<PlanStatus>> LiveEngine::apply(std::string planID) {
    co_return co_await state_->apply(std::move(planID), false);
}

// No destination is given, which `putBackRecorded` passes on as nothing. Only the entry is
// returned and any history gap is dropped, so a caller that must report a gap has to use
// `putBackRecorded` itself.
asio::awaitable<EngineResult<JournalEntry>> LiveEngine::putBack(std::string entryID) {
    auto done = co_await putBackRecorded(std::move(entryID), std::nullopt);
    if (!done) co_return fail(done.error());
    co_return std::move(done->entry);
}

asio::awaitable<EngineResult<JournalEntry>> LiveEngine::putBack(std::string entryID, std::string destination) {
    auto done = co_await putBackRecorded(std::move(entryID), std::move(destination));
    if (!done) co_return fail(done.error());
    co_return std::move(done->entry);
}

// --- further operations ---

asio::awaitable<VolumeStatus> LiveEngine::volumeStatus() { co_return co_await state_->volumeStatus(); }

asio::awaitable<bool> LiveEngine::startBackup() {
    const bool running = co_await offload<bool>(workers_, backupTool_.start, asio::use_awaitable);
    // Runs after the start has returned, and whether or not it succeeded. Invalidating earlier
    // would let a status read during the start put the old state back into the cache.
    co_await state_->invalidateBackup();
    co_return running;
}

asio::awaitable<EngineResult<EngineState::PutBack>>
LiveEngine::putBackRecorded(std::string entryID, std::optional<std::string> destination) {
    // Only the first character is tested. "/home/user/a.txt" passes, while "a.txt", "~/a.txt" and
    // an empty string are refused before the engine state is asked. An absent destination is not
    // an error and skips the test.
    if (destination && !destination->starts_with("/"))
        co_return fail(EngineError::actionNotAllowed("Choose a local destination."));
    co_return co_await state_->putBack(std::move(entryID), std::move(destination));
}

asio::awaitable<std::optional<std::map<std::string, std::int64_t>>>
LiveEngine::selectionSizes(std::set<std::string> itemIDs, std::vector<std::string> spotIDs) {
    co_return co_await state_->selectionSizes(std::move(itemIDs), std::move(spotIDs));
}

asio::awaitable<std::optional<PlanStatus>> LiveEngine::agentPlanStatus(std::string planID) {
    co_return co_await state_->planStatus(std::move(planID), true);
}

asio::awaitable<void> LiveEngine::setProcessSamplingObserved(bool observed) {
    co_await monitor_->setObserved(observed);
}

asio::awaitable<void> LiveEngine::resetProcessSampling() { co_await monitor_->reset(); }

asio::awaitable<ProcessSnapshot> LiveEngine::processSnapshot() { co_return co_await monitor_->snapshot(); }

// Works in two steps: the engine state hands out the inventory context, after starting a new
// generation if asked, and the slow listing then runs on a worker. The closure owns the context,
// so the listing does not occupy the engine state's strand.
asio::awaitable<ApplicationsInventory> LiveEngine::installedApps(bool includeSizes, bool refreshing) {
    auto made = co_await state_->appInventoryContext(refreshing);
    auto list = [made = std::move(made), includeSizes] {
        return InstalledApps::inventory(made.first, includeSizes, made.second);
    };
    co_return co_await offload<ApplicationsInventory>(workers_, std::move(list), asio::use_awaitable);
}

asio::awaitable<bool> LiveEngine::appIsCurrent(AppInventoryKey key) {
    co_return co_await state_->appIsCurrent(std::move(key));
}

asio::awaitable<std::optional<AppLeftoverInventory>> LiveEngine::appLeftovers(AppInventoryKey key) {
    // Must come first, because the identifier is dereferenced below.
    if (!key.bundleID) co_return std::nullopt;
    // Saves the listing for a key that is already out of date. The key is copied here because it
    // is needed again for the second check.
    if (!co_await state_->appIsCurrent(key)) co_return std::nullopt;
    AppLeftoverInventory found = co_await appLeftovers(*key.bundleID);
    // A refresh or a change on disk meanwhile makes the listing void.
    if (!co_await state_->appIsCurrent(key)) co_return std::nullopt;
    co_return std::optional<AppLeftoverInventory>(std::move(found));
}

// The unchecked variant: it lists for any identifier and does not ask whether an inventory is
// current. The keyed overload calls it between its two checks. The scanner is obtained from the
// engine state first and then moved into the closure, so the worker uses its own.
asio::awaitable<AppLeftoverInventory> LiveEngine::appLeftovers(std::string bundleID) {
    Scanner scanner = co_await state_->appScanner();
    auto list = [scanner = std::move(scanner), bundleID = std::move(bundleID)] {
        return InstalledApps::leftovers(bundleID, scanner);
    };
    co_return co_await offload<AppLeftoverInventory>(workers_, std::move(list), asio::use_awaitable);
}

asio::awaitable<Result<AppTrashReview, AppRemovalError>>
LiveEngine::reviewApp(InstalledApp app, EngineState::SignReader sign, EngineState::RunningCheck running) {
    co_return co_await state_->reviewApp(std::move(app), std::move(sign), std::move(running));
}

asio::awaitable<Result<AppTrashOutcome, AppRemovalError>>
LiveEngine::trashApp(AppTrashReview review, EngineState::SignReader sign, EngineState::RunningCheck running) {
    co_return co_await state_->trashApp(std::move(review), std::move(sign), std::move(running));
}

asio::awaitable<EngineResult<void>> LiveEngine::recordMaintenance(MaintenanceEvent event) {
    co_return co_await state_->recordMaintenance(std::move(event));
}

// Returns the report without keeping it. `cachedUpdates` will give it only after the caller has
// passed it to `storeUpdates`.
asio::awaitable<UpdateReport> LiveEngine::checkUpdates(ApplicationsInventory apps, bool packages, std::string home) {
    auto compare = [](const std::string& a, const std::string& b) { return compareVersions(a, b); };
    co_return co_await UpdateChecks::check(std::move(apps), packages, std::move(home), compare, workers_);
}

asio::awaitable<LaunchInventory> LiveEngine::launchInventory(std::string home, std::uint32_t uid) {
    // The launch folders of `inventory` do not exist here: what starts with
    // the session is the autostart entries and the systemd user units.
    (void)uid;
    auto list = [home = std::move(home)] { return LaunchJob::startupInventory(home); };
    co_return co_await offload<LaunchInventory>(workers_, std::move(list), asio::use_awaitable);
}

// Touches neither actor and writes no history; the caller records the outcome with
// `recordMaintenance`. The runner is a local of the coroutine, so it stays alive while the fix is
// awaited. Returning the awaitable of `run` without awaiting it here would end the runner's life
// too early.
asio::awaitable<MaintenanceResult> LiveEngine::runFix(Fix fix) {
    const FixRunner runner;
    co_return co_await runner.run(fix, workers_);
}

asio::awaitable<std::vector<MaintenanceEvent>> LiveEngine::maintenanceHistory() {
    co_return co_await state_->maintenanceHistory();
}

asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> LiveEngine::latestFixes() {
    co_return co_await state_->latestFixes();
}

asio::awaitable<std::optional<UpdateReport>> LiveEngine::cachedUpdates() { co_return co_await state_->updates(); }

asio::awaitable<void> LiveEngine::storeUpdates(UpdateReport report) {
    co_await state_->storeUpdates(std::move(report));
}

} // namespace bw
