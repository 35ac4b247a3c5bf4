// The model's process side: sampling passes for the Watch rows with the
// running applications behind them, the ignore list, quitting an application
// (a polite request through the handle of exactly the sampled run), the
// memory readout and its pressure events, force quit behind its gate with a
// history record, and the tracker that notices when asked applications exit.

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/MemoryPressureSource.hpp"
#include "engine/LiveMaintenance.hpp"
#include "preview/PreviewEngine.hpp"

#include <QTimer>

#include <algorithm>
#include <set>
#include <unistd.h>

namespace bw {
namespace {

// Follows an application from its sample to its exit, with watchRowKey as the key throughout. A
// sampling pass retains the running applications; quit sends its request through such a handle
// and, once accepted, keeps it in quitHandles_. That entry is what lets forceQuitTarget offer a
// force quit and what pollExits watches until the application has ended. The sets and maps of
// requests and failures hold the progress of each row. Before either kind of request the process
// is verified again, as it may have changed since it was sampled.
constexpr const char* notAvailable = "This app is no longer available to quit.";
constexpr const char* notAsked = "This app could not be asked to quit.";
constexpr const char* notEligible = "This app is no longer eligible for Force Quit.";
constexpr const char* notForced = "The app could not be asked to force quit.";
constexpr int exitPollMilliseconds = 1'000;

bool quittable(const ProcessSample& sample) { return !sample.state && sample.bundleID && sample.isCurrentUser; }

// For an application that is its launch unit: the instance its handle holds,
// while the unit still is that application. Asked again right before a signal.
std::optional<ProcessInstance> standingUnit(const RetainedProcess<RunningApplication>& held) {
    // Reads unit without testing it, so callers check held.target.unit first.
    return held.target.unit->stands() ? std::optional(held.instance) : std::nullopt;
}

} // namespace

// The retained instances were built from the old sources, so they are dropped, and apps() builds
// new ones on its next use.
void AppModel::setProcessControls(ProcessControls controls) {
    processControls_ = std::move(controls);
    runningApplications_.reset();
}

RunningAppInstances& AppModel::apps() {
    if (!runningApplications_) runningApplications_ = std::make_shared<RunningAppInstances>(processControls_.sources);
    return *runningApplications_;
}

// Unlike apps() this never creates the set. Before the first pass it hands out one shared empty
// set, so the const readers need no test of their own.
const RunningAppInstances& AppModel::runningApplications() const {
    static const RunningAppInstances none;
    return runningApplications_ ? *runningApplications_ : none;
}

// Gives null when there is no engine or when it is of another kind, such as one without
// maintenance, so every caller tests it. The pointer owns nothing; work sent to the engine must
// also hold a copy of engine_.
LiveMaintenance* AppModel::maintenanceEngine() const { return dynamic_cast<LiveMaintenance*>(engine_.get()); }

void AppModel::sampleProcesses(Done done, std::shared_ptr<ModelTask> task) {
    // A call during a pass finishes at once, without new samples of its own.
    if (readingProcesses_) {
        finish(std::move(done));
        return;
    }
    readingProcesses_ = true;
    // suspendSampling raises the number: a pass that started with 4 and finds 5 on its return
    // throws its samples away.
    const std::int64_t generation = sampleGeneration_;
    auto engine = engine_;
    onEngine<std::vector<ProcessSample>>(
        [engine] { return engine->processes(); },
        [this, generation, task, done = std::move(done)](std::vector<ProcessSample> samples) {
            if (sampleGeneration_ != generation || (task && task->cancelled())) {
                // Cleared on this way out as well, or no later pass could ever start.
                readingProcesses_ = false;
                if (done) done();
                return;
            }
            // Must come before the row keys are computed below, since watchRowKey asks these
            // retained instances.
            if (!isPreview_) apps().retain(samples);
            std::set<std::string> live;
            for (const auto& s : samples) {
                if (!s.state) live.insert(watchRowKey(s));
            }
            TextMap failures;
            for (const auto& [id, text] : quitFailures_) {
                if (live.count(id)) failures.emplace(id, text);
            }
            // Failures are only ever left out here, never added, so comparing the sizes is enough
            // to see a change.
            if (failures.size() != quitFailures_.size()) setQuitFailures(std::move(failures));
            // Rows are published only when they differ. Before the first pass there is no value,
            // which differs even from an empty list, so an empty result is published as well.
            if (watchSamples_.rows() != samples) watchSamples_.setRows(std::move(samples));
            refreshMemory();
            now_ = clock_();
            // Cleared before done, so that done may start the next pass.
            readingProcesses_ = false;
            if (done) done();
        });
}

// Drops the retained applications and returns the rows to having no value, which is distinct from
// an empty list. quitHandles_ is kept, so exits of applications already asked to quit are still
// noticed.
void AppModel::suspendSampling() {
    ++sampleGeneration_;
    runningApplications_ = std::make_shared<RunningAppInstances>(processControls_.sources);
    if (watchSamples_.rows()) watchSamples_.setRows(std::nullopt);
}

std::vector<ProcessFlag> AppModel::flags(const ProcessSample& sample) const {
    const auto& ignore = settings_.processIgnoreList();
    // An ignored process shows this flag alone and hides its others. Below, an ignored flag in the
    // sample itself is filtered out, so only the settings decide.
    if (std::find(ignore.begin(), ignore.end(), sample.name) != ignore.end()) return {ProcessFlag::ignored};
    std::vector<ProcessFlag> out;
    for (ProcessFlag f : sample.flags) {
        if (f != ProcessFlag::ignored) out.push_back(f);
    }
    return out;
}

// Works by name, so it covers every process with that name. Removal takes out all entries of the
// name, not just the first.
void AppModel::toggleIgnore(const ProcessSample& sample) {
    updateSettings([&](BWSettings& s) {
        auto list = s.processIgnoreList();
        if (std::find(list.begin(), list.end(), sample.name) != list.end()) {
            list.erase(std::remove(list.begin(), list.end(), sample.name), list.end());
        } else {
            list.push_back(sample.name);
        }
        s.setProcessIgnoreList(std::move(list));
    });
}

std::string AppModel::watchRowKey(const ProcessSample& sample) const { return runningApplications().rowKey(sample); }

bool AppModel::canQuit(const ProcessSample& sample) const {
    if (!quittable(sample)) return false;
    // A preview has no retained applications, so there the sample alone decides.
    return isPreview_ || runningApplications().handle(sample).has_value();
}

std::optional<std::string> AppModel::appName(const ProcessSample& sample) const {
    if (isPreview_ || !sample.bundleID) return std::nullopt;
    // The name held by the running application comes first; looking it up by bundle identifier is
    // the fallback.
    if (auto handle = runningApplications().handle(sample); handle && handle->target.localizedName)
        return handle->target.localizedName;
    const auto& name = processControls_.sources.name;
    return name ? name(*sample.bundleID) : RunningAppSources::entryName(*sample.bundleID);
}

bool AppModel::quitRequested(const ProcessSample& sample) const { return quitRequests_.count(watchRowKey(sample)); }

// The row key is computed once at the start and used to the end, so every entry made for this
// request lies under the same key. A new attempt first clears the last line and the row's old
// failure.
void AppModel::quit(ProcessSample sample, Done done) {
    const std::string id = watchRowKey(sample);
    setLastQuit(std::nullopt);
    if (quitFailures_.count(id)) {
        TextMap failures = quitFailures_;
        failures.erase(id);
        setQuitFailures(std::move(failures));
    }
    // Under the row while it is listed, and on the screen's line, which
    // stays when the row goes at the next pass.
    const auto fail = [this, id](const std::string& text) {
        TextMap failures = quitFailures_;
        failures[id] = text;
        setQuitFailures(std::move(failures));
        // Besides setting the screen's line, this gives up the handle and request of an earlier
        // accepted quit, so a failed second attempt also ends the offer to force quit.
        refuseQuit(id, text);
    };
    if (!quittable(sample) || (!isPreview_ && !runningApplications().handle(sample))) {
        fail(notAvailable);
        finish(std::move(done));
        return;
    }
    // The preview engine quits by row key alone; no handle is kept and no exit is tracked.
    if (preview_) {
        onEngineResult<void>([preview = preview_, id] { return preview->quitApplication(id); },
                             [this, sample, fail, done = std::move(done)](EngineResult<void> quitted) {
                                 if (!quitted) {
                                     fail(Display::error(quitted.error()));
                                     if (done) done();
                                     return;
                                 }
                                 setLastQuit(Display::visible(sample.name) + " quit.");
                                 sampleProcesses(done);
                             });
        return;
    }
    auto handle = runningApplications().handle(sample);
    if (!handle) {
        fail(notAsked);
        sampleProcesses(std::move(done));
        return;
    }
    // The run as sampled, and still a running instance of the handle's
    // application (for a unit's application: the unit still is it), asked
    // again right before the signal.
    auto verify = [this, sample, held = *handle]() -> std::optional<ProcessInstance> {
        if (held.target.unit) return standingUnit(held);
        const ForceQuitChecks& checks = processControls_.checks;
        auto run = checks.verify(sample);
        // The run must still belong to the bundle identifier of the handle. With no application
        // check set this cannot be shown, so the answer is no.
        if (!run || !checks.application || checks.application(*run) != held.target.bundleID) return std::nullopt;
        return run;
    };
    auto run = verify();
    // A run that differs from the handle's instance is a different launch, and the request was
    // meant for the sampled one.
    if (!run || *run != handle->instance) {
        fail(notAsked);
        sampleProcesses(std::move(done));
        return;
    }
    // Accepted means that the request was sent, not that the application has ended: it may stay
    // open, for instance to ask about unsaved work. The exit is found later by pollExits.
    const bool accepted = handle->request(
        verify, [](const RunningApplication& app) { return app.isTerminated(); },
        [](const RunningApplication& app) { return app.terminate(); });
    if (!accepted) {
        fail(notAsked);
        sampleProcesses(std::move(done));
        return;
    }
    // Kept for a later Force Quit and for the exit tracker.
    quitHandles_[id] = *handle;
    TextSet requests = quitRequests_;
    requests.insert(id);
    setQuitRequests(std::move(requests));
    // Called after the handle has been stored, because a poll that finds quitHandles_ empty ends
    // the tracker at once.
    trackAppExits();
    sampleProcesses(std::move(done));
}

// Without its handle a row can no longer be force quit and its exit is no longer watched. The
// published set is replaced only if the row was in it.
void AppModel::refuseQuit(const std::string& id, std::string text) {
    quitHandles_.erase(id);
    if (quitRequests_.count(id)) {
        TextSet requests = quitRequests_;
        requests.erase(id);
        setQuitRequests(std::move(requests));
    }
    setLastQuit(std::move(text));
}

void AppModel::startMemoryMonitoring() {
    if (isPreview_ || memorySource_) return;
    // QPointer becomes null when the model is destroyed, which the queued call tests before it
    // refreshes.
    QPointer<AppModel> self(this);
    memorySource_ = std::make_unique<MemoryPressureSource>([self] {
        // A later turn of the interface thread, as a pressure event would be.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) self->refreshMemory();
            },
            Qt::QueuedConnection);
    });
    memorySource_->activate();
    // Takes a first reading now, so the readout does not wait for a pressure event. While waking_
    // is set it is left out, as in refreshMemory.
    if (!waking_) setMemory(processControls_.readMemory());
}

void AppModel::refreshMemory() {
    if (isPreview_ || waking_) return;
    setMemory(processControls_.readMemory());
}

std::optional<ForceQuitTarget> AppModel::forceQuitTarget(const ProcessSample& sample) const {
    return forceQuitTarget(watchRowKey(sample), sample);
}

// Takes the key from the caller so that forceQuit can ask again under the key that was confirmed,
// even if the sample would now give another one. A target needs a handle from an accepted quit, so
// force quit is offered only after the polite request, and not while one is already submitted or
// delivered.
std::optional<ForceQuitTarget> AppModel::forceQuitTarget(const std::string& key, const ProcessSample& sample) const {
    if (sample.state || forceRequests_.count(key) || forceSubmitting_.count(key)) return std::nullopt;
    auto handle = quitHandles_.find(key);
    if (handle == quitHandles_.end()) return std::nullopt;
    if (!MacActions::mayOfferForceQuit(handle->second.target, processControls_.checks.ownPID)) return std::nullopt;
    return ForceQuitTarget{sample, handle->second, key};
}

void AppModel::forceQuit(ForceQuitTarget target, Done done) {
    const std::string id = target.id();
    LiveMaintenance* history = maintenanceEngine();
    // Remembered for the refusal below: a second call during a force quit is turned away, but must
    // not drop the handle that the first one still depends on.
    const bool underWay = forceSubmitting_.count(id) || forceRequests_.count(id);
    if (!history || !forceQuitTarget(id, target.process) ||
        !MacActions::mayForceQuit(target, processControls_.checks)) {
        setErrorMessage(std::string(notEligible));
        // A process that runs on but is refused is no longer taken for the
        // application; one that has ended is left to the exit tracker.
        if (history && !underWay && !target.handle.target.isTerminated()) refuseQuit(id, notEligible);
        finish(std::move(done));
        return;
    }
    // History names the application as the confirmation did.
    MaintenanceEvent requested{MaintenanceEvent::newID(), std::string(MaintenanceEvent::forceQuitAction),
                               target.handle.target.localizedName.value_or(target.process.name), clock_(),
                               MaintenanceResult::requested()};
    // Blocks a second force quit from here on. After delivery forceRequests_ takes over before
    // this mark is erased, so there is no gap between the two.
    forceSubmitting_.insert(id);
    auto engine = engine_;
    onEngineResult<void>(
        [engine, history, requested] { return history->recordMaintenance(requested); },
        [this, target, requested, id, done = std::move(done)](EngineResult<void> recorded) mutable {
            // Nothing is signalled unless the request stands in the history.
            if (!recorded) {
                setErrorMessage(Display::error(recorded.error()));
                forceSubmitting_.erase(id);
                if (done) done();
                return;
            }
            const auto verify = [this, sample = target.process,
                                 held = target.handle]() -> std::optional<ProcessInstance> {
                if (held.target.unit) return standingUnit(held);
                return processControls_.checks.verify(sample);
            };
            // Eligibility is tested again because writing the history took time, in which the
            // process may have changed or ended.
            const bool delivered = MacActions::mayForceQuit(target, processControls_.checks) &&
                                   target.handle.request(
                                       verify, [](const RunningApplication& app) { return app.isTerminated(); },
                                       [](const RunningApplication& app) { return app.forceTerminate(); });
            if (delivered) {
                // Kept so that pollExits can close this very event once the exit is seen; delivery
                // alone is not recorded as done.
                forceRequests_[id] = requested;
                refreshMaintenance([this, id, done = std::move(done)] {
                    trackAppExits();
                    forceSubmitting_.erase(id);
                    if (done) done();
                });
                return;
            }
            if (!target.handle.target.isTerminated()) refuseQuit(id, notEligible);
            // Closes the recorded request as failed. The mark stays until that has finished, so no
            // new attempt overlaps it.
            complete(requested, MaintenanceResult::failed(std::string(notForced)), [this, id, done = std::move(done)] {
                forceSubmitting_.erase(id);
                if (done) done();
            });
        });
}

// A set exitTask_ means that a chain of polls is running, and that chain also picks up handles
// added later, so one is enough.
void AppModel::trackAppExits() {
    if (exitTask_) return;
    exitTask_ = std::make_shared<ModelTask>(events_);
    pollExits(exitTask_);
}

// One pass of the chain, which then schedules the next. After the last handle has gone one more
// pass is still due; it finds the map empty and ends the tracker. The task is reset only if it is
// still the current one, so an older chain cannot drop a newer.
void AppModel::pollExits(std::shared_ptr<ModelTask> task) {
    if (task->cancelled() || quitHandles_.empty()) {
        if (exitTask_ == task) exitTask_.reset();
        return;
    }
    // Collected first, because the loop below erases from quitHandles_, which must not happen
    // while it is being walked.
    std::vector<std::string> exited;
    for (const auto& [id, handle] : quitHandles_) {
        if (handle.target.isTerminated()) exited.push_back(id);
    }
    for (const auto& id : exited) {
        // Refers into quitHandles_, so the name has to be read before the entry is erased below.
        const RunningApplication& app = quitHandles_.at(id).target;
        if (quitRequests_.count(id)) setLastQuit(Display::visible(app.localizedName.value_or("App")) + " quit.");
        if (auto forced = forceRequests_.find(id); forced != forceRequests_.end()) {
            // Copied before the erase, which destroys the map's own event. The copy carries the id
            // that links the final event to its request.
            MaintenanceEvent requested = forced->second;
            forceRequests_.erase(forced);
            complete(requested, MaintenanceResult::done("App exit observed"), {});
        }
        quitHandles_.erase(id);
        if (quitRequests_.count(id)) {
            TextSet requests = quitRequests_;
            requests.erase(id);
            setQuitRequests(std::move(requests));
        }
    }
    // The timer holds the task weakly: the model's exitTask_ owns it.
    QTimer::singleShot(exitPollMilliseconds, this, [this, weak = std::weak_ptr<ModelTask>(task)] {
        // The lock fails once the model has let go of the task, and the chain then ends without
        // another poll.
        if (auto current = weak.lock()) pollExits(current);
    });
}

} // namespace bw
