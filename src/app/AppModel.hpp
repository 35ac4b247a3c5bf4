#pragma once
// The application model: the one observable object that every screen, the
// menu bar item and the approval panel read, and whose operations drive the
// engine and the fleet model for them.
//
// Interface thread only: it is built there (the constructor checks) and every
// property is read and written there, without locks. Operations that wait for
// the engine call it through app/CoreCall.hpp (the call runs on the event
// world, its completion comes back on the interface thread, and not at all
// once the model is gone); they read the model again after every wait, since
// the shell and the views may have changed it meanwhile. In-flight flags
// (busy, scanning, startingBackup, …) keep overlapping runs out.
//
// Published properties are Qt properties: each assignment through its setter
// emits the property's NOTIFY signal, equal values included. Periodic
// refreshes therefore compare first and assign only changed values. The
// settings record and the two flags are written to the user defaults after
// every assignment when the model has a store.
//
// The operations live in files named by what they hold: AppModel.cpp
// (construction, settings), AppModelStatus.cpp (disk, volume, backup,
// history), AppModelSelection.cpp (installed scans, selection, readouts),
// AppModelScan.cpp (scan, review, apply, put back), AppModelApprovals.cpp
// (agent approvals), AppModelRender.cpp (the fixture model of renders); the
// alerts, fleet, process and maintenance operations in files of their own.

#include "app/ActiveAlert.hpp"
#include "app/CleanupResult.hpp"
#include "app/CleanupSelection.hpp"
#include "app/CoreCall.hpp"
#include "app/FleetModel.hpp"
#include "app/ForceQuitGate.hpp"
#include "app/MemoryPressureSource.hpp"
#include "app/ModelTask.hpp"
#include "app/RunningAppInstances.hpp"
#include "app/WatchSamples.hpp"
#include "engine/AppTrash.hpp"
#include "engine/InstalledApps.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/FleetSharingStatus.hpp"
#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/Engine.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"
#include "platform/UserDefaults.hpp"
#include "scan/LaunchJob.hpp"
#include "system/Fix.hpp"
#include "system/InstalledApp.hpp"
#include "system/MaintenanceEvent.hpp"
#include "system/MemoryStatus.hpp"
#include "system/Relaunch.hpp"
#include "system/RunningApplication.hpp"
#include "system/RunningApps.hpp"
#include "system/UpdateReport.hpp"

#include <QObject>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class QTimer;

namespace bw {

class AlertCenter;
class LiveOperations;
class RunningAppInstances;
class LiveMaintenance;
class PreviewEngine;

class AppModel final : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(std::optional<bw::MemoryStatus> memory READ memory WRITE setMemory NOTIFY memoryChanged)
    Q_PROPERTY(bw::AppModel::TextSet quitRequests READ quitRequests WRITE setQuitRequests NOTIFY quitRequestsChanged)
    Q_PROPERTY(bw::AppModel::TextMap quitFailures READ quitFailures WRITE setQuitFailures NOTIFY quitFailuresChanged)
    Q_PROPERTY(std::optional<std::string> lastQuit READ lastQuit WRITE setLastQuit NOTIFY lastQuitChanged)
    Q_PROPERTY(std::vector<bw::MaintenanceEvent> maintenance READ maintenance WRITE setMaintenance NOTIFY maintenanceChanged)
    Q_PROPERTY(std::optional<bw::AppModel::FixEvents> latestFixes READ latestFixes WRITE setLatestFixes NOTIFY latestFixesChanged)
    Q_PROPERTY(std::optional<bw::Fix> runningFix READ runningFix WRITE setRunningFix NOTIFY runningFixChanged)
    Q_PROPERTY(bw::AppModel::FixTexts fixErrors READ fixErrors WRITE setFixErrors NOTIFY fixErrorsChanged)
    Q_PROPERTY(std::optional<bw::LaunchInventory> launchInventory READ launchInventory WRITE setLaunchInventory NOTIFY launchInventoryChanged)
    Q_PROPERTY(std::optional<bw::ApplicationsInventory> appInventory READ appInventory WRITE setAppInventory NOTIFY appInventoryChanged)
    Q_PROPERTY(bool loadingApps READ loadingApps WRITE setLoadingApps NOTIFY loadingAppsChanged)
    Q_PROPERTY(bool appTrashMoved READ appTrashMoved WRITE setAppTrashMoved NOTIFY appTrashMovedChanged)
    Q_PROPERTY(bool checkingUpdates READ checkingUpdates WRITE setCheckingUpdates NOTIFY checkingUpdatesChanged)
    Q_PROPERTY(std::optional<bw::UpdateReport> updateReport READ updateReport WRITE setUpdateReport NOTIFY updateReportChanged)
    Q_PROPERTY(bw::BackupStatus backup READ backup WRITE setBackup NOTIFY backupChanged)
    Q_PROPERTY(bool startingBackup READ startingBackup WRITE setStartingBackup NOTIFY startingBackupChanged)
    Q_PROPERTY(bool backupStartUnavailable READ backupStartUnavailable WRITE setBackupStartUnavailable NOTIFY backupStartUnavailableChanged)
    Q_PROPERTY(bool backupStarted READ backupStarted WRITE setBackupStarted NOTIFY backupStartedChanged)
    Q_PROPERTY(std::optional<bw::AppModel::SpotBytes> selectionMeasuredBySpot READ selectionMeasuredBySpot WRITE setSelectionMeasuredBySpot NOTIFY selectionMeasuredBySpotChanged)
    Q_PROPERTY(bw::BWSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool showMenuSize READ showMenuSize WRITE setShowMenuSize NOTIFY showMenuSizeChanged)
    Q_PROPERTY(bool didOnboard READ didOnboard WRITE setDidOnboard NOTIFY didOnboardChanged)
    Q_PROPERTY(std::optional<bw::DiskStatus> disk READ disk WRITE setDisk NOTIFY diskChanged)
    Q_PROPERTY(std::vector<bw::SpotInfo> spots READ spots WRITE setSpots NOTIFY spotsChanged)
    Q_PROPERTY(bw::AppModel::ScanMap scans READ scans WRITE setScans NOTIFY scansChanged)
    Q_PROPERTY(std::vector<bw::JournalEntry> history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(bw::AppModel::TextMap historyDetails READ historyDetails WRITE setHistoryDetails NOTIFY historyDetailsChanged)
    Q_PROPERTY(std::optional<bw::AppModel::PutBackResult> putBackResult READ putBackResult WRITE setPutBackResult NOTIFY putBackResultChanged)
    Q_PROPERTY(std::vector<bw::FleetPeerStatus> peers READ peers WRITE setPeers NOTIFY peersChanged)
    Q_PROPERTY(bool checkingFleet READ checkingFleet WRITE setCheckingFleet NOTIFY checkingFleetChanged)
    Q_PROPERTY(bw::FleetSharingStatus sharingStatus READ sharingStatus WRITE setSharingStatus NOTIFY sharingStatusChanged)
    Q_PROPERTY(std::vector<bw::FleetReader> readers READ readers WRITE setReaders NOTIFY readersChanged)
    Q_PROPERTY(std::optional<std::string> agentError READ agentError WRITE setAgentError NOTIFY agentErrorChanged)
    Q_PROPERTY(std::optional<std::string> fleetError READ fleetError WRITE setFleetError NOTIFY fleetErrorChanged)
    Q_PROPERTY(bw::CleanupSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(std::optional<bw::Plan> review READ review WRITE setReview NOTIFY reviewChanged)
    Q_PROPERTY(std::optional<bw::CleanupResult> result READ result WRITE setResult NOTIFY resultChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<std::string> notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(bool scanning READ scanning WRITE setScanning NOTIFY scanningChanged)
    Q_PROPERTY(std::optional<std::string> scanDetail READ scanDetail WRITE setScanDetail NOTIFY scanDetailChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(bool waking READ waking WRITE setWaking NOTIFY wakingChanged)
    Q_PROPERTY(bool sampleStale READ sampleStale WRITE setSampleStale NOTIFY sampleStaleChanged)
    Q_PROPERTY(std::vector<bw::ActiveAlert> activeAlerts READ activeAlerts WRITE setActiveAlerts NOTIFY activeAlertsChanged)
    // clang-format on

public:
    using TextSet = std::set<std::string>;
    using TextMap = std::map<std::string, std::string>;
    using FixEvents = std::map<Fix, MaintenanceEvent>;
    using FixTexts = std::map<Fix, std::string>;
    using SpotBytes = std::map<std::string, std::int64_t>;
    using ScanMap = std::map<std::string, SpotScan>;
    using SpotsByItem = std::map<std::string, SpotInfo>;
    // The text of the last put back, for the history row with that id.
    struct PutBackResult {
        std::string id;
        std::string message;
        friend bool operator==(const PutBackResult&, const PutBackResult&) = default;
    };
    using Done = std::function<void()>;
    template <class T>
    using Answer = std::function<void(T)>;

    // Texts of this model.
    static constexpr const char* menuSizeKey = "BWMenuSize";
    static constexpr const char* onboardedKey = "BWOnboarded";
    static constexpr const char* settingsNotSaved = "Brimwell could not save its settings.";
    static constexpr const char* settingsUnreadableNotSaved =
        "Brimwell could not save its settings: its settings file cannot be read. Your choices are kept once you "
        "change a setting in Settings.";
    static constexpr const char* settingsUnreadableNotKept =
        "Brimwell could not save its settings: it could not keep the unreadable settings file beside the new one.";
    static constexpr const char* mixedKinds =
        "iCloud Drive items are moved separately. Finish or clear your current selection first.";
    static constexpr const char* cannotApprove = "This request cannot be approved.";
    static constexpr const char* scanCancelled = "Scan cancelled.";
    // The sample inventory's application whose leftovers the sample machine lists.
    static constexpr const char* sampleAppName = "Field Studio";
    static constexpr const char* startingSharing = "Starting sharing...";
    static constexpr double staleAfterSeconds = 90;
    static constexpr int historyLimit = 200;

    // `events` runs the engine calls (the engine's own event world); `clock`
    // gives `now`. Without `defaults` nothing is ever stored. Reads only the
    // store and the clock: no engine or fleet call, no task, no notification.
    // Throws std::logic_error when called off the interface thread.
    AppModel(std::shared_ptr<Engine> engine, std::shared_ptr<FleetModel> fleet, std::shared_ptr<UserDefaults> defaults,
             asio::any_io_executor events, WallClock clock = systemWallClock(), QObject* parent = nullptr);
    // Preview mode: the model over the preview engine (its sample data,
    // no notifications, its simulated quits).
    AppModel(std::shared_ptr<PreviewEngine> preview, std::shared_ptr<FleetModel> fleet,
             std::shared_ptr<UserDefaults> defaults, asio::any_io_executor events, WallClock clock = systemWallClock(),
             QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;

    // A model over the preview engine filled with the sample machine's state,
    // for offscreen renders and the self-tests. Writes and posts nothing.
    static std::unique_ptr<AppModel> forRender(asio::any_io_executor events, QObject* parent = nullptr);
    AppModel& operator=(const AppModel&) = delete;

    // --- fixed ---
    Engine& engine() const { return *engine_; }
    const std::shared_ptr<Engine>& engineHandle() const { return engine_; }
    FleetModel& fleet() const { return *fleet_; }
    bool isPreview() const { return isPreview_; }
    // The live engine's further operations; nothing for any other engine.
    LiveOperations* live() const { return live_; }
    UserDefaults* defaults() const { return defaults_.get(); }
    AlertCenter* notifications() const { return notifications_.get(); }
    // Another alert center from now on (a test's, on a bus of its own).
    void setNotifications(std::shared_ptr<AlertCenter> center) { notifications_ = std::move(center); }
    WatchSamples& watchSamples() { return watchSamples_; }
    const WatchSamples& watchSamples() const { return watchSamples_; }
    const asio::any_io_executor& events() const { return events_; }

    // --- stored, read by the views and the shell ---
    const std::unordered_map<std::string, std::string>& itemSpotIDs() const { return itemSpotIDs_; }
    const std::unordered_map<std::string, ScanItem>& eligibleItems() const { return eligibleItems_; }
    const std::map<std::string, TextSet>& regenerableItemsBySpot() const { return regenerableItemsBySpot_; }
    const std::map<std::string, std::vector<ScanItem>>& sortedItems() const { return sortedItems_; }
    const TextSet& selectedIDs() const { return selectedIDs_; }
    bool readingProcesses() const { return readingProcesses_; }
    std::int64_t sampleGeneration() const { return sampleGeneration_; }
    std::int64_t readerRefreshGeneration() const { return readerRefreshGeneration_; }
    Date now() const { return now_; }

    // --- published ---
    // clang-format off
    const std::optional<bw::MemoryStatus>& memory() const { return memory_; }
    void setMemory(std::optional<bw::MemoryStatus> value) { memory_ = std::move(value); Q_EMIT memoryChanged(); }
    const bw::AppModel::TextSet& quitRequests() const { return quitRequests_; }
    void setQuitRequests(bw::AppModel::TextSet value) { quitRequests_ = std::move(value); Q_EMIT quitRequestsChanged(); }
    const bw::AppModel::TextMap& quitFailures() const { return quitFailures_; }
    void setQuitFailures(bw::AppModel::TextMap value) { quitFailures_ = std::move(value); Q_EMIT quitFailuresChanged(); }
    const std::optional<std::string>& lastQuit() const { return lastQuit_; }
    void setLastQuit(std::optional<std::string> value) { lastQuit_ = std::move(value); Q_EMIT lastQuitChanged(); }
    const std::vector<bw::MaintenanceEvent>& maintenance() const { return maintenance_; }
    void setMaintenance(std::vector<bw::MaintenanceEvent> value) { maintenance_ = std::move(value); Q_EMIT maintenanceChanged(); }
    const std::optional<bw::AppModel::FixEvents>& latestFixes() const { return latestFixes_; }
    void setLatestFixes(std::optional<bw::AppModel::FixEvents> value) { latestFixes_ = std::move(value); Q_EMIT latestFixesChanged(); }
    const std::optional<bw::Fix>& runningFix() const { return runningFix_; }
    void setRunningFix(std::optional<bw::Fix> value) { runningFix_ = std::move(value); Q_EMIT runningFixChanged(); }
    const bw::AppModel::FixTexts& fixErrors() const { return fixErrors_; }
    void setFixErrors(bw::AppModel::FixTexts value) { fixErrors_ = std::move(value); Q_EMIT fixErrorsChanged(); }
    const std::optional<bw::LaunchInventory>& launchInventory() const { return launchInventory_; }
    void setLaunchInventory(std::optional<bw::LaunchInventory> value) { launchInventory_ = std::move(value); Q_EMIT launchInventoryChanged(); }
    const std::optional<bw::ApplicationsInventory>& appInventory() const { return appInventory_; }
    void setAppInventory(std::optional<bw::ApplicationsInventory> value) { appInventory_ = std::move(value); Q_EMIT appInventoryChanged(); }
    bool loadingApps() const { return loadingApps_; }
    void setLoadingApps(bool value) { loadingApps_ = value; Q_EMIT loadingAppsChanged(); }
    bool appTrashMoved() const { return appTrashMoved_; }
    void setAppTrashMoved(bool value) { appTrashMoved_ = value; Q_EMIT appTrashMovedChanged(); }
    bool checkingUpdates() const { return checkingUpdates_; }
    void setCheckingUpdates(bool value) { checkingUpdates_ = value; Q_EMIT checkingUpdatesChanged(); }
    const std::optional<bw::UpdateReport>& updateReport() const { return updateReport_; }
    void setUpdateReport(std::optional<bw::UpdateReport> value) { updateReport_ = std::move(value); Q_EMIT updateReportChanged(); }
    // Which facilities this machine has; a screen leaves out the absent ones.
    // Nothing until the first disk refresh has asked the engine.
    const bw::Facilities& facilities() const { return facilities_; }
    void setFacilities(bw::Facilities value) { facilities_ = std::move(value); Q_EMIT facilitiesChanged(); }
    const bw::BackupStatus& backup() const { return backup_; }
    void setBackup(bw::BackupStatus value) { backup_ = std::move(value); Q_EMIT backupChanged(); }
    bool startingBackup() const { return startingBackup_; }
    void setStartingBackup(bool value) { startingBackup_ = value; Q_EMIT startingBackupChanged(); }
    bool backupStartUnavailable() const { return backupStartUnavailable_; }
    void setBackupStartUnavailable(bool value) { backupStartUnavailable_ = value; Q_EMIT backupStartUnavailableChanged(); }
    bool backupStarted() const { return backupStarted_; }
    void setBackupStarted(bool value) { backupStarted_ = value; Q_EMIT backupStartedChanged(); }
    const std::optional<bw::AppModel::SpotBytes>& selectionMeasuredBySpot() const { return selectionMeasuredBySpot_; }
    void setSelectionMeasuredBySpot(std::optional<bw::AppModel::SpotBytes> value) { selectionMeasuredBySpot_ = std::move(value); Q_EMIT selectionMeasuredBySpotChanged(); }
    const bw::BWSettings& settings() const { return settings_; }
    // Saves the record (see observeSettings); `unreadable` says what a save
    // does with a stored record that cannot be read: only the settings
    // window's own changes set it aside. A record that could not be saved
    // goes back to the one before, except over a stored record that cannot
    // be read, where it is held until a change in Settings replaces that.
    void setSettings(bw::BWSettings value, bw::UnreadableStore unreadable = bw::UnreadableStore::keep);
    bool showMenuSize() const { return showMenuSize_; }
    // Stores the flag; `unreadable` as for setSettings. A flag that could not
    // be stored goes back to the stored one, except over a settings file that
    // cannot be read, where it is held until the file is replaced.
    void setShowMenuSize(bool value, bw::UnreadableStore unreadable = bw::UnreadableStore::keep);
    bool didOnboard() const { return didOnboard_; }
    void setDidOnboard(bool value);
    const std::optional<bw::DiskStatus>& disk() const { return disk_; }
    void setDisk(std::optional<bw::DiskStatus> value) { disk_ = std::move(value); Q_EMIT diskChanged(); }
    const std::vector<bw::SpotInfo>& spots() const { return spots_; }
    void setSpots(std::vector<bw::SpotInfo> value) { spots_ = std::move(value); Q_EMIT spotsChanged(); }
    const bw::AppModel::ScanMap& scans() const { return scans_; }
    void setScans(bw::AppModel::ScanMap value) { scans_ = std::move(value); Q_EMIT scansChanged(); }
    const std::vector<bw::JournalEntry>& history() const { return history_; }
    void setHistory(std::vector<bw::JournalEntry> value) { history_ = std::move(value); Q_EMIT historyChanged(); }
    const bw::AppModel::TextMap& historyDetails() const { return historyDetails_; }
    void setHistoryDetails(bw::AppModel::TextMap value) { historyDetails_ = std::move(value); Q_EMIT historyDetailsChanged(); }
    const std::optional<bw::AppModel::PutBackResult>& putBackResult() const { return putBackResult_; }
    void setPutBackResult(std::optional<bw::AppModel::PutBackResult> value) { putBackResult_ = std::move(value); Q_EMIT putBackResultChanged(); }
    const std::vector<bw::FleetPeerStatus>& peers() const { return peers_; }
    void setPeers(std::vector<bw::FleetPeerStatus> value) { peers_ = std::move(value); Q_EMIT peersChanged(); }
    bool checkingFleet() const { return checkingFleet_; }
    void setCheckingFleet(bool value) { checkingFleet_ = value; Q_EMIT checkingFleetChanged(); }
    const bw::FleetSharingStatus& sharingStatus() const { return sharingStatus_; }
    void setSharingStatus(bw::FleetSharingStatus value) { sharingStatus_ = std::move(value); Q_EMIT sharingStatusChanged(); }
    const std::vector<bw::FleetReader>& readers() const { return readers_; }
    void setReaders(std::vector<bw::FleetReader> value) { readers_ = std::move(value); Q_EMIT readersChanged(); }
    const std::optional<std::string>& agentError() const { return agentError_; }
    void setAgentError(std::optional<std::string> value) { agentError_ = std::move(value); Q_EMIT agentErrorChanged(); }
    const std::optional<std::string>& fleetError() const { return fleetError_; }
    void setFleetError(std::optional<std::string> value) { fleetError_ = std::move(value); Q_EMIT fleetErrorChanged(); }
    const bw::CleanupSelection& selection() const { return selection_; }
    void setSelection(bw::CleanupSelection value) { selection_ = std::move(value); Q_EMIT selectionChanged(); }
    const std::optional<bw::Plan>& review() const { return review_; }
    void setReview(std::optional<bw::Plan> value) { review_ = std::move(value); Q_EMIT reviewChanged(); }
    const std::optional<bw::CleanupResult>& result() const { return result_; }
    void setResult(std::optional<bw::CleanupResult> value) { result_ = std::move(value); Q_EMIT resultChanged(); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value) { errorMessage_ = std::move(value); Q_EMIT errorMessageChanged(); }
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> value) { notice_ = std::move(value); Q_EMIT noticeChanged(); }
    bool scanning() const { return scanning_; }
    void setScanning(bool value) { scanning_ = value; Q_EMIT scanningChanged(); }
    const std::optional<std::string>& scanDetail() const { return scanDetail_; }
    void setScanDetail(std::optional<std::string> value) { scanDetail_ = std::move(value); Q_EMIT scanDetailChanged(); }
    bool busy() const { return busy_; }
    void setBusy(bool value) { busy_ = value; Q_EMIT busyChanged(); }
    bool waking() const { return waking_; }
    void setWaking(bool value) { waking_ = value; Q_EMIT wakingChanged(); }
    bool sampleStale() const { return sampleStale_; }
    void setSampleStale(bool value) { sampleStale_ = value; Q_EMIT sampleStaleChanged(); }
    const std::vector<bw::ActiveAlert>& activeAlerts() const { return activeAlerts_; }
    void setActiveAlerts(std::vector<bw::ActiveAlert> value) { activeAlerts_ = std::move(value); Q_EMIT activeAlertsChanged(); }
    // clang-format on
    // Runs `change` on a copy of the settings and assigns the result, as one
    // assignment (one save, one observer run).
    void updateSettings(const std::function<void(BWSettings&)>& change,
                        UnreadableStore unreadable = UnreadableStore::keep);
    // Why the last save of the settings failed; none after one that worked.
    const std::optional<std::string>& settingsSaveError() const { return settingsSaveError_; }
    // The start's line about a settings file that cannot be read; it leaves
    // the error banner once a save has replaced that file.
    void setUnreadableSettingsLine(std::string line) { unreadableSettingsLine_ = std::move(line); }

    // --- derived ---
    // The sharing line of the Fleet screen and the fleet settings.
    std::string sharingMessage() const;

    // --- status (disk, volume, backup, history) ---
    // Each takes an optional completion, called on the interface thread once
    // the operation has finished (not at all once the model is gone).
    void refreshDisk(Done done = {});
    // Live engine only; the task may be cancelled by the caller, and a
    // cancelled readout publishes nothing. Nothing (and no task) otherwise.
    std::shared_ptr<ModelTask> refreshVolume(Done done = {});
    void startBackup(Done done = {});
    // One engine trip for the spots, their last scans and the history;
    // with scan progress the last scans are read one spot after another,
    // under a line that names the spot.
    void refreshData(bool showScanProgress = false, Done done = {});

    // --- scans and selection ---
    // Installs the last scan of every spot (by spot id); nothing when equal
    // to the installed scans.
    void installScans(ScanMap scans);
    // The checkbox of an item row.
    void setSelected(const std::string& itemID, bool selected);
    // The checkbox of a spot row: selects all its regenerable items, or
    // deselects them when all are selected.
    void toggleRegenerableItems(const std::string& spotID);
    // The measured size with the live engine (nothing until measured), the
    // selection's own sum with any other engine.
    std::optional<std::int64_t> displayedSelectionBytes() const;
    std::optional<std::int64_t> displayedSelectionBytes(const std::string& spotID) const;
    bool hasScan() const;
    // The bytes of what rebuilds itself that could be cleaned; nothing without
    // a scan, while cleanup is blocked, or when not known.
    std::optional<std::int64_t> reclaimable() const;
    bool partial() const;
    std::optional<std::int64_t> reviewBytes() const;
    // Skipped counts of all installed scans per reason, in reason order.
    std::vector<SkipCount> skips() const;
    bool stale() const;

    // --- scan, review, apply, put back ---
    // Scans every spot, then refreshes the data with progress. The caller may
    // cancel the task ("Scan cancelled."); nothing (and no task) while
    // scanning or busy.
    std::shared_ptr<ModelTask> scan(Done done = {});
    // Turns the selection into a review plan.
    void prepareTrash(Done done = {});
    // Drops the review and lets the engine release its plan.
    void dismissReview();
    // Applies the interface's confirmed plan, or approves an agent's plan;
    // answers whether it was applied.
    void apply(Plan plan, bool agentApproval, Answer<bool> answer = {});
    // Denies an agent's plan; answers whether the engine denied it.
    void deny(Plan plan, Answer<bool> answer = {});
    void putBack(JournalEntry entry, Done done = {});

    // --- agent approvals ---
    // The spot of each item of the plan from the model's own state.
    SpotsByItem approvalSpots(const Plan& plan) const;
    // The same, asking the engine for what the model does not know.
    void loadApprovalSpots(Plan plan, Answer<SpotsByItem> answer);
    // Announces a new agent request (without the alerts' six-hour limit).
    void notifyApproval(const Plan& plan);

    // --- alerts and notifications (AppModelAlerts.cpp) ---
    // The low-space line of the current disk's capacity; nothing without a disk status.
    std::optional<std::int64_t> alertLine() const;
    // An alert with the id "lowSpace" is active.
    bool lowSpace() const;
    bool watchAlertsEnabled() const;
    void updateClock();
    // Recomputes the alerts, publishes them when they changed and posts the
    // newly active ones.
    void refreshAlerts();
    const std::map<std::string, Date>& firstPeerFailure() const { return firstPeerFailure_; }
    // Sets `notice` to the permission's text.
    void allowNotifications(Done done = {});
    void requestNotificationAccess(Answer<std::string> answer);
    // Nothing without an alert center.
    void notificationAccessStatus(Answer<std::optional<std::string>> answer);

    // --- fleet (AppModelFleet.cpp) ---
    template <class T>
    using FleetAnswer = std::function<void(Result<T, FleetError>)>;
    void updatePeers(std::vector<FleetPeerStatus> statuses);
    void checkFleetNow(Done done = {});
    // The later of overlapping refreshes wins; a refresh whose task was
    // cancelled, or that ends after sharing was switched off, changes nothing.
    void refreshReaders(Done done = {}, std::shared_ptr<ModelTask> task = {});
    void addPeer(std::string code, std::string label, FleetAnswer<void> answer);
    void pairingCode(FleetAnswer<std::string> answer);
    void revoke(FleetReader reader, Done done = {});
    void remove(FleetPeerStatus status, FleetAnswer<void> answer);

    // --- maintenance sample data (AppModelPreview.cpp) ---
    void loadMaintenancePreview();

    // --- processes (AppModelProcesses.cpp) ---
    // What the process operations read and act through; tests replace parts.
    struct ProcessControls {
        RunningAppSources sources = RunningAppSources::system();
        ForceQuitChecks checks = ForceQuitChecks::system();
        std::function<MemoryStatus()> readMemory = [] { return MemoryReader::read(); };
    };
    void setProcessControls(ProcessControls controls);
    // One sampling pass; a pass while one waits returns at once, and one whose
    // task was cancelled or that a suspension overtook publishes nothing.
    void sampleProcesses(Done done = {}, std::shared_ptr<ModelTask> task = {});
    void suspendSampling();
    std::vector<ProcessFlag> flags(const ProcessSample& sample) const;
    void toggleIgnore(const ProcessSample& sample);
    bool canQuit(const ProcessSample& sample) const;
    // What tells a Watch row from the others across samples: for the row of
    // an application that is its launch unit, the unit, whichever of its
    // processes stands for it; else the process run's id (ProcessSample::id)
    // (RunningAppInstances::rowKey). Quit requests and failures, Force Quit
    // and the exit tracker are kept by this key.
    std::string watchRowKey(const ProcessSample& sample) const;
    // The name of the application a process is of (its desktop entry's
    // Name), as its Apps row, the quit confirmations and History show it;
    // nothing in preview mode and for a process of no application.
    std::optional<std::string> appName(const ProcessSample& sample) const;
    // Whether a Quit of the row's application is under way (by watchRowKey).
    bool quitRequested(const ProcessSample& sample) const;
    void quit(ProcessSample sample, Done done = {});
    const RunningAppInstances& runningApplications() const;
    const std::map<std::string, RetainedProcess<RunningApplication>>& quitHandles() const { return quitHandles_; }

    // --- memory, force quit, exit tracking (AppModelProcesses.cpp) ---
    void startMemoryMonitoring();
    void refreshMemory();
    std::optional<ForceQuitTarget> forceQuitTarget(const ProcessSample& sample) const;
    void forceQuit(ForceQuitTarget target, Done done = {});
    void trackAppExits();

    // --- fixes and maintenance history (AppModelFixes.cpp) ---
    void refreshMaintenance(Done done = {});
    std::optional<MaintenanceEvent> lastFix(Fix fix) const;
    void runFix(Fix fix, Done done = {});
    void cancelFix(Fix fix, Done done = {});

    // --- background items, applications, updates (AppModelApps.cpp) ---
    void refreshLaunchInventory(Done done = {});
    void refreshApps(Done done = {});
    // The removal review, or nothing when refused or failed.
    void reviewApp(InstalledApp app, Answer<std::optional<AppTrashReview>> answer);
    void trashApp(AppTrashReview review, Done done = {});
    // The leftovers of one application. Without the live engine the answer
    // comes at once with `live` false; with it, the engine's report (none:
    // it could not list them for this key).
    struct LeftoversReply {
        bool live = false;
        std::optional<AppLeftoverInventory> report;
    };
    void appLeftovers(AppInventoryKey key, Answer<LeftoversReply> answer);
    // Runs `action` once, only while the key's application is the one listed and on disk.
    void withCurrentApp(AppInventoryKey key, std::function<void()> action, Done done = {});
    void checkAvailableUpdates(Done done = {});

Q_SIGNALS:
    void memoryChanged();
    void quitRequestsChanged();
    void quitFailuresChanged();
    void lastQuitChanged();
    void maintenanceChanged();
    void latestFixesChanged();
    void runningFixChanged();
    void fixErrorsChanged();
    void launchInventoryChanged();
    void appInventoryChanged();
    void loadingAppsChanged();
    void appTrashMovedChanged();
    void checkingUpdatesChanged();
    void updateReportChanged();
    void backupChanged();
    void facilitiesChanged();
    void startingBackupChanged();
    void backupStartUnavailableChanged();
    void backupStartedChanged();
    void selectionMeasuredBySpotChanged();
    void settingsChanged();
    void settingsSaveErrorChanged();
    void showMenuSizeChanged();
    void didOnboardChanged();
    void diskChanged();
    void spotsChanged();
    void scansChanged();
    void historyChanged();
    void historyDetailsChanged();
    void putBackResultChanged();
    void peersChanged();
    void checkingFleetChanged();
    void sharingStatusChanged();
    void readersChanged();
    void agentErrorChanged();
    void fleetErrorChanged();
    void selectionChanged();
    void reviewChanged();
    void resultChanged();
    void errorMessageChanged();
    void noticeChanged();
    void scanningChanged();
    void scanDetailChanged();
    void busyChanged();
    void wakingChanged();
    void sampleStaleChanged();
    void activeAlertsChanged();

private:
    AppModel(std::shared_ptr<Engine> engine, std::shared_ptr<PreviewEngine> preview, std::shared_ptr<FleetModel> fleet,
             std::shared_ptr<UserDefaults> defaults, asio::any_io_executor events, WallClock clock, QObject* parent);

    // Maintenance steps: the final history event of a fix or force quit, and
    // one poll of the exit tracker.
    void complete(MaintenanceEvent requested, MaintenanceResult result, Done done);
    void pollExits(std::shared_ptr<ModelTask> task);
    // Force Quit of the row kept by `key` (watchRowKey), as `sample` shows it.
    std::optional<ForceQuitTarget> forceQuitTarget(const std::string& key, const ProcessSample& sample) const;
    // A refused quit or force quit: `text` becomes the last quit's outcome
    // and the process's handle and quit request go, so no "… quit." follows.
    void refuseQuit(const std::string& id, std::string text);
    RunningAppInstances& apps();
    LiveMaintenance* maintenanceEngine() const;
    ProcessControls processControls_;

    // Engine calls. `operation()` gives the engine's awaitable (call the
    // engine's member directly in a plain lambda that holds the engine, so no
    // capture of a lambda coroutine is awaited); it runs on the event world
    // and `then` gets its value on the interface thread, not at all once the
    // model is gone.
    template <class T, class Operation>
    void onEngine(Operation operation, Answer<T> then) {
        callCore<T, NoError>(
            events_, this,
            [operation = std::move(operation)]() mutable -> asio::awaitable<Result<T, NoError>> {
                co_return Result<T, NoError>(co_await operation());
            },
            [then = std::move(then)](Result<T, NoError> value) mutable {
                if (then) then(std::move(*value));
            });
    }
    // For an operation that answers nothing.
    template <class Operation>
    void onEngineVoid(Operation operation, Done then) {
        callCore<void, NoError>(
            events_, this,
            [operation = std::move(operation)]() mutable -> asio::awaitable<Result<void, NoError>> {
                co_await operation();
                co_return Result<void, NoError>();
            },
            [then = std::move(then)](Result<void, NoError>) mutable {
                if (then) then();
            });
    }
    // For an operation answering EngineResult<T>.
    template <class T, class Operation>
    void onEngineResult(Operation operation, Answer<EngineResult<T>> then) {
        callCore<T, EngineError>(
            events_, this,
            [operation = std::move(operation)]() mutable -> asio::awaitable<EngineResult<T>> {
                co_return co_await operation();
            },
            [then = std::move(then)](EngineResult<T> value) mutable {
                if (then) then(std::move(value));
            });
    }
    // Calls `done` later on the interface thread (not inside the caller).
    void finish(Done done);
    // The same for an answer that is already known.
    template <class T>
    void finish(Answer<T> answer, T value) {
        if (!answer) return;
        finish([answer = std::move(answer), value = std::move(value)]() mutable { answer(std::move(value)); });
    }

    // The work after every assignment to `settings`.
    void observeSettings(const BWSettings& old, UnreadableStore unreadable);
    // Saves the record; answers the sentence of a failure.
    std::optional<std::string> saveSettings(UnreadableStore unreadable);
    // After a save replaced an unreadable settings file.
    void settingsFileReplaced();
    // Stores a flag; answers the sentence of a failure.
    std::optional<std::string> storeFlag(const char* key, bool value);
    // Shows a failed save (or none) in the banner and the settings window.
    void reportSettingsSave(std::optional<std::string> failure);
    // Shows the sentence of a failed save in the banner.
    void showNotSaved(const std::string& sentence);

    // status steps
    void installBackup(const BackupStatus& status);
    void updateVolumeAge();
    // Statuses absent: the history was the one shown when the refresh asked.
    void updateHistory(std::vector<JournalEntry> entries,
                       std::optional<std::map<std::string, PlanStatus>> planStatuses);

    // selection steps
    void updateSelection(TextSet ids, bool refresh);
    bool canAddSelection(PlanKind kind);

    // --- fixed ---
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<PreviewEngine> preview_; // engine_ itself in preview mode, else nothing
    std::shared_ptr<FleetModel> fleet_;
    bool isPreview_ = false;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<AlertCenter> notifications_;
    // --- stored ---
    std::shared_ptr<RunningAppInstances> runningApplications_;
    std::unique_ptr<MemoryPressureSource> memorySource_;
    std::shared_ptr<ModelTask> exitTask_;
    std::map<std::string, RetainedProcess<RunningApplication>> quitHandles_;
    TextSet forceSubmitting_;
    std::map<std::string, MaintenanceEvent> forceRequests_;
    // --- published ---
    std::optional<MemoryStatus> memory_;
    TextSet quitRequests_;
    TextMap quitFailures_;
    std::optional<std::string> lastQuit_;
    std::vector<MaintenanceEvent> maintenance_;
    std::optional<FixEvents> latestFixes_;
    std::optional<Fix> runningFix_;
    FixTexts fixErrors_;
    std::optional<LaunchInventory> launchInventory_;
    std::optional<ApplicationsInventory> appInventory_;
    bool loadingApps_ = false;
    bool appTrashMoved_ = false;
    bool checkingUpdates_ = false;
    std::optional<UpdateReport> updateReport_;
    BackupStatus backup_;
    Facilities facilities_;
    bool startingBackup_ = false;
    bool backupStartUnavailable_ = false;
    bool backupStarted_ = false;
    // --- stored ---
    bool readingProcesses_ = false;
    std::int64_t sampleGeneration_ = 0;
    std::int64_t readerRefreshGeneration_ = 0;
    std::map<std::string, Date> firstPeerFailure_;
    std::unordered_map<std::string, std::string> itemSpotIDs_;
    std::unordered_map<std::string, ScanItem> eligibleItems_;
    std::map<std::string, TextSet> regenerableItemsBySpot_;
    std::map<std::string, std::vector<ScanItem>> sortedItems_;
    TextSet selectedIDs_;
    // --- published ---
    std::optional<SpotBytes> selectionMeasuredBySpot_;
    // --- stored ---
    std::shared_ptr<ModelTask> selectionSizeTask_;
    WatchSamples watchSamples_;
    // --- published ---
    BWSettings settings_;
    bool showMenuSize_ = false;
    bool didOnboard_ = false;
    std::optional<DiskStatus> disk_;
    std::vector<SpotInfo> spots_;
    ScanMap scans_;
    std::vector<JournalEntry> history_;
    TextMap historyDetails_;
    std::optional<PutBackResult> putBackResult_;
    std::vector<FleetPeerStatus> peers_;
    bool checkingFleet_ = false;
    FleetSharingStatus sharingStatus_;
    std::vector<FleetReader> readers_;
    std::optional<std::string> agentError_;
    std::optional<std::string> fleetError_;
    CleanupSelection selection_;
    std::optional<Plan> review_;
    std::optional<CleanupResult> result_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> notice_;
    std::optional<std::string> settingsSaveError_;
    std::string unreadableSettingsLine_;
    bool scanning_ = false;
    std::optional<std::string> scanDetail_;
    bool busy_ = false;
    bool waking_ = false;
    bool sampleStale_ = false;
    std::vector<ActiveAlert> activeAlerts_;
    // --- stored ---
    Date now_;

    // --- the model's own means (not properties) ---
    LiveOperations* live_ = nullptr; // engine_ seen as the live engine, or nothing
    asio::any_io_executor events_;
    WallClock clock_;
};

// The approval panel's heading: "An agent asks to move 3 items (up to 1.5 GB)
// to the Trash."
std::string approvalHeading(const Plan& plan);

} // namespace bw
