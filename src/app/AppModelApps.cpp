// The model's background items, installed applications (their removal review
// and move to the Trash), and update checks. Each runs at most once at a time
// behind its flag and acts only with the live engine.

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "engine/LiveMaintenance.hpp"
#include "model/EnginePaths.hpp"

#include <type_traits>
#include <unistd.h>
#include <variant>

namespace bw {
namespace {

// Runs slow work on installed applications and background items through the live engine and brings
// each result back into the model's published state. The methods share one shape: fetch the live
// engine, finish at once if there is none or a flag forbids the work, run the call, then publish
// and clear the flag in the callback. A removal takes two steps, since trashApp needs the review
// that reviewApp answers with. Closures carry a copy of engine_ beside the raw live pointer,
// because that copy keeps the object behind the pointer alive during the call.
constexpr const char* appChanged = "This app changed. Check again.";

// AppTrashError describes itself, while the other alternatives go through Display::error. The
// choice is made at compile time for each alternative, so the others need no errorDescription.
std::string removalText(const AppRemovalError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, AppTrashError>) {
                return e.errorDescription();
            } else {
                return Display::error(e);
            }
        },
        error);
}

} // namespace

void AppModel::refreshLaunchInventory(Done done) {
    LiveMaintenance* live = maintenanceEngine();
    // A preview model keeps the inventory that loadMaintenancePreview gave it, so nothing is read
    // from this machine.
    if (isPreview_ || !live) {
        finish(std::move(done));
        return;
    }
    auto engine = engine_;
    const std::string home = EnginePaths().home;
    const std::uint32_t uid = ::getuid();
    onEngine<LaunchInventory>([engine, live, home, uid] { return live->launchInventory(home, uid); },
                              [this, done = std::move(done)](LaunchInventory inventory) {
                                  setLaunchInventory(std::move(inventory));
                                  if (done) done();
                              });
}

void AppModel::refreshApps(Done done) {
    LiveMaintenance* live = maintenanceEngine();
    // A call made during a load finishes without waiting for that load, so done alone does not
    // prove that the list is new.
    if (!live || loadingApps_) {
        finish(std::move(done));
        return;
    }
    setLoadingApps(true);
    auto engine = engine_;
    onEngine<ApplicationsInventory>([engine, live] { return live->installedApps(true, true); },
                                    [this, done = std::move(done)](ApplicationsInventory inventory) {
                                        setAppInventory(std::move(inventory));
                                        // The new list is set first and the flag cleared next, so
                                        // done sees both and may itself start another load.
                                        setLoadingApps(false);
                                        if (done) done();
                                    });
}

// Answers nullopt when there is no live engine, when the model is busy and when the review fails.
// Only a failed review sets an error message; the two refusals are silent.
void AppModel::reviewApp(InstalledApp app, Answer<std::optional<AppTrashReview>> answer) {
    LiveMaintenance* live = maintenanceEngine();
    if (!live || busy_) {
        finish(std::move(answer), std::optional<AppTrashReview>());
        return;
    }
    setBusy(true);
    auto engine = engine_;
    callCore<AppTrashReview, AppRemovalError>(
        events_, this,
        [engine, live, app = std::move(app)]() mutable { return live->reviewApp(std::move(app), {}, {}); },
        [this, answer = std::move(answer)](Result<AppTrashReview, AppRemovalError> review) {
            if (review) {
                // Cleared before the answer, so that a handler which goes straight on to trashApp
                // is not turned away by busy_.
                setBusy(false);
                answer(std::move(*review));
                return;
            }
            const auto* trashError = std::get_if<AppTrashError>(&review.error());
            // A changed application means that the shown list is out of date, so it is read again
            // before the answer. busy_ stays set until then, which keeps another review or removal
            // from starting on the old list.
            if (trashError && trashError->kind() == AppTrashError::Kind::changed) {
                setErrorMessage(std::string(appChanged));
                refreshApps([this, answer] {
                    setBusy(false);
                    answer(std::nullopt);
                });
                return;
            }
            setErrorMessage(removalText(review.error()));
            setBusy(false);
            answer(std::nullopt);
        });
}

void AppModel::trashApp(AppTrashReview review, Done done) {
    LiveMaintenance* live = maintenanceEngine();
    if (!live || busy_) {
        finish(std::move(done));
        return;
    }
    setBusy(true);
    auto engine = engine_;
    // Copied now, because the review is moved into the engine call and the notice still needs the
    // name afterwards.
    const std::string name = review.item.name;
    callCore<AppTrashOutcome, AppRemovalError>(
        events_, this,
        [engine, live, review = std::move(review)]() mutable { return live->trashApp(std::move(review), {}, {}); },
        [this, name, done = std::move(done)](Result<AppTrashOutcome, AppRemovalError> moved) mutable {
            // The common ending of success and failure: read the applications again, then clear
            // busy_, then call done. It owns done and is used on just one of the two paths, so
            // done runs once.
            auto settle = [this, done = std::move(done)]() mutable {
                refreshApps([this, done = std::move(done)] {
                    setBusy(false);
                    if (done) done();
                });
            };
            if (!moved) {
                setErrorMessage(removalText(moved.error()));
                settle();
                return;
            }
            setAppTrashMoved(true);
            // Removes an earlier failure, so that it does not stand beside the notice of success.
            setErrorMessage(std::nullopt);
            setNotice(
                *moved == AppTrashOutcome::movedWithoutHistory
                    ? std::string("Moved to Trash. History could not be saved.")
                    : "Moved " + name +
                          " to Trash. Moving to Trash on the same disk frees no space until you empty the Trash.");
            // The order is general data, then the application list, then busy_ cleared by settle.
            // No further removal can start before both have been refreshed.
            refreshData(false, std::move(settle));
        });
}

void AppModel::appLeftovers(AppInventoryKey key, Answer<LeftoversReply> answer) {
    LiveMaintenance* live = maintenanceEngine();
    if (!live) {
        finish(std::move(answer), LeftoversReply{});
        return;
    }
    auto engine = engine_;
    onEngine<std::optional<AppLeftoverInventory>>(
        [engine, live, key = std::move(key)] { return live->appLeftovers(key); },
        [answer = std::move(answer)](std::optional<AppLeftoverInventory> report) {
            // The leading true marks a reply that came from the engine, so the caller can tell an
            // engine that returned no report from the default reply given without a live engine.
            if (answer) answer(LeftoversReply{true, std::move(report)});
        });
}

// Runs action only for an application that is still the one the key was made for, by the word of
// both the engine and matchesOnDisk. done follows in every case, so it does not tell whether
// action ran.
void AppModel::withCurrentApp(AppInventoryKey key, std::function<void()> action, Done done) {
    LiveMaintenance* live = maintenanceEngine();
    if (!live || loadingApps_) {
        setErrorMessage(std::string(appChanged));
        finish(std::move(done));
        return;
    }
    auto engine = engine_;
    onEngine<bool>([engine, live, key] { return live->appIsCurrent(key); },
                   [this, key, action = std::move(action), done = std::move(done)](bool current) {
                       // loadingApps_ is tested a second time because a refresh may have started
                       // while the engine was answering.
                       if (current && !loadingApps_ && matchesOnDisk(key)) {
                           action();
                       } else {
                           setErrorMessage(std::string(appChanged));
                       }
                       if (done) done();
                   });
}

// Works in three engine calls, one inside the other: read the applications, check them, store the
// report. checkingUpdates_ stays set across all three, and the report is published only after the
// engine has been asked to store it.
void AppModel::checkAvailableUpdates(Done done) {
    LiveMaintenance* live = maintenanceEngine();
    if (!live || checkingUpdates_) {
        finish(std::move(done));
        return;
    }
    setCheckingUpdates(true);
    // Read once at the start and carried along, to be compared with the setting at the end. A
    // setting without a value counts as off.
    const bool packages = settings_.checkHomebrewAndNpm().value_or(false);
    const std::string home = EnginePaths().home;
    auto engine = engine_;
    // The list read here serves the check alone: the published inventory and loadingApps_ stay as
    // they are.
    onEngine<ApplicationsInventory>(
        [engine, live] { return live->installedApps(false, false); },
        [this, engine, live, packages, home, done = std::move(done)](ApplicationsInventory apps) mutable {
            onEngine<UpdateReport>([engine, live, apps = std::move(apps), packages,
                                    home]() mutable { return live->checkUpdates(std::move(apps), packages, home); },
                                   [this, engine, live, packages, done = std::move(done)](UpdateReport report) mutable {
                                       // The engine holds the report whatever happens next.
                                       onEngineVoid([engine, live, report] { return live->storeUpdates(report); },
                                                    [this, packages, report, done = std::move(done)]() mutable {
                                                        // A package setting changed during the check voids the report
                                                        // here.
                                                        if (settings_.checkHomebrewAndNpm().value_or(false) ==
                                                            packages) {
                                                            // For example, with packages false at the start and
                                                            // the setting turned on meanwhile, true differs from
                                                            // false and the previously published report stays on
                                                            // screen.
                                                            setUpdateReport(std::move(report));
                                                        }
                                                        setCheckingUpdates(false);
                                                        if (done) done();
                                                    });
                                   });
        });
}

} // namespace bw
