/*
 * Shows one request with its queue place and last error, and offers two buttons. The constructor
 * builds the widgets once and connects six signals of the shared ApprovalState to refresh, which
 * recomputes texts, visibility and enabled flags from the state as a whole. Presses leave through
 * the two callbacks; nothing here writes to the state.
 */
#include "ui/ApprovalPlaceholder.hpp"

#include "ui/ActionButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {

// The plan's id goes into a label and its action is copied, so the plan need not outlive this
// call. The state is held by reference and must outlive the widget.
ApprovalPlaceholder::ApprovalPlaceholder(const Plan& plan, ApprovalState& state, std::function<void()> deny,
                                         std::function<void()> approve, QWidget* parent)
    : QWidget(parent), state_(state), action_(plan.action) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    auto* title = new QLabel(QStringLiteral("Agent request"), this);
    QFont heading = title->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    heading.setBold(true);
    title->setFont(heading);
    queue_ = new QLabel(this);
    queue_->setObjectName(QStringLiteral("queue"));
    auto* id = new QLabel(QString::fromStdString(plan.id), this);
    id->setObjectName(QStringLiteral("planID"));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    column->addWidget(queue_);
    column->addWidget(title);
    column->addWidget(id);
    column->addWidget(error_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    deny_ = new ActionButton(QStringLiteral("Deny"), true, this);
    deny_->setObjectName(QStringLiteral("deny"));
    deny_->setFocusPolicy(Qt::StrongFocus);
    approve_ = new ActionButton(QStringLiteral("Move to Trash"), false, this);
    approve_->setObjectName(QStringLiteral("approve"));
    approve_->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(deny_);
    buttons->addWidget(approve_);
    column->addLayout(buttons);

    // Neither callback is tested before it is called, so both must hold a target.
    connect(deny_, &ActionButton::clicked, this, [deny = std::move(deny)] { deny(); });
    connect(approve_, &ActionButton::clicked, this, [approve = std::move(approve)] { approve(); });
    for (auto signal : {&ApprovalState::busyChanged, &ApprovalState::errorChanged, &ApprovalState::armedChanged,
                        &ApprovalState::approvalBlockedChanged, &ApprovalState::positionChanged,
                        &ApprovalState::totalChanged})
        connect(&state_, signal, this, &ApprovalPlaceholder::refresh);
    refresh();
    // Deny holds the focus once the panel is on screen.
    QTimer::singleShot(0, deny_, [button = deny_] { button->setFocus(Qt::OtherFocusReason); });
}

void ApprovalPlaceholder::refresh() {
    // A single request shows no counter; position 2 with a total of 3 reads "2 of 3".
    const bool queued = state_.total() >= 2;
    queue_->setVisible(queued);
    queue_->setText(queued ? QStringLiteral("%1 of %2").arg(state_.position()).arg(state_.total()) : QString());
    error_->setVisible(state_.error().has_value());
    error_->setText(state_.errorText());
    deny_->setEnabled(!state_.busy());
    // action_ is fixed at construction, so a plan with another action keeps this disabled whatever
    // the state reports.
    approve_->setEnabled(!state_.busy() && state_.armed() && !state_.approvalBlocked() &&
                         action_ == CleanAction::trash);
}

} // namespace bw
