// The status refresh: disk and volume, the backup state and a backup start,
// the spot list with every spot's last scan, and the history with its detail
// texts.

#include "app/AppModel.hpp"

#include "app/AlertCenter.hpp"
#include "app/Display.hpp"
#include "engine/LiveOperations.hpp"
#include "app/InTurn.hpp"

#include <QMetaObject>

namespace bw {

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
    auto join = std::make_shared<Join>();
    join->done = std::move(done);
    onEngine<Facilities>([keep = engine_] { return keep->facilities(); }, [this](Facilities present) {
        if (present != facilities_) setFacilities(std::move(present));
    });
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
                             if (disk_ && disk_->volume.sampledAt > fresh.volume.sampledAt) fresh.volume = disk_->volume;
                             if (!disk_ || *disk_ != fresh) setDisk(std::move(fresh));
                             updateVolumeAge();
                             join->diskInstalled = true;
                             if (join->backup) installBoth(*join);
                         });
}

void AppModel::updateVolumeAge() {
    now_ = clock_();
    if (waking_ || !disk_) return;
    const VolumeStatus& volume = disk_->volume;
    bool stale = volume.measurementUnavailable.value_or(false) ||
                 volume.sampledAt < now_.adding(-staleAfterSeconds);
    if (stale != sampleStale_) setSampleStale(stale);
}

void AppModel::installBackup(const BackupStatus& status) {
    if (backup_.configured != std::optional<bool>(true) && status.configured == std::optional<bool>(true) &&
        settings_.backupAlertEnabled().value_or(true) && notifications_) {
        notifications_->requestFirstAccess();
    }
    if (status.connected != backup_.connected || status.configured != backup_.configured ||
        status.destinationName != backup_.destinationName || status.running == std::optional<bool>(true)) {
        setBackupStartUnavailable(false);
    }
    if (status != backup_) setBackup(status);
    if (backupStarted_ && status.running == std::optional<bool>(false)) setBackupStarted(false);
}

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
                    status = *disk_;
                } else {
                    status.volume = *volume;
                }
                if (volume->sampledAt >= status.volume.sampledAt) status.volume = *volume;
                if (!disk_ || *disk_ != status) setDisk(std::move(status));
                updateVolumeAge();
            }
            if (done) done();
        });
    return task;
}

void AppModel::startBackup(Done done) {
    if (!live_ || startingBackup_) {
        finish(std::move(done));
        return;
    }
    setStartingBackup(true);
    LiveOperations* live = live_;
    onEngine<bool>([live, keep = engine_] { return live->startBackup(); },
                   [this, done = std::move(done)](bool started) mutable {
                       onEngine<BackupStatus>(
                           [keep = engine_] { return keep->backupStatus(); },
                           [this, started, done = std::move(done)](BackupStatus status) {
                               installBackup(status);
                               bool unavailable = !started && backup_.running != std::optional<bool>(true);
                               setBackupStartUnavailable(unavailable);
                               setBackupStarted(started);
                               setStartingBackup(false);
                               if (done) done();
                           });
                   });
}

void AppModel::refreshData(bool showScanProgress, Done done) {
    refreshDisk([this, showScanProgress, done = std::move(done)]() mutable {
        // The spot list and the history are read at the same time, the last
        // scans one spot after another.
        struct Load {
            std::vector<SpotInfo> spots;
            ScanMap found;
            bool scansInstalled = false;
            std::optional<std::vector<JournalEntry>> history;
            Done done;
        };
        auto load = std::make_shared<Load>();
        load->done = std::move(done);
        auto finishLoad = [this](const std::shared_ptr<Load>& l) {
            updateHistory(std::move(*l->history), std::move(l->done));
        };
        const auto visit = [this, load, showScanProgress](std::size_t index, std::function<void()> next) {
            const SpotInfo& spot = load->spots[index];
            if (showScanProgress) {
                setScanDetail("Loading " + Display::spotTitle(spot) + " (" + std::to_string(index + 1) + " of " +
                              std::to_string(load->spots.size()) + ")");
            }
            std::string spotID = spot.id;
            onEngine<std::optional<SpotScan>>([keep = engine_, spotID] { return keep->lastScan(spotID); },
                                              [load, spotID, next = std::move(next)](std::optional<SpotScan> scan) {
                                                  if (scan) load->found.emplace(spotID, std::move(*scan));
                                                  next();
                                              });
        };
        const auto scansRead = [this, weak = std::weak_ptr<Load>(load), showScanProgress, finishLoad] {
            auto l = weak.lock();
            if (!l) return;
            installScans(std::move(l->found));
            if (showScanProgress) setScanDetail(std::nullopt);
            l->scansInstalled = true;
            if (l->history) finishLoad(l);
        };
        onEngine<std::vector<JournalEntry>>([keep = engine_] { return keep->history(historyLimit); },
                                            [load, finishLoad](std::vector<JournalEntry> entries) {
                                                load->history = std::move(entries);
                                                if (load->scansInstalled) finishLoad(load);
                                            });
        onEngine<std::vector<SpotInfo>>([keep = engine_] { return keep->spots(); },
                                        [this, load, visit, scansRead](std::vector<SpotInfo> list) {
                                            if (list != spots_) setSpots(list);
                                            load->spots = std::move(list);
                                            inTurn(load->spots.size(), visit, scansRead);
                                        });
    });
}

void AppModel::updateHistory(std::vector<JournalEntry> entries, Done done) {
    if (entries == history_) {
        if (done) done();
        return;
    }
    // Skipped and failed entries, by plan; each plan's status is read once.
    struct Details {
        std::vector<JournalEntry> entries;
        std::vector<std::pair<std::string, std::vector<JournalEntry>>> groups;
        TextMap details;
    };
    auto work = std::make_shared<Details>();
    std::map<std::string, std::vector<JournalEntry>> byPlan;
    for (const JournalEntry& entry : entries) {
        if (entry.result == ItemResult::skipped || entry.result == ItemResult::failed) {
            byPlan[entry.planID].push_back(entry);
        }
    }
    work->groups.assign(byPlan.begin(), byPlan.end());
    work->entries = std::move(entries);
    const auto visit = [this, work](std::size_t index, std::function<void()> next) {
        std::string planID = work->groups[index].first;
        onEngine<std::optional<PlanStatus>>(
            [keep = engine_, planID] { return keep->planStatus(planID); },
            [w = work, index, next = std::move(next)](std::optional<PlanStatus> status) {
                if (status) {
                    for (const JournalEntry& entry : w->groups[index].second) {
                        std::optional<SkipReason> first;
                        bool matched = false;
                        bool agree = true;
                        for (const ItemOutcome& outcome : status->outcomes) {
                            if (outcome.result != entry.result || outcome.bytes != entry.bytes) continue;
                            if (!matched) {
                                matched = true;
                                first = outcome.reason;
                            } else if (outcome.reason != first) {
                                agree = false;
                            }
                        }
                        if (matched && first && agree) w->details[entry.id] = Display::reason(*first);
                    }
                }
                next();
            });
    };
    inTurn(work->groups.size(), visit, [this, work, done = std::move(done)] {
        setHistoryDetails(std::move(work->details));
        setHistory(std::move(work->entries));
        if (done) done();
    });
}

} // namespace bw
