/*
 * Builds the review panel from presentReview and keeps its changing parts current. The constructor
 * creates the widgets, choosing either a plain button or a hold control for the plan's lifetime in
 * this view. Later, setBusy and setContext store the new inputs, update shown_ and push it to the
 * widgets through refresh and showContext. Those two helpers dereference widgets without a check,
 * so they may run only once the constructor has made them.
 */
#include "ui/CleanupReview.hpp"

#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QVBoxLayout>

namespace bw {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
} // namespace

CleanupReview::CleanupReview(CleanupReviewInputs inputs, std::function<void()> cancel, std::function<void()> confirm,
                             QWidget* parent)
    : ThemedWidget(parent), inputs_(std::move(inputs)) {
    // The values are matched to ReviewInputs by position, here and in setContext, so a reordered
    // field there must be reordered in both places.
    shown_ = presentReview(
        {inputs_.plan, inputs_.busy, locked(inputs_.preview), inputs_.backup, inputs_.now, inputs_.hasLocalSnapshot});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // For texts settled at construction: an unset one gets no widget at all, so it can't appear
    // later.
    auto add = [&](const std::optional<std::string>& text, TextStyle style) {
        if (text) column->addWidget(new StyledText(q(*text), std::move(style), content));
    };
    add(shown_.warning, TextStyle::of(Theme::callout()));
    add(shown_.summary, TextStyle::of(Theme::number(13)));
    // The lines that follow the model while the panel is open: made always,
    // shown while they have a text.
    auto line = [&](TextStyle style) {
        // Starts empty and is kept in a member, because a text that is missing now may arrive
        // through setContext and must then take its place in the column.
        auto* text = new StyledText(QString(), std::move(style), content);
        column->addWidget(text);
        return text;
    };
    backupLine_ = line(TextStyle::of(Theme::number(13)));
    snapshot_ = line(TextStyle::of(Theme::callout()));
    staleWarning_ = line(TextStyle::of(Theme::callout(QFont::Medium)));
    // Needs the three line widgets above to exist, and gives them their first texts and
    // visibility.
    showContext();
    if (shown_.previewCaption) column->addWidget(new CaptionText(q(std::string(previewCaption)), content));
    column->addWidget(new CleanupItems(inputs_.plan, std::nullopt, std::nullopt, rowLimit, false, content));

    spinner_ = new Spinner;
    cancel_ = new ActionButton(QStringLiteral("Cancel"), false);
    std::vector<QWidget*> buttons{spinner_, cancel_};
    // Exactly one of hold_ and confirm_ is created; the other stays null. Both routes end in the
    // same confirm callback, and the hold control also gets the alert text.
    if (shown_.icloud) {
        hold_ = new HoldToConfirm(QStringLiteral("Move to Trash"), q(shown_.alertMessage), confirm, inputs_.hold);
        buttons.push_back(hold_);
    } else {
        confirm_ = new ActionButton(QStringLiteral("Move to Trash"), true);
        connect(confirm_, &ActionButton::clicked, this, [confirm] { confirm(); });
        buttons.push_back(confirm_);
    }
    connect(cancel_, &ActionButton::clicked, this, [cancel] { cancel(); });
    panel_ = new PanelLayout({QStringLiteral("Move to Trash")}, content, buttons, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    setFixedWidth(width);
    // Runs last because it touches the spinner and the buttons, so a view built while busy starts
    // with its buttons off.
    refresh();
}

// Sets the two dependent flags directly, by the same rule as presentReview, since no text depends
// on busy.
void CleanupReview::setBusy(bool busy) {
    inputs_.busy = busy;
    shown_.spinner = busy;
    shown_.buttonsEnabled = !busy;
    refresh();
}

void CleanupReview::setContext(const BackupStatus& backup, Date now, bool hasLocalSnapshot) {
    inputs_.backup = backup;
    inputs_.now = now;
    inputs_.hasLocalSnapshot = hasLocalSnapshot;
    // The presentation is worked out again in full so that the backup and staleness rules stay in
    // one place, then only the three lines with live widgets are copied over.
    const ReviewPresentation fresh = presentReview(
        {inputs_.plan, inputs_.busy, locked(inputs_.preview), inputs_.backup, inputs_.now, inputs_.hasLocalSnapshot});
    shown_.backupLine = fresh.backupLine;
    shown_.snapshot = fresh.snapshot;
    shown_.staleWarning = fresh.staleWarning;
    showContext();
}

void CleanupReview::showContext() {
    // Pairs pointers to the texts with their widgets, so the loop reads the current values in
    // shown_ without copying them.
    for (const auto& [text, widget] :
         {std::pair{&shown_.backupLine, backupLine_}, std::pair{&shown_.snapshot, snapshot_},
          std::pair{&shown_.staleWarning, staleWarning_}}) {
        // An unset text also clears the widget, so no old wording remains in it. Hiding it as well
        // lets the column close the gap.
        widget->setText(q(text->value_or(std::string())));
        widget->setVisible(text->has_value());
    }
}

void CleanupReview::refresh() {
    spinner_->setVisible(shown_.spinner);
    cancel_->setEnabled(shown_.buttonsEnabled);
    // Tests both pointers because a given plan has only one of the two controls.
    if (confirm_) confirm_->setEnabled(shown_.buttonsEnabled);
    if (hold_) hold_->setEnabled(shown_.buttonsEnabled);
}

} // namespace bw
