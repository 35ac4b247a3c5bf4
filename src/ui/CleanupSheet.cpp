#include "ui/CleanupSheet.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/Sheet.hpp"

#include <QTimer>

namespace bw {

CleanupSheet::CleanupSheet(AppModel& model, QWidget* window, DesktopActions& desktop, QObject* parent)
    : QObject(parent), model_(model), window_(window), desktop_(desktop) {
    connect(&model_, &AppModel::reviewChanged, this, &CleanupSheet::sync);
    connect(&model_, &AppModel::resultChanged, this, &CleanupSheet::sync);
    connect(&model_, &AppModel::busyChanged, this, [this] {
        if (CleanupReview* r = review()) r->setBusy(model_.busy());
    });
    for (auto signal : {&AppModel::backupChanged, &AppModel::diskChanged})
        connect(&model_, signal, this, &CleanupSheet::followModel);
    sync();
}

CleanupSheet::~CleanupSheet() { delete sheet_.data(); }

Sheet* CleanupSheet::sheet() const { return sheet_; }

CleanupReview* CleanupSheet::review() const {
    return sheet_ && shown_ == Shown::review ? qobject_cast<CleanupReview*>(sheet_->panel()) : nullptr;
}

CleanupResultView* CleanupSheet::result() const {
    return sheet_ && shown_ == Shown::result ? qobject_cast<CleanupResultView*>(sheet_->panel()) : nullptr;
}

void CleanupSheet::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    if (sheet_) sheet_->setAppearance(appearance);
}

Sheet* CleanupSheet::ensureSheet() {
    if (sheet_) return sheet_;
    sheet_ = new Sheet(window_);
    sheet_->setAppearance(appearance_);
    sheet_->setCloseRequest([this] { return closeRequested(); });
    connect(sheet_, &QObject::destroyed, this, [this] { shown_ = Shown::none; });
    return sheet_;
}

bool CleanupSheet::closeRequested() {
    // The model's change closes the sheet; the request itself never does.
    // Closing ends the review and drops any result held behind it, so none
    // opens in its place; a review being applied stays.
    if (shown_ == Shown::review && model_.busy()) return false;
    // The result first: with the review still held, the sheet does not
    // build the result's panel only to drop it.
    if (model_.result()) model_.setResult(std::nullopt);
    model_.dismissReview();
    return false;
}

void CleanupSheet::followModel() {
    if (CleanupReview* r = review()) {
        const auto& disk = model_.disk();
        r->setContext(model_.backup(), model_.now(), disk.has_value() && !disk->snapshots.empty());
    }
}

void CleanupSheet::sync() {
    const auto& plan = model_.review();
    if (plan) {
        if (shown_ == Shown::review && sheet_ &&
            sheet_->property("planID").toString() == QString::fromStdString(plan->id))
            return;
        const auto& disk = model_.disk();
        CleanupReviewInputs inputs{*plan,
                                   model_.busy(),
                                   model_.isPreview(),
                                   model_.backup(),
                                   model_.now(),
                                   disk.has_value() && !disk->snapshots.empty(),
                                   {}};
        AppModel& model = model_;
        const Plan confirmed = *plan;
        auto* view = new CleanupReview(
            std::move(inputs),
            [&model] {
                if (!model.busy()) model.dismissReview();
            },
            [&model, confirmed] { model.apply(confirmed, false); });
        Sheet* sheet = ensureSheet();
        sheet->setProperty("planID", QString::fromStdString(plan->id));
        sheet->setPanel(view);
        sheet->setDefaultButton(nullptr);
        shown_ = Shown::review;
        if (!sheet->isVisible()) sheet->open();
        return;
    }
    if (const auto& result = model_.result()) {
        // A result of another plan replaces the one shown.
        const QString resultID = QString::fromStdString(result->status.planID);
        if (shown_ == Shown::result && sheet_ && sheet_->property("resultID").toString() == resultID) return;
        AppModel& model = model_;
        auto* view =
            new CleanupResultView(*result, model_.isPreview(), desktop_, [&model] { model.setResult(std::nullopt); });
        Sheet* sheet = ensureSheet();
        sheet->setProperty("resultID", resultID);
        sheet->setPanel(view);
        sheet->setDefaultButton(view->doneButton());
        shown_ = Shown::result;
        if (!sheet->isVisible()) sheet->open();
        return;
    }
    // Applying ends the review just before it publishes the result: close
    // only when nothing follows within this turn, so the result takes the
    // review's place in the same sheet instead of in one about to be deleted.
    if (sheet_) {
        QTimer::singleShot(0, this, [this] {
            if (!sheet_ || model_.review() || model_.result()) return;
            shown_ = Shown::none;
            sheet_->finish();
        });
    }
}

} // namespace bw
