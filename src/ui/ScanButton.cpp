/*
 * Turns the model's scan state into a button with a spinner and a progress line beside it.
 * presentScanButton is a plain function of its inputs; refresh feeds it the model's current
 * values, keeps the answer in shown_ and pushes it into the three child widgets. The four model
 * signals all lead to refresh, and a press reads shown_ to choose between the two shell actions.
 */
#include "ui/ScanButton.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>

namespace bw {

ScanButtonPresentation presentScanButton(const ScanButtonInputs& in) {
    ScanButtonPresentation out;
    out.cancels = in.scanning;
    out.title = in.scanning ? "Cancel scan" : "Scan";
    // The filled look is for the idle button only: prominent true with scanning true gives false.
    out.prominent = in.prominent && !in.scanning;
    out.enabled = !in.busy;
    if (in.scanning) {
        // The model's own line wins over the count. Without it, a spotCount of 12 gives "Scanning
        // 12 locations..." and 0 gives the line without a number.
        if (in.scanDetail) out.progress = *in.scanDetail;
        else if (in.spotCount > 0) out.progress = "Scanning " + std::to_string(in.spotCount) + " locations...";
        else out.progress = "Scanning locations...";
    }
    return out;
}

ScanButton::ScanButton(AppModel& model, AppActions actions, bool prominent, QWidget* parent)
    : ThemedWidget(parent), model_(model), actions_(std::move(actions)), prominent_(prominent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    spinner_ = new Spinner(this);
    progress_ = new StyledText(QString(), TextStyle::of(Theme::number(13), Theme::muted), this);
    button_ = new ActionButton(QStringLiteral("Scan"), prominent, this);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(progress_, 0, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &ActionButton::clicked, this, [this] {
        // Decided by what the button showed when it was pressed.
        if (shown_.cancels) actions_.cancelScan();
        else actions_.scan();
    });
    for (auto signal :
         {&AppModel::scanningChanged, &AppModel::scanDetailChanged, &AppModel::spotsChanged, &AppModel::busyChanged})
        connect(&model_, signal, this, &ScanButton::refresh);
    // The signals only tell of later changes, so the first state is drawn by hand.
    refresh();
}

void ScanButton::refresh() {
    shown_ =
        presentScanButton({model_.scanning(), model_.scanDetail(), model_.spots().size(), model_.busy(), prominent_});
    spinner_->setVisible(shown_.progress.has_value());
    progress_->setVisible(shown_.progress.has_value());
    progress_->setText(QString::fromStdString(shown_.progress.value_or(std::string())));
    button_->setText(QString::fromStdString(shown_.title));
    button_->setProminent(shown_.prominent);
    button_->setEnabled(shown_.enabled);
}

} // namespace bw
