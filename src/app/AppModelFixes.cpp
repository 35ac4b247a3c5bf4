// The model's fixes: one at a time, each recorded as a requested event when
// it starts and a final event with the same id when it ends, run by the live
// engine away from the interface thread (the administrator prompt of the DNS
// fix included, so the interface never waits on it).

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "engine/LiveMaintenance.hpp"

namespace bw {
namespace {

// Carries a fix through a fixed chain: write the request to the history, reload the history so the
// request shows, run the fix, write its outcome and reload again. runningFix_ is set before the
// first step and cleared on every way out, which keeps a second fix from starting in between.
// complete is the shared last step and also closes the events of a force quit. Errors are kept per
// fix, and each change is made on a copy of the map that is then published through the setter.
constexpr const char* historyNotWritten = "Failed: History could not be written.";

// The requested event of a fix, stamped `at`.
MaintenanceEvent fixRequest(Fix fix, Date at) {
    return {MaintenanceEvent::newID(), std::string(Fixes::rawValue(fix)), std::nullopt, at,
            MaintenanceResult::requested()};
}

// Replaces the message of this fix only; those of the other fixes are carried over in the copy.
void showFixError(AppModel& model, Fix fix, std::string text) {
    AppModel::FixTexts errors = model.fixErrors();
    errors[fix] = std::move(text);
    model.setFixErrors(std::move(errors));
}

// Publishes only when the fix had an error.
void clearFixError(AppModel& model, Fix fix) {
    if (!model.fixErrors().count(fix)) return;
    AppModel::FixTexts errors = model.fixErrors();
    errors.erase(fix);
    model.setFixErrors(std::move(errors));
}

} // namespace

// Loads the history first and the latest event of each fix second, as two separate engine calls.
// done runs after both, so a caller that waits for it finds the two published.
void AppModel::refreshMaintenance(Done done) {
    LiveMaintenance* history = maintenanceEngine();
    if (!history) {
        finish(std::move(done));
        return;
    }
    auto engine = engine_;
    onEngine<std::vector<MaintenanceEvent>>(
        [engine, history] { return history->maintenanceHistory(); },
        [this, engine, history, done = std::move(done)](std::vector<MaintenanceEvent> events) mutable {
            setMaintenance(std::move(events));
            onEngine<std::optional<FixEvents>>([engine, history] { return history->latestFixes(); },
                                               [this, done = std::move(done)](std::optional<FixEvents> latest) {
                                                   setLatestFixes(std::move(latest));
                                                   if (done) done();
                                               });
        });
}

// Gives nullopt both before the latest fixes have been loaded and when this fix has no entry, so
// the caller cannot tell the two apart.
std::optional<MaintenanceEvent> AppModel::lastFix(Fix fix) const {
    if (!latestFixes_) return std::nullopt;
    auto found = latestFixes_->find(fix);
    if (found == latestFixes_->end()) return std::nullopt;
    return found->second;
}

// The final event keeps the id, action and target of the request and differs in its time and
// result. The shared id is what ties the two together in the history, so pass the event that was
// recorded, not a new one.
void AppModel::complete(MaintenanceEvent requested, MaintenanceResult result, Done done) {
    LiveMaintenance* history = maintenanceEngine();
    if (!history) {
        finish(std::move(done));
        return;
    }
    MaintenanceEvent final{requested.id, requested.action, requested.target, clock_(), result};
    auto engine = engine_;
    onEngineResult<void>([engine, history, final] { return history->recordMaintenance(final); },
                         [this, requested, result, done = std::move(done)](EngineResult<void> recorded) mutable {
                             if (recorded) {
                                 refreshMaintenance(std::move(done));
                                 return;
                             }
                             // The message carries the outcome as well, since a result that is
                             // missing from the history would otherwise be shown nowhere.
                             std::string message = result.text() + ". History could not be written.";
                             // An action that names a fix puts the message beside that fix.
                             // Others, such as the one forceQuit records, have no such place and
                             // use the general error message.
                             if (auto fix = Fixes::fromRawValue(requested.action)) {
                                 showFixError(*this, *fix, std::move(message));
                             } else {
                                 setErrorMessage(std::move(message));
                             }
                             if (done) done();
                         });
}

void AppModel::runFix(Fix fix, Done done) {
    LiveMaintenance* history = maintenanceEngine();
    // A call made while a fix is running is dropped without a message, and its done is still
    // finished.
    if (!history || runningFix_) {
        finish(std::move(done));
        return;
    }
    setRunningFix(fix);
    clearFixError(*this, fix);
    MaintenanceEvent requested = fixRequest(fix, clock_());
    auto engine = engine_;
    onEngineResult<void>(
        [engine, history, requested] { return history->recordMaintenance(requested); },
        [this, engine, history, fix, requested, done = std::move(done)](EngineResult<void> recorded) mutable {
            // A fix whose request could not be written is not run at all, so no fix happens
            // without a trace in the history.
            if (!recorded) {
                showFixError(*this, fix, historyNotWritten);
                setRunningFix(std::nullopt);
                if (done) done();
                return;
            }
            // The requested event shows while the fix runs.
            refreshMaintenance([this, engine, history, fix, requested, done = std::move(done)]() mutable {
                onEngine<MaintenanceResult>(
                    [engine, history, fix] { return history->runFix(fix); },
                    [this, requested, done = std::move(done)](MaintenanceResult result) mutable {
                        // runningFix_ is cleared only after complete has ended, with the history
                        // reload it makes on success. Clearing it earlier would let the next fix
                        // start before this one is closed.
                        complete(requested, std::move(result), [this, done = std::move(done)] {
                            setRunningFix(std::nullopt);
                            if (done) done();
                        });
                    });
            });
        });
}

// Writes a single cancelled event: the request made here only lends its id and action and is not
// recorded itself. A fix that is already running is not stopped, and runningFix_ is left alone.
void AppModel::cancelFix(Fix fix, Done done) {
    clearFixError(*this, fix);
    complete(fixRequest(fix, clock_()), MaintenanceResult::cancelled(), std::move(done));
}

} // namespace bw
