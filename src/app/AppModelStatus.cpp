// The status refresh: disk and volume, the backup state and a backup start,
// the spot list with every spot's last scan, and the history with its detail
// texts.

#include "app/AlertCenter.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/InTurn.hpp"
#include "engine/LiveOperations.hpp"

#include <QMetaObject>

namespace bw {

// Carries the engine's state into the model and answers the callers that wait for it. refreshData
// chains the steps: refreshDisk first, then a snapshot from which spots, scans and history are
// installed in that order. refreshVolume and startBackup need a live engine and update just their
// part, through the same updateVolumeAge and installBackup as the full refresh. finish posts a
// callback to the event loop, so a request that is turned down still answers after the call has
// returned, as one that runs does.
void AppModel::finish(Done done) {
    if (!done) return;
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

void AppModel::refreshDisk(Done done) {
    // The two reads run at the same time; the backup state is installed after
    // the disk status, once both have arrived.
    struct Join {
        std::optional<BackupStatus> backup;
        bool diskInstalled = false;
        Done done;
    };
    // Shared by both callbacks, since either may come last and has to find what the other left.
    auto join = std::make_shared<Join>();
    join->done = std::move(done);
    // Not part of the join: the caller may be told that the refresh is done before the facilities
    // arrive.
    onEngine<Facilities>([keep = engine_] { return keep->facilities(); },
                         [this](Facilities present) {
                             if (present != facilities_) setFacilities(std::move(present));
                         });
    // Runs once, from whichever answer comes second. Both callers have made sure that the backup
    // state is present before it is dereferenced here.
    auto installBoth = [this](Join& j) {
        installBackup(*j.backup);
        if (j.done) j.done();
    };
    onEngine<BackupStatus>([keep = engine_] { return keep->backupStatus(); },
                           [join, installBoth](BackupStatus status) {
                               join->backup = std::move(status);
                               if (join->diskInstalled) installBoth(*join);
                           });
    onEngine<DiskStatus>([keep = engine_] { return keep->diskStatus(); },
                         [this, join, installBoth](DiskStatus fresh) {
                             // A newer live reading is never replaced by an older one.
                             if (disk_ && disk_->volume.sampledAt > fresh.volume.sampledAt)
                                 fresh.volume = disk_->volume;
                             // Only the volume is held back; the rest comes from the fresh status.
                             // With a shown sample of 10:05 and a fresh one of 10:04, the 10:05
                             // volume is kept beside the new overview.
                             if (!disk_ || *disk_ != fresh) setDisk(std::move(fresh));
                             // Needed even when the status is unchanged, because the sample ages
                             // with the clock.
                             updateVolumeAge();
                             join->diskInstalled = true;
                             if (join->backup) installBoth(*join);
                         });
}

// The clock reading is taken in any case, but while waking or without a disk status the stale flag
// keeps its value.
void AppModel::updateVolumeAge() {
    now_ = clock_();
    if (waking_ || !disk_) return;
    const VolumeStatus& volume = disk_->volume;
    // A sample exactly staleAfterSeconds old still counts as fresh. A missing
    // measurementUnavailable is read as available.
    bool stale = volume.measurementUnavailable.value_or(false) || volume.sampledAt < now_.adding(-staleAfterSeconds);
    if (stale != sampleStale_) setSampleStale(stale);
}

// Compares the new status with backup_, so the two checks at the top have to come before setBackup
// overwrites it.
void AppModel::installBackup(const BackupStatus& status) {
    // Asks for notification access when the backup goes from not configured, or unknown, to
    // configured. An alert setting without a value counts as on.
    if (backup_.configured != std::optional<bool>(true) && status.configured == std::optional<bool>(true) &&
        settings_.backupAlertEnabled().value_or(true) && notifications_) {
        notifications_->requestFirstAccess();
    }
    // An earlier failed start says nothing about another destination or connection, and a running
    // backup disproves it.
    if (status.connected != backup_.connected || status.configured != backup_.configured ||
        status.destinationName != backup_.destinationName || status.running == std::optional<bool>(true)) {
        setBackupStartUnavailable(false);
    }
    if (status != backup_) setBackup(status);
    // An unknown running state leaves the started flag alone; only a definite false clears it.
    if (backupStarted_ && status.running == std::optional<bool>(false)) setBackupStarted(false);
}

// Returns no task without a live engine. The caller can cancel the task it gets; done is called
// after a cancellation too, but the reading is then dropped.
std::shared_ptr<ModelTask> AppModel::refreshVolume(Done done) {
    if (!live_) {
        finish(std::move(done));
        return nullptr;
    }
    auto task = std::make_shared<ModelTask>(events_);
    LiveOperations* live = live_;
    task->call<VolumeStatus>(
        this, [live, keep = engine_] { return live->volumeStatus(); },
        [this, task, done = std::move(done)](Result<VolumeStatus, TaskCancelled> volume) {
            if (volume && !task->cancelled() && !waking_) {
                DiskStatus status;
                if (disk_) {
                    // Starts from the shown status so that only the volume changes; without one,
                    // the reading itself forms the status.
                    status = *disk_;
                } else {
                    status.volume = *volume;
                }
                // The shown reading may have become newer while this one was under way. On equal
                // times the one just read wins.
                if (volume->sampledAt >= status.volume.sampledAt) status.volume = *volume;
                if (!disk_ || *disk_ != status) setDisk(std::move(status));
                updateVolumeAge();
            }
            if (done) done();
        });
    return task;
}

// A second call while a start is under way ends without another start.
void AppModel::startBackup(Done done) {
    if (!live_ || startingBackup_) {
        finish(std::move(done));
        return;
    }
    setStartingBackup(true);
    LiveOperations* live = live_;
    onEngine<bool>([live, keep = engine_] { return live->startBackup(); },
                   [this, done = std::move(done)](bool started) mutable {
                       // Read after the start attempt, so that the decision below rests on the
                       // state that followed it.
                       onEngine<BackupStatus>([keep = engine_] { return keep->backupStatus(); },
                                              [this, started, done = std::move(done)](BackupStatus status) {
                                                  installBackup(status);
                                                  // A start that fails because a backup is already
                                                  // running is not reported as unavailable.
                                                  bool unavailable =
                                                      !started && backup_.running != std::optional<bool>(true);
                                                  // Both flags are set after installBackup, which can
                                                  // clear them: a status that does not yet show the
                                                  // new backup running would otherwise wipe the
                                                  // started flag.
                                                  setBackupStartUnavailable(unavailable);
                                                  setBackupStarted(started);
                                                  setStartingBackup(false);
                                                  if (done) done();
                                              });
                   });
}

// With showScanProgress the last scans are read one by one under a progress line; without it they
// come with the snapshot in one answer.
void AppModel::refreshData(bool showScanProgress, Done done) {
    refreshDisk([this, showScanProgress, done = std::move(done)]() mutable {
        StatusRequest request;
        request.historyLimit = historyLimit;
        // Taken after the disk refresh, so the engine compares with the history shown at that
        // moment and not at the time of the call.
        request.shownHistory = history_;
        request.lastScans = !showScanProgress;
        onEngine<StatusSnapshot>(
            [keep = engine_, request = std::move(request)]() mutable {
                return keep->statusSnapshot(std::move(request));
            },
            [this, showScanProgress, done = std::move(done)](StatusSnapshot snapshot) mutable {
                // Has to come before installScans, which builds its item maps from spots_.
                if (snapshot.spots != spots_) setSpots(snapshot.spots);
                if (!showScanProgress) {
                    installScans(std::move(snapshot.lastScans));
                    updateHistory(std::move(snapshot.history), std::move(snapshot.planStatuses));
                    if (done) done();
                    return;
                }
                // After a scan the last scans are read one spot after another,
                // each under its progress line.
                struct Load {
                    StatusSnapshot snapshot;
                    ScanMap found;
                };
                // Keeps the snapshot alive over the whole chain of reads. The scans gather in
                // found and are installed together at the end, so the selection is checked once
                // against the full set rather than after each spot.
                auto load = std::make_shared<Load>();
                load->snapshot = std::move(snapshot);
                // The next read is asked for from the answer to this one. Index 0 of 12 spots
                // shows as 1 of 12.
                const auto visit = [this, load](std::size_t index, std::function<void()> next) {
                    const SpotInfo& spot = load->snapshot.spots[index];
                    setScanDetail("Loading " + Display::spotTitle(spot) + " (" + std::to_string(index + 1) + " of " +
                                  std::to_string(load->snapshot.spots.size()) + ")");
                    std::string spotID = spot.id;
                    onEngine<std::optional<SpotScan>>(
                        [keep = engine_, spotID] { return keep->lastScan(spotID); },
                        [load, spotID, next = std::move(next)](std::optional<SpotScan> scan) {
                            // A spot without a last scan is left out of the map, which
                            // installScans treats as a removed scan and partial as an incomplete
                            // one.
                            if (scan) load->found.emplace(spotID, std::move(*scan));
                            next();
                        });
                };
                inTurn(load->snapshot.spots.size(), visit, [this, load, done = std::move(done)] {
                    installScans(std::move(load->found));
                    setScanDetail(std::nullopt);
                    updateHistory(std::move(load->snapshot.history), std::move(load->snapshot.planStatuses));
                    if (done) done();
                });
            });
    });
}

// Unchanged entries leave the detail texts as they are too, even if plan statuses came along.
void AppModel::updateHistory(std::vector<JournalEntry> entries,
                             std::optional<std::map<std::string, PlanStatus>> planStatuses) {
    if (entries == history_) return;
    if (planStatuses) {
        // A skipped or failed entry is explained by the outcomes of its plan
        // with its result and size, when they all give one reason.
        TextMap details;
        for (const JournalEntry& entry : entries) {
            if (entry.result != ItemResult::skipped && entry.result != ItemResult::failed) continue;
            auto status = planStatuses->find(entry.planID);
            if (status == planStatuses->end()) continue;
            std::optional<SkipReason> first;
            bool matched = false;
            bool agree = true;
            for (const ItemOutcome& outcome : status->second.outcomes) {
                // Outcomes are matched by result and size, so several can fit one entry. If two
                // skipped outcomes of 0 bytes are both in use, that reason is shown; if their
                // reasons differ, none is.
                if (outcome.result != entry.result || outcome.bytes != entry.bytes) continue;
                // A separate flag is needed because the first match may carry no reason, and a
                // later one with a reason must then count as disagreement.
                if (!matched) {
                    matched = true;
                    first = outcome.reason;
                } else if (outcome.reason != first) {
                    agree = false;
                }
            }
            if (matched && first && agree) details[entry.id] = Display::reason(*first);
        }
        // Replaces the whole map, so texts of entries no longer listed go with it. It comes before
        // setHistory, so the texts are in place when the entries change.
        setHistoryDetails(std::move(details));
    }
    // Without statuses the engine's history is the one shown when the refresh
    // asked (it changed here meanwhile): the details made for it still hold.
    setHistory(std::move(entries));
}

} // namespace bw
