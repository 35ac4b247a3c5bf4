/*
 * Keeps one optional status and shows it in a line under a button. A press, the first show and a
 * return of the application to the front can each replace it, and they go through setStatus, so
 * the stored value and the visible line change together.
 */
#include "ui/FullDiskAccessButton.hpp"

#include "ui/ActionButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/TextStyles.hpp"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace bw {

FullDiskAccessButton::FullDiskAccessButton(DesktopActions& desktop, bool preview, bool showInitialStatus,
                                           QWidget* parent)
    : ThemedWidget(parent), desktop_(desktop), preview_(preview), showInitialStatus_(showInitialStatus) {
    // The line starts hidden, so the column shows just the button until a status exists.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    button_ = new ActionButton(QString::fromUtf8(title), false, this);
    line_ = new StyledText(QString(), TextStyle::of(Theme::caption()), this);
    line_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line_->hide();
    column->addWidget(button_, 0, Qt::AlignRight);
    column->addWidget(line_, 0, Qt::AlignRight);
    connect(button_, &ActionButton::clicked, this,
            [this] { setStatus(desktop_.openFullDiskAccess() ? waiting : couldNotOpen); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A press leaves the waiting text, and coming back from the settings replaces it with a
        // fresh reading. Without a status, or while hidden, nothing is read.
        if (state == Qt::ApplicationActive && status_ && isVisible()) setStatus(probe());
    });
}

void FullDiskAccessButton::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // A status set before the first show is kept. Later shows stop at shownOnce_ and leave the
    // line as it is.
    if (showInitialStatus_ && !status_) setStatus(probe());
}

std::string FullDiskAccessButton::probe() const { return preview_ ? previewStatus : desktop_.fullDiskAccess(); }

void FullDiskAccessButton::setStatus(std::optional<std::string> status) {
    status_ = std::move(status);
    line_->setText(QString::fromStdString(status_.value_or(std::string())));
    line_->setVisible(status_.has_value());
}

} // namespace bw
