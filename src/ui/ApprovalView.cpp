/*
 * Builds the approval content from one presentation value and keeps it in step with the panel's
 * state. presentApproval turns the stored inputs and the current ApprovalState into shown_; the
 * constructor makes the fixed texts and the item list, and refresh computes shown_ anew on each
 * state signal and applies the parts that change. Presses leave through the two callbacks.
 */
#include "ui/ApprovalView.hpp"

#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QTimer>
#include <QVBoxLayout>

namespace bw {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
// Keeps an absent value absent, so the receiver can tell it from an empty text.
std::optional<QString> maybeText(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(text(*s)) : std::nullopt;
}

} // namespace

ApprovalView::ApprovalView(ApprovalViewInputs inputs, ApprovalState& state, std::function<void()> deny,
                           std::function<void()> approve, QWidget* parent)
    : ThemedWidget(parent), inputs_(std::move(inputs)), state_(state) {
    // Needed before the widgets: the heading, requester, backup line, snapshot and deny note are
    // read from it once. Refresh leaves those alone, so a text that has to follow the state needs
    // its own update there.
    shown_ = presentApproval({inputs_.plan, state_.busy(), state_.error(), state_.armed(), state_.approvalBlocked(),
                              state_.position(), state_.total(), locked(inputs_.preview), inputs_.backup, inputs_.now,
                              inputs_.hasLocalSnapshot});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    header_ = new QWidget(content);
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(5);
    TextFont semibold = Theme::number(13);
    semibold.font.setWeight(QFont::DemiBold);
    header->addWidget(new StyledText(text(shown_.heading), TextStyle::of(semibold), header_));
    // The agent's own name, as it gave it: painted text, never markup.
    header->addWidget(
        new StyledText(text(shown_.requestedBy), TextStyle::of(Theme::number(13), Theme::muted), header_));
    if (shown_.previewCaption) header->addWidget(new CaptionText(text(std::string(previewCaption)), header_));
    if (shown_.backupLine)
        header->addWidget(new StyledText(text(*shown_.backupLine), TextStyle::of(Theme::number(13)), header_));
    if (shown_.snapshot)
        header->addWidget(new StyledText(text(*shown_.snapshot), TextStyle::of(Theme::callout()), header_));
    // Last in the header, so the label that refresh appends in its place lands in the same spot.
    error_ = new IssueLabel(QString(), true, header_);
    header->addWidget(error_);
    column->addWidget(header_);
    column->addWidget(new CleanupItems(inputs_.plan, std::nullopt, inputs_.spots, rowLimit, true, content), 1);
    if (shown_.denyNote)
        column->addWidget(
            new StyledText(text(*shown_.denyNote), TextStyle::of(Theme::caption(), Theme::muted), content));

    spinner_ = new Spinner;
    deny_ = new ActionButton(QStringLiteral("Deny"), true);
    deny_->setObjectName(QStringLiteral("deny"));
    deny_->setFocusPolicy(Qt::StrongFocus);
    approve_ = new ActionButton(QStringLiteral("Move to Trash"), false);
    approve_->setObjectName(QStringLiteral("approve"));
    approve_->setFocusPolicy(Qt::NoFocus);
    connect(deny_, &ActionButton::clicked, this, [deny = std::move(deny)] { deny(); });
    connect(approve_, &ActionButton::clicked, this, [approve = std::move(approve)] { approve(); });
    panel_ = new PanelLayout({QStringLiteral("Agent request"), maybeText(shown_.kicker), maybeText(shown_.caption)},
                             content, {spinner_, deny_, approve_}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    setMinimumSize(minimumSize);

    for (auto signal :
         {&ApprovalState::busyChanged, &ApprovalState::errorChanged, &ApprovalState::armedChanged,
          &ApprovalState::approvalBlockedChanged, &ApprovalState::positionChanged, &ApprovalState::totalChanged})
        connect(&state_, signal, this, &ApprovalView::refresh);
    // Sets the first visibility and enabled flags, which the code above does not touch.
    refresh();
}

void ApprovalView::refresh() {
    // inputs_.now is the moment stored at creation, so it does not advance while the view is open.
    shown_ = presentApproval({inputs_.plan, state_.busy(), state_.error(), state_.armed(), state_.approvalBlocked(),
                              state_.position(), state_.total(), locked(inputs_.preview), inputs_.backup, inputs_.now,
                              inputs_.hasLocalSnapshot});
    panel_->setKicker(maybeText(shown_.kicker));
    panel_->setButtonCaption(maybeText(shown_.caption));
    // Each refresh with an error builds a new label, even for an unchanged text, and deletes the
    // old one at once, so a pointer from errorLabel() must not be kept across state changes.
    // Without an error the last label stays and is just hidden.
    if (shown_.error) {
        delete error_;
        error_ = new IssueLabel(text(*shown_.error), true, header_);
        // The new label missed any earlier appearance change, so it is given the current one here.
        applyAppearance(error_, appearance());
        header_->layout()->addWidget(error_);
    }
    error_->setVisible(shown_.error.has_value());
    spinner_->setVisible(shown_.spinner);
    deny_->setEnabled(shown_.denyEnabled);
    approve_->setEnabled(shown_.approveEnabled);
}

// The focus call waits for the event loop, after this show event is handled. With deny_ as the
// timer's context, it is dropped if the button is destroyed first.
void ApprovalView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Deny holds the focus once the view is on screen.
    QTimer::singleShot(0, deny_, [button = deny_] { button->setFocus(Qt::OtherFocusReason); });
}

} // namespace bw
