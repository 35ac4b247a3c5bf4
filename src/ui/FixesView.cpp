/*
 * Shows the model's fixes and background items as cards and turns button presses into model calls.
 * The constructor lays out the lasting page and ties five model signals to rebuild(), which
 * computes the rows anew and replaces the whole of content_ instead of updating it in place.
 * fixCard() and inventoryCard() build under that content_ and leave their buttons in buttons_ and
 * refresh_, so those pointers serve only until the next rebuild. press() runs a fix at once or
 * opens a confirmation, whose outcome reaches the model as runFix() or cancelFix().
 */
#include "ui/FixesView.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/Confirmation.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/ScrollingPage.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bw {
namespace {

QString fixText(const std::string& text) { return QString::fromStdString(text); }
// A string_view need not end in a null character, so its length is passed along.
QString fixText(std::string_view text) { return QString::fromUtf8(text.data(), int(text.size())); }

StyledText* fixCaption(const QString& text, QWidget* parent, AdaptiveColor color = Theme::primary) {
    return new StyledText(text, TextStyle::of(Theme::caption(), color), parent);
}

// The layout has no parent yet; the one it is added to takes it over.
QVBoxLayout* fixColumn(int spacing) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

FixesView::FixesView(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    QVBoxLayout* column = scrollingPage(this, 14);
    QWidget* page = column->parentWidget();
    column->addWidget(new PageHeader(QStringLiteral("Fixes"),
                                     QStringLiteral("Small repairs. Each one says what it does."), nullptr, page));
    cards_ = fixColumn(14);
    column->addLayout(cards_);
    column->addStretch(1);

    // rebuild() reads every value again, so it does not matter which signal called it. The signals
    // must share one signature to stand in one list.
    for (auto signal : {&AppModel::latestFixesChanged, &AppModel::runningFixChanged, &AppModel::fixErrorsChanged,
                        &AppModel::launchInventoryChanged, &AppModel::facilitiesChanged})
        connect(&model_, signal, this, &FixesView::rebuild);
    // The signals tell only of changes, so the values the model already holds are shown here.
    rebuild();
}

void FixesView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Show events come again whenever the widget is hidden and shown; only the first one loads.
    if (appeared_) return;
    appeared_ = true;
    // Tied to this screen: a screen that is gone asks for nothing more.
    QPointer<FixesView> self(this);
    model_.refreshMaintenance([self] {
        // The inventory is tested when the history has arrived, not when the screen appears, so
        // one that was loaded in the meantime is not read a second time.
        if (!self || self->model_.launchInventory()) return;
        self->model_.refreshLaunchInventory();
    });
}

void FixesView::rebuild() {
    FixInputs in;
    in.latestFixes = model_.latestFixes();
    in.runningFix = model_.runningFix();
    in.fixErrors = model_.fixErrors();
    in.locked = locked(model_.isPreview());
    rows_.clear();
    for (Fix fix : listedFixes(model_.isPreview(), model_.facilities())) rows_.push_back(presentFix(fix, in));

    // Not deleted on the spot: a rebuild can start from a click on a button inside this content,
    // by way of press() and a model signal, and that button must survive until its click has been
    // delivered.
    if (content_) content_->deleteLater();
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // These point into the content just given up; fixCard() enters the new ones.
    buttons_.clear();
    for (const FixRow& row : rows_) column->addWidget(fixCard(row));
    column->addWidget(inventoryCard());
    // content_ was made without a parent and gets its parent from this layout.
    cards_->addWidget(content_);
    applyAppearance(content_, appearance());
}

// Needs the new content_ as parent, so rebuild() must have created it before the call. The same
// holds for inventoryCard().
Card* FixesView::fixCard(const FixRow& row) {
    auto* card = new Card(content_);
    auto* body = new QWidget(card);
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(15);
    auto* left = fixColumn(5);
    left->addWidget(new HeadingText(fixText(row.title), 17, body));
    left->addWidget(new StyledText(fixText(row.effect), TextStyle::of(Theme::callout()), body));
    left->addWidget(fixCaption(fixText(row.scope), body, Theme::muted));
    left->addWidget(new CaptionText(fixText(row.lastRun), body));
    left->addStretch(1);
    line->addLayout(left, 1);
    auto* right = fixColumn(7);
    auto* button = new ActionButton(fixText(row.button), false, body);
    button->setEnabled(row.enabled);
    // The lambda takes a copy of the fix, not the row: the row lives in rows_, which the next
    // rebuild clears while the old button may still exist.
    const Fix fix = row.fix;
    connect(button, &ActionButton::clicked, this, [this, fix] { press(fix); });
    buttons_[fix] = button;
    right->addWidget(button, 0, Qt::AlignRight);
    switch (row.status.kind) {
    case FixStatusKind::none: break;
    case FixStatusKind::running:
    case FixStatusKind::recorded:
        right->addWidget(fixCaption(fixText(row.status.text), body), 0, Qt::AlignRight);
        break;
    case FixStatusKind::error:
        right->addWidget(new IssueLabel(fixText(row.status.text), true, body), 0, Qt::AlignRight);
        break;
    }
    if (row.asksPassword)
        right->addWidget(fixCaption(QStringLiteral("Asks for your password"), body, Theme::muted), 0, Qt::AlignRight);
    right->addStretch(1);
    line->addLayout(right);
    card->addContent(body);
    return card;
}

Card* FixesView::inventoryCard() {
    auto* card = new Card(content_);
    card->contentLayout()->setSpacing(8);
    auto* header = new QWidget(card);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new HeadingText(QStringLiteral("Background items"), 17, header), 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    auto* refresh = new ActionButton(QStringLiteral("Refresh"), false, header);
    refresh->setEnabled(!locked(model_.isPreview()));
    connect(refresh, &ActionButton::clicked, this, [this] { model_.refreshLaunchInventory(); });
    refresh_ = refresh;
    headerRow->addWidget(refresh, 0, Qt::AlignVCenter);
    card->addContent(header);
    if (auto hint = backgroundItemsHint(model_.isPreview(), model_.facilities()))
        card->addContent(fixCaption(fixText(*hint), card, Theme::muted));

    const auto& inventory = model_.launchInventory();
    // No inventory means that none has been read yet, unlike one without jobs. The spinner needs
    // no stopping: launchInventoryChanged rebuilds the card.
    if (!inventory) {
        card->addContent(new Spinner(card));
        return card;
    }
    if (!inventory->coverage.complete) card->addContent(new CaptionText(QStringLiteral("Partial inventory"), card));
    // Independent of the caption above: a partial inventory without jobs shows both lines.
    if (inventory->jobs.empty())
        card->addContent(fixCaption(QStringLiteral("No background items found."), card, Theme::muted));
    for (const LaunchJob& job : inventory->jobs) {
        const LaunchJobRow row = presentLaunchJob(job, model_.isPreview());
        card->addContent(new Divider(card));
        auto* item = new QWidget(card);
        auto* line = new QHBoxLayout(item);
        line->setContentsMargins(0, 0, 0, 0);
        auto* left = fixColumn(4);
        left->addWidget(new StyledText(fixText(row.label), TextStyle::of(Theme::callout(QFont::Medium)), item));
        if (row.program) {
            auto* path = new PathText(fixText(*row.program), item);
            path->setMaximumLines(2);
            left->addWidget(path);
        } else {
            left->addWidget(new CaptionText(QStringLiteral("Program unknown"), item));
        }
        // Present only in the preview; see presentLaunchJob().
        if (row.signer) left->addWidget(new CaptionText(fixText(*row.signer), item));
        line->addLayout(left, 1);
        auto* right = fixColumn(4);
        right->addWidget(new CaptionText(fixText(row.status), item), 0, Qt::AlignRight);
        if (row.missing) right->addWidget(new CaptionText(QStringLiteral("Program missing"), item), 0, Qt::AlignRight);
        right->addStretch(1);
        line->addLayout(right);
        card->addContent(item);
    }
    return card;
}

// Looks the fix up by itself and does not consult the row, so whether its button is enabled plays
// no part here.
void FixesView::press(Fix fix) {
    const FixDetails& details = Fixes::details(fix);
    if (!details.confirmation) {
        model_.runFix(fix);
        return;
    }
    // confirmation_ clears itself when the box is deleted, but confirming_ has to be reset by hand
    // when the box finishes.
    confirming_ = fix;
    confirmation_ =
        confirm(this, {fixText(details.title), fixText(*details.confirmation), QStringLiteral("Run")}, [this, fix] {
            // Reset before the run, so that whatever runFix() sets off no longer sees a pending
            // confirmation. The box is a child of this view and goes with it, which keeps `this`
            // valid here.
            confirming_.reset();
            model_.runFix(fix);
        });
    QMessageBox* box = confirmation_;
    // confirm() connected its own handler first, and Qt calls handlers in the order of connection.
    // After Run the fix has therefore been started already and this reset changes nothing; after
    // Cancel it is the only one.
    connect(box, &QDialog::finished, this, [this, box, fix] {
        confirming_.reset();
        // Declining is recorded in the history (Escape presses Cancel too).
        if (box->clickedButton() == cancelButton(*box)) model_.cancelFix(fix);
    });
}

QAbstractButton* FixesView::actionButton(Fix fix) const {
    auto found = buttons_.find(fix);
    // Null for a fix that is not listed on this machine.
    return found == buttons_.end() ? nullptr : found->second;
}

QAbstractButton* FixesView::refreshButton() const { return refresh_; }

} // namespace bw
