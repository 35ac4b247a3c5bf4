// The periodic work of the shell: the poll loop, process sampling and the
// live volume readout, and the reconcile that retunes them whenever what is
// on screen changes. Every loop sleeps its period after its pass has ended.
#include "app/AppModel.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/MainWindow.hpp"

namespace bw {

void AppDelegate::afterPass() {
    if (!options_.smoke) model_->refreshAlerts();
    reconcileMenuBar();
}

void AppDelegate::poll(std::function<void()> done) {
    // The scheduler decides from the model's state and a running scan whether this tick does
    // anything. A skipped tick still calls done at once, because the loop sleeps its next period
    // only after the pass has ended.
    const PollScheduler::Pass pass = scheduler_.pass(model_->waking(), scanTask_ != nullptr, model_->busy());
    if (!pass.ran) return done();
    QPointer<AppDelegate> self(this);
    // The refresh may end after this object is gone, so the tail is guarded by the QPointer, while
    // done is called regardless.
    auto finish = [self, done = std::move(done)] {
        if (self) self->afterPass();
        done();
    };
    switch (pass.refresh) {
    case PollScheduler::Refresh::data: model_->refreshData(false, std::move(finish)); return;
    case PollScheduler::Refresh::disk: model_->refreshDisk(std::move(finish)); return;
    case PollScheduler::Refresh::none: finish(); return;
    }
}

// May be called after any change on screen: the reconciler is given the whole view and only the
// differences it returns are acted on.
void AppDelegate::reconcileSampling() {
    if (terminated_) return;
    ReadoutView view;
    view.waking = model_->waking();
    view.popoverShown = popoverShown();
    view.mainVisible = mainVisible();
    view.screen = navigation_.screen();
    view.watchAlertsEnabled = model_->watchAlertsEnabled();
    const ReadoutChanges changes = readouts_.reconcile(view);
    reconcileLiveReadouts(changes);
    // Empty means sampling stays as it is, true starts it and false stops it.
    if (!changes.sampling) return;
    if (*changes.sampling) {
        updateSampling(true, false);
        sampleRead_ = std::make_shared<ModelTask>(world_.events);
        QPointer<AppDelegate> self(this);
        processTask_ = std::make_unique<ShellLoop>(std::chrono::seconds(2), [self](std::function<void()> done) {
            // The observed flag goes out first and the loop is only built here. If sampling stops
            // before the flag is sent, resetting processTask_ empties the QPointer and the late
            // callback starts nothing.
            if (self) self->samplePass(std::move(done));
        });
        // The first read waits until the engine knows it is observed.
        samplingFlags_.whenSent([loop = QPointer<ShellLoop>(processTask_.get())] {
            if (loop) loop->start();
        });
    } else {
        // processTask_ is used without a null check, so a stop must follow an earlier start. The
        // loop ends before its read is cancelled, and the engine is told last that nobody observes
        // it.
        processTask_->cancel();
        processTask_.reset();
        if (sampleRead_) sampleRead_->cancel();
        sampleRead_.reset();
        model_->suspendSampling();
        updateSampling(false, false);
    }
}

void AppDelegate::updateSampling(bool observed, bool reset) { samplingFlags_.update(observed, reset); }

void AppDelegate::samplePass(std::function<void()> done) {
    QPointer<AppDelegate> self(this);
    // Held weakly, so a stop that cancels and drops sampleRead_ is noticed here: a late result
    // then skips afterPass but still ends the pass.
    std::weak_ptr<ModelTask> task = sampleRead_;
    model_->sampleProcesses(
        [self, task, done = std::move(done)] {
            const auto alive = task.lock();
            if (self && alive && !alive->cancelled()) self->afterPass();
            done();
        },
        sampleRead_);
}

void AppDelegate::reconcileLiveReadouts(const ReadoutChanges& changes) {
    if (changes.foreground) fleet_->setForeground(*changes.foreground, this, [](Result<void, NoError>) {});
    // Two levels of optional: an empty outer one leaves the loop alone, an empty inner one stops
    // it, and an inner 5 replaces it with a loop of period 5 seconds. The old loop and its read
    // are cancelled first in both of the latter cases.
    if (changes.liveVolume) {
        if (liveVolumeTask_) liveVolumeTask_->cancel();
        if (liveVolumeRead_) liveVolumeRead_->cancel();
        liveVolumeTask_.reset();
        if (const auto seconds = *changes.liveVolume) {
            QPointer<AppDelegate> self(this);
            liveVolumeTask_ =
                std::make_unique<ShellLoop>(std::chrono::seconds(*seconds), [self](std::function<void()> done) {
                    if (self) self->liveVolumePass(std::move(done));
                });
            liveVolumeTask_->start();
        }
    }
}

void AppDelegate::liveVolumePass(std::function<void()> done) {
    QPointer<AppDelegate> self(this);
    QPointer<ShellLoop> loop(liveVolumeTask_.get());
    auto finish = [self, loop, done = std::move(done)] {
        // Cancelled meanwhile: the readout ends without its last steps.
        if (self && loop && !loop->cancelled()) self->afterPass();
        done();
    };
    liveVolumeRead_ = model_->refreshVolume(finish);
    // Without a task to wait for, the pass is ended here. That is why finish was passed as a copy
    // and not moved.
    if (!liveVolumeRead_) finish();
}

} // namespace bw
