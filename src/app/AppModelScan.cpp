// Scanning, the review of the selection, applying a plan, denying an agent's
// plan and putting an item back.

#include "app/AppModel.hpp"
#include "app/Display.hpp"

namespace bw {

// Runs the user's cleanup actions as chains of engine calls, each step started from the answer to
// the one before. The flags scanning_ and busy_ keep the chains apart: scanning and preparing a
// plan are refused while either is set, applying and putting back while busy_ is set, and denying
// checks neither. A chain that sets a flag has to clear it on every way out, just before it calls
// its caller back. A plan goes from prepareTrash into review_, apply runs it, and dismissReview
// gives it back to the engine.
std::shared_ptr<ModelTask> AppModel::scan(Done done) {
    if (scanning_ || busy_) {
        finish(std::move(done));
        return nullptr;
    }
    setScanning(true);
    auto task = std::make_shared<ModelTask>(events_);
    // Shared by the cancelled, failed and completed outcomes. The flag is cleared before the
    // caller's callback, so that callback may start another scan at once.
    auto end = [this, done = std::move(done)] {
        setScanning(false);
        setScanDetail(std::nullopt);
        if (done) done();
    };
    using Scans = EngineResult<std::vector<SpotScan>>;
    task->call<Scans>(
        this, [keep = engine_] { return keep->scan(std::nullopt); },
        [this, end](Result<Scans, TaskCancelled> scanned) {
            // The answer is nested: the outer result fails when the task was cancelled, the inner
            // one when the engine reports an error. The outer one has to be tested before it is
            // dereferenced.
            if (!scanned) {
                setNotice(std::string(scanCancelled));
                end();
            } else if (!*scanned) {
                setErrorMessage(Display::error(scanned->error()));
                end();
            } else {
                // The scans in the answer are not used here; refreshData reads them back from the
                // engine spot by spot. scanning_ stays set until that has finished.
                refreshData(true, end);
            }
        });
    return task;
}

// Turns the current selection into a trash plan and opens it for review. An empty selection or a
// review that is already open ends the call without an error message.
void AppModel::prepareTrash(Done done) {
    if (busy_ || scanning_ || review_ || selection_.items.empty()) {
        finish(std::move(done));
        return;
    }
    // Taken before the plan is requested, so that the comparison in the last callback notices a
    // settings change made in between.
    std::string policy = settings_.policyVersion();
    setBusy(true);
    // The ids are copied out because the selection may change while the engine is still making the
    // plan.
    std::vector<std::string> itemIDs;
    for (const ScanItem& item : selection_.items) itemIDs.push_back(item.id);
    auto make = [keep = engine_, spotIDs = selection_.spotIDs, itemIDs = std::move(itemIDs)] {
        return keep->makeReviewPlan(spotIDs, itemIDs, CleanAction::trash);
    };
    onEngineResult<Plan>(std::move(make), [this, policy, done = std::move(done)](EngineResult<Plan> plan) mutable {
        if (!plan) {
            setErrorMessage(Display::error(plan.error()));
            setBusy(false);
            if (done) done();
            return;
        }
        onEngine<BackupStatus>(
            [keep = engine_] { return keep->backupStatus(); },
            [this, policy, plan = std::move(*plan), done = std::move(done)](BackupStatus status) mutable {
                installBackup(status);
                if (settings_.policyVersion() != policy) {
                    // The settings changed while the plan was made: it was made
                    // under the old rules and is not shown.
                    onEngineVoid([keep = engine_, planID = plan.id] { return keep->releaseReviewPlan(planID); }, {});
                } else {
                    setReview(std::move(plan));
                }
                // Cleared after the review is set: from then on review_ itself blocks a second
                // plan.
                setBusy(false);
                if (done) done();
            });
    });
}

// Does nothing without an open review, so apply can call it for a plan that was not opened here.
void AppModel::dismissReview() {
    if (!review_) return;
    // Copied first, because the next line destroys the plan that holds the id.
    std::string planID = review_->id;
    setReview(std::nullopt);
    onEngineVoid([keep = engine_, planID] { return keep->releaseReviewPlan(planID); }, {});
}

// Answers false when the plan is refused or the engine reports an error, and true once the plan
// has run and the model is refreshed. True does not mean that every item was moved; the outcomes
// are in the result.
void AppModel::apply(Plan plan, bool agentApproval, Answer<bool> answer) {
    if (plan.action != CleanAction::trash) {
        setErrorMessage(std::string(cannotApprove));
        finish(std::move(answer), false);
        return;
    }
    if (busy_) {
        finish(std::move(answer), false);
        return;
    }
    setBusy(true);
    // The reads are nested rather than parallel, so that one volume figure is from before the run
    // and the other from after it.
    onEngine<DiskStatus>(
        [keep = engine_] { return keep->diskStatus(); },
        [this, plan = std::move(plan), agentApproval, answer](DiskStatus before) mutable {
            // The id is copied here, before the plan itself moves into the callback below.
            auto run = [keep = engine_, agentApproval, planID = plan.id] {
                return agentApproval ? keep->approve(planID) : keep->apply(planID);
            };
            onEngineResult<PlanStatus>(
                std::move(run), [this, plan = std::move(plan), answer,
                                 before = std::move(before.volume)](EngineResult<PlanStatus> status) mutable {
                    if (!status) {
                        dismissReview();
                        setErrorMessage(Display::error(status.error()));
                        setBusy(false);
                        if (answer) answer(false);
                        return;
                    }
                    onEngine<DiskStatus>([keep = engine_] { return keep->diskStatus(); },
                                         [this, plan = std::move(plan), answer, before = std::move(before),
                                          status = std::move(*status)](DiskStatus after) mutable {
                                             dismissReview();
                                             // Has to be worked out before the plan is moved into
                                             // the result. All items of the plan leave the
                                             // selection, skipped ones too: with a, b and c
                                             // selected and a plan of a and b, c remains.
                                             TextSet remaining = selectedIDs_;
                                             for (const ScanItem& item : plan.items) remaining.erase(item.id);
                                             setResult(CleanupResult(std::move(plan), std::move(status),
                                                                     std::move(before), std::move(after.volume)));
                                             updateSelection(std::move(remaining), false);
                                             // busy_ is held through the refresh, so no new plan
                                             // can be made from the scans of before the run.
                                             refreshData(false, [this, answer] {
                                                 setBusy(false);
                                                 if (answer) answer(true);
                                             });
                                         });
                });
        });
}

void AppModel::deny(Plan plan, Answer<bool> answer) {
    onEngineResult<PlanStatus>([keep = engine_, planID = plan.id] { return keep->deny(planID); },
                               [this, answer = std::move(answer)](EngineResult<PlanStatus> status) {
                                   if (!status) setErrorMessage(Display::error(status.error()));
                                   if (answer) answer(status.ok());
                               });
}

// An entry that cannot be put back, or a call while busy, leaves putBackResult as it was.
void AppModel::putBack(JournalEntry entry, Done done) {
    if (!entry.canPutBack || busy_) {
        finish(std::move(done));
        return;
    }
    setBusy(true);
    setPutBackResult(PutBackResult{entry.id, "Putting back..."});
    onEngineResult<JournalEntry>(
        [keep = engine_, entryID = entry.id] { return keep->putBack(entryID); },
        [this, entryID = entry.id, done = std::move(done)](EngineResult<JournalEntry> updated) mutable {
            if (updated) {
                // Replaces the one row in a copy of the list, so the outcome shows before the
                // refresh ends. The row may have left the list meanwhile; then there is nothing to
                // replace.
                auto rows = history_;
                auto row =
                    std::find_if(rows.begin(), rows.end(), [&](const JournalEntry& e) { return e.id == entryID; });
                if (row != rows.end()) {
                    *row = std::move(*updated);
                    setHistory(std::move(rows));
                }
                setPutBackResult(PutBackResult{entryID, "Put back."});
            } else {
                setPutBackResult(PutBackResult{entryID, Display::error(updated.error())});
            }
            // Runs after a failure as well, and busy_ is released when it is done.
            refreshData(false, [this, done = std::move(done)] {
                setBusy(false);
                if (done) done();
            });
        });
}

} // namespace bw
