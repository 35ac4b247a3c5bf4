#pragma once
// What the live engine offers the application model's maintenance side: the
// fixes, run on its worker pool, the maintenance history in the journal, the
// background items, the installed applications with their review and move
// to the Trash, and the update check. The model treats an engine as able to
// do these exactly when it has these operations; a scripted engine in tests
// may implement them in place of the real one.

#include "engine/AppTrash.hpp"
#include "engine/EngineState.hpp"
#include "engine/InstalledApps.hpp"
#include "model/AppInventoryKey.hpp"
#include "model/Engine.hpp"
#include "scan/LaunchJob.hpp"
#include "system/Fix.hpp"
#include "system/InstalledApp.hpp"
#include "system/MaintenanceEvent.hpp"
#include "system/UpdateReport.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

class LiveMaintenance {
public:
    virtual ~LiveMaintenance() = default;

    // Runs one fix off the caller's thread and answers what happened.
    virtual asio::awaitable<MaintenanceResult> runFix(Fix fix) = 0;
    // Writes one history event; journalUnavailable when it cannot.
    virtual asio::awaitable<EngineResult<void>> recordMaintenance(MaintenanceEvent event) = 0;
    virtual asio::awaitable<std::vector<MaintenanceEvent>> maintenanceHistory() = 0;
    // Nothing when the journal cannot be read.
    virtual asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() = 0;

    // The background items of a home folder and user, listed on the worker pool.
    virtual asio::awaitable<LaunchInventory> launchInventory(std::string home, std::uint32_t uid) = 0;
    // `refreshing` starts a new inventory generation first (keys listed
    // before stop being current).
    virtual asio::awaitable<ApplicationsInventory> installedApps(bool includeSizes, bool refreshing) = 0;
    virtual asio::awaitable<bool> appIsCurrent(AppInventoryKey key) = 0;
    // The folders an application may leave behind; nothing for a key without
    // a bundle identifier or one that is not current.
    virtual asio::awaitable<std::optional<AppLeftoverInventory>> appLeftovers(AppInventoryKey key) = 0;
    virtual asio::awaitable<Result<AppTrashReview, AppRemovalError>>
    reviewApp(InstalledApp app, EngineState::SignReader sign, EngineState::RunningCheck running) = 0;
    virtual asio::awaitable<Result<AppTrashOutcome, AppRemovalError>>
    trashApp(AppTrashReview review, EngineState::SignReader sign, EngineState::RunningCheck running) = 0;
    // Applications, packages (when asked) and the system, with the release
    // version order of the application's own updates.
    virtual asio::awaitable<UpdateReport> checkUpdates(ApplicationsInventory apps, bool packages, std::string home) = 0;
    virtual asio::awaitable<void> storeUpdates(UpdateReport report) = 0;
};

} // namespace bw
