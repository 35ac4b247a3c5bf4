/*
 * Builds the Apps screen and keeps it in step with the model. The selection, the last leftovers
 * answer and the pending review are the state that lasts; rebuild() throws the list and details
 * cards away and makes them again from that state and a fresh snapshot of the model. Whoever
 * changes selection_ calls startLeftovers() and then rebuild(), so that the old answer is gone
 * before anything is drawn. Moving an app runs from moveToTrash() through openReview() to
 * confirmReview(), which hands the model the same review the user saw.
 */
#include "ui/InstalledAppsView.hpp"

#include "ui/ActionButton.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/Card.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/ScrollingPage.hpp"
#include "ui/Sheet.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeAccessibility.hpp"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace bw {
namespace {

QString appText(const std::string& text) { return QString::fromStdString(text); }

StyledText* appCaption(const std::string& text, QWidget* parent, AdaptiveColor color = Theme::muted) {
    return new StyledText(appText(text), TextStyle::of(Theme::caption(), color), parent);
}

// One application of the list: a button drawn as a rounded row, filled
// while selected; screen readers hear it as a checked (selected) button.
class AppRowButton final : public QAbstractButton, public Themed {
public:
    AppRowButton(const AppRow& row, bool selected, QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setChecked(selected);
        // paintEvent() never draws this text; the labels below show the name. It is set so that
        // the button has a name for screen readers.
        setText(appText(row.name));
        setFocusPolicy(Qt::StrongFocus);
        // As wide as the list, as tall as the name's lines need there.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(9, 9, 9, 9);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(new StyledText(appText(row.name), TextStyle::of(Theme::callout(QFont::DemiBold)), this));
        auto* version = new CaptionText(appText(row.version), this);
        version->setMaximumLines(1);
        texts->addWidget(version);
        texts->addWidget(new CaptionText(appText(row.lastOpened), this));
        texts->addStretch(1);
        line->addLayout(texts, 1);
        line->addWidget(new RowSize(appText(row.size), this), 0, Qt::AlignTop);
        // Lets a click on a label reach the button, so the whole row responds. It covers only the
        // children that exist by now, so it stays after the last one is added.
        for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    Appearance appearance() const override { return appearance_; }
    // Child widgets hold their own appearance and are told separately; the row's own colours are
    // looked up at the next paint.
    void setAppearance(Appearance appearance) override {
        appearance_ = appearance;
        applyAppearanceToChildren(this, appearance);
        update();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, (isChecked() ? Theme::sidebarSelection : Theme::raised).in(appearance_));
        // The fill tells only whether the row is selected, so keyboard focus gets an outline. The
        // painter has no brush by default, so drawPath adds the edge and leaves the fill alone.
        if (hasFocus()) {
            painter.setPen(QPen(Theme::buttonEdge.in(appearance_), 1));
            painter.drawPath(shape);
        }
    }

private:
    Appearance appearance_ = Appearance::light;
};

} // namespace

InstalledAppsView::InstalledAppsView(AppModel& model, DesktopActions& desktop, QWidget* parent)
    : ThemedWidget(parent), model_(model), desktop_(desktop) {
    // A preview has its selection from the start; otherwise it stays empty until appeared().
    selection_ = initialAppSelection(model_.isPreview(), model_.appInventory());
    setAcceptDrops(true);

    QVBoxLayout* column = scrollingPage(this, 14);
    QWidget* page = column->parentWidget();

    auto* trailing = new QWidget(page);
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* openTrash = new ActionButton(QStringLiteral("Open Trash"), false, trailing);
    connect(openTrash, &ActionButton::clicked, this, [this] { desktop_.openTrash(); });
    auto* refresh = new ActionButton(QStringLiteral("Refresh"), false, trailing);
    connect(refresh, &ActionButton::clicked, this, [this] { model_.refreshApps(); });
    openTrash_ = openTrash;
    refresh_ = refresh;
    buttons->addWidget(openTrash);
    buttons->addWidget(refresh);
    column->addWidget(
        new PageHeader(QStringLiteral("Apps"),
                       QStringLiteral("Apps on this computer. Select one to see its size and the files it "
                                      "leaves behind."),
                       trailing, page));
    loading_ = new Spinner(page);
    column->addWidget(loading_);
    partial_ = new CaptionText(QStringLiteral("Partial inventory"), page);
    column->addWidget(partial_);
    empty_ = appCaption("No app bundles found.", page);
    column->addWidget(empty_);
    columns_ = new QWidget(page);
    columnsLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, columns_);
    columnsLayout_->setContentsMargins(0, 0, 0, 0);
    columnsLayout_->setSpacing(appColumnsSpacing);
    column->addWidget(columns_);
    column->addStretch(1);

    // The braced list compiles only while these signals share one signature. The inventory signal
    // is connected apart from them, because the selection must be checked against the new keys
    // before the rebuild.
    for (auto signal : {&AppModel::loadingAppsChanged, &AppModel::busyChanged, &AppModel::appTrashMovedChanged})
        connect(&model_, signal, this, &InstalledAppsView::rebuild);
    connect(&model_, &AppModel::appInventoryChanged, this, &InstalledAppsView::inventoryChanged);
    rebuild();
}

// Copies the model's values, inventory included, so that one rebuild works from a single snapshot.
AppsInputs InstalledAppsView::inputs() const {
    AppsInputs in;
    in.inventory = model_.appInventory();
    in.loading = model_.loadingApps();
    in.busy = model_.busy();
    in.moved = model_.appTrashMoved();
    in.locked = locked(model_.isPreview());
    in.preview = model_.isPreview();
    return in;
}

void InstalledAppsView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible, but the first load and selection
    // must happen once.
    if (appeared_) return;
    appeared_ = true;
    appeared();
}

void InstalledAppsView::appeared() {
    // Sets the selection before startLeftovers(), which reads it. A selection made in the meantime
    // is kept, though its leftovers are asked for again.
    auto selectFirst = [this] {
        selection_ = appearedSelection(selection_, model_.appInventory());
        startLeftovers();
        rebuild();
    };
    if (model_.appInventory()) {
        selectFirst();
        return;
    }
    // With no inventory there is no application to ask about, so this only clears the answer and
    // moves the generation on.
    startLeftovers();
    // The refresh may finish after the screen is gone. selectFirst holds a plain this, so self has
    // to be tested before it is called.
    QPointer<InstalledAppsView> self(this);
    model_.refreshApps([self, selectFirst] {
        if (self) selectFirst();
    });
}

void InstalledAppsView::select(AppSelection key) {
    // Choosing the current key again keeps the answer already held and asks the model nothing.
    if (key == selection_) return;
    selection_ = std::move(key);
    startLeftovers();
    rebuild();
}

void InstalledAppsView::startLeftovers() {
    // Counts up even when nothing is selected, so that every earlier request goes stale. If app A
    // was asked under 5 and app B under 6, a late reply for A still carries 5 and is dropped.
    ++leftoversGeneration_;
    leftovers_.reset();
    const InstalledApp* app = selectedApp(model_.appInventory(), selection_);
    if (!app) return;
    const std::uint64_t generation = leftoversGeneration_;
    // The key and the identity flag are copied for the callback, because app points into an
    // inventory that a refresh may replace before the reply comes.
    const AppInventoryKey key = app->id();
    const bool identified = app->file.has_value() && app->bundleID().has_value();
    QPointer<InstalledAppsView> self(this);
    model_.appLeftovers(key, [self, generation, key, identified](AppModel::LeftoversReply reply) {
        // An answer for an earlier selection, or without the live engine, changes nothing.
        if (!self || generation != self->leftoversGeneration_ || self->selection_ != key || !reply.live) return;
        const bool missing = !reply.report.has_value();
        // An answer without a report is stored too; it is what turns the spinner into the
        // could-not-check line.
        self->leftovers_ = LeftoversAnswer{key, std::move(reply.report)};
        // For an unidentified application a missing report is expected and the details already say
        // so, so the error is kept for one that had an identity.
        if (missing && identified) self->model_.setErrorMessage(std::string(appChangedText));
        self->rebuild();
    });
}

void InstalledAppsView::inventoryChanged() {
    AppSelection kept = selectionAfterRefresh(selection_, model_.appInventory());
    // A key that is still listed keeps its answer; only a dropped selection clears it.
    if (kept != selection_) {
        selection_ = std::move(kept);
        startLeftovers();
    }
    rebuild();
}

void InstalledAppsView::rebuild() {
    const AppsInputs in = inputs();
    header_ = presentAppsHeader(in);
    openTrash_->setVisible(header_.openTrash);
    refresh_->setEnabled(header_.refreshEnabled);
    loading_->setVisible(header_.loading);
    partial_->setVisible(header_.partial);
    empty_->setVisible(header_.empty);

    // A rebuild can start from a click on a button inside one of these cards, by way of select().
    // Deleting at once would destroy the button while it is still handling that click, so the card
    // is hidden now and deleted from the event loop.
    for (Card* old : {list_, detailsCard_}) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    list_ = nullptr;
    detailsCard_ = nullptr;
    // These pointers lead into the old cards. Clearing them makes the accessors return null or the
    // new widgets, never one waiting to be deleted.
    move_ = nullptr;
    rows_.clear();
    reveals_.clear();
    details_.reset();
    columns_->setVisible(in.inventory.has_value());
    // Also guards listCard(), which reads the model's inventory without a check.
    if (!in.inventory) return;
    list_ = listCard();
    if (const InstalledApp* app = selectedApp(in.inventory, selection_)) {
        // details_ has to be filled first, because detailsCard() dereferences it.
        details_ = presentAppDetails(*app, in, leftovers_);
        detailsCard_ = detailsCard(*app);
    }
    // Forced, because the new cards are not in the layout yet even when the side-by-side state has
    // not changed.
    arrange(true);
    // Newly made cards do not know the current appearance until it is passed down.
    applyAppearance(columns_, appearance());
}

// Empties the layout and fills it again for the current width. takeAt() hands back layout items,
// not widgets, so deleting them leaves the cards alive as children of columns_.
void InstalledAppsView::arrange(bool force) {
    // The width the columns take inside the page padding.
    const bool side = appsSideBySide(width() - 2 * screenPadding);
    if (side == sideBySide_ && !force) return;
    sideBySide_ = side;
    while (columnsLayout_->count() > 0) delete columnsLayout_->takeAt(0);
    if (side) {
        columnsLayout_->setDirection(QBoxLayout::LeftToRight);
        // The stretch of 1 gives spare width to the list, while the details stay between 265 and
        // 340.
        if (list_) {
            list_->setMinimumWidth(appListMinimum);
            columnsLayout_->addWidget(list_, 1, Qt::AlignTop);
        }
        if (detailsCard_) {
            detailsCard_->setMinimumWidth(appDetailsMinimum);
            detailsCard_->setMaximumWidth(appDetailsMaximum);
            columnsLayout_->addWidget(detailsCard_, 0, Qt::AlignTop);
        }
    } else {
        // Stacked, the details go above the list, so they are not pushed below a long run of rows.
        columnsLayout_->setDirection(QBoxLayout::TopToBottom);
        if (detailsCard_) {
            // A resize moves the same cards from one arrangement to the other, so the limits set
            // for two columns must be lifted; a left-over maximum of 340 would keep the card
            // narrow.
            detailsCard_->setMinimumWidth(0);
            detailsCard_->setMaximumWidth(QWIDGETSIZE_MAX);
            columnsLayout_->addWidget(detailsCard_);
        }
        if (list_) {
            list_->setMinimumWidth(0);
            columnsLayout_->addWidget(list_);
        }
    }
}

void InstalledAppsView::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    // Not forced, so a resize that stays on the same side of the limit leaves the layout as it is.
    arrange(false);
}

Card* InstalledAppsView::listCard() {
    auto* card = new Card(columns_);
    card->contentLayout()->setSpacing(0);
    for (const InstalledApp& app : model_.appInventory()->apps) {
        const AppInventoryKey key = app.id();
        auto* row = new AppRowButton(presentAppRow(app), selection_ == key, card);
        connect(row, &QAbstractButton::clicked, this, [this, key] { select(key); });
        rows_.push_back(row);
        card->addContent(row);
    }
    return card;
}

// Needs details_ filled for this same application. The app reference leads into the snapshot local
// to rebuild(), so the handlers connected here copy what they use.
Card* InstalledAppsView::detailsCard(const InstalledApp& app) {
    const AppDetails& shown = *details_;
    auto* card = new Card(columns_);
    card->contentLayout()->setSpacing(10);
    card->addContent(new HeadingText(appText(shown.name), 19, card));
    auto* path = new PathText(appText(shown.path), card);
    path->setMaximumLines(2);
    card->addContent(path);
    card->addContent(appCaption(shown.signer, card));
    auto* move = new ActionButton(QStringLiteral("Move app to Trash"), false, card);
    move->setEnabled(shown.moveEnabled);
    connect(move, &ActionButton::clicked, this, [this, app] { moveToTrash(app); });
    move_ = move;
    // Added through the layout to pass the alignment, which keeps the button at its own width
    // instead of the card's.
    card->contentLayout()->addWidget(move, 0, Qt::AlignLeft);
    if (shown.note) card->addContent(appCaption(*shown.note, card));
    card->addContent(new Divider(card));
    card->addContent(appCaption("Files this app may leave behind. Check them before you remove anything.", card));
    switch (shown.leftovers) {
    case LeftoversState::loading: card->contentLayout()->addWidget(new Spinner(card), 0, Qt::AlignLeft); break;
    case LeftoversState::couldNotCheck: card->addContent(appCaption(std::string(couldNotCheckLeftovers), card)); break;
    case LeftoversState::report:
        for (const std::string& note : shown.reportNotes) card->addContent(appCaption(note, card));
        break;
    }
    const AppInventoryKey key = app.id();
    // There are rows only in the report state, since presentAppDetails() returns early in the
    // other two; the loop then adds nothing.
    for (const LeftoverRow& leftover : shown.rows) {
        auto* item = new QWidget(card);
        auto* stack = new QVBoxLayout(item);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        auto* leftoverPath = new PathText(appText(leftover.path), item);
        leftoverPath->setMaximumLines(2);
        stack->addWidget(leftoverPath);
        stack->addWidget(new CaptionText(appText(leftover.caption), item));
        auto* reveal = new ActionButton(QString::fromUtf8(revealTitle.data(), int(revealTitle.size())), false, item);
        reveal->setEnabled(shown.revealEnabled);
        const std::string target = leftover.rawPath;
        connect(reveal, &ActionButton::clicked, this, [this, key, target] {
            // The inner callback takes the desktop and a copy of the path, not the view, so it
            // does not depend on this screen still being there when the model calls it.
            DesktopActions& desktop = desktop_;
            model_.withCurrentApp(key, [&desktop, target] { desktop.reveal(target); });
        });
        reveals_.push_back(reveal);
        stack->addWidget(reveal, 0, Qt::AlignLeft);
        card->addContent(item);
    }
    return card;
}

void InstalledAppsView::moveToTrash(const InstalledApp& app) {
    QPointer<InstalledAppsView> self(this);
    model_.reviewApp(app, [self](std::optional<AppTrashReview> review) {
        // Without a review, or with the screen already gone, nothing opens.
        if (self && review) self->openReview(std::move(*review));
    });
}

void InstalledAppsView::openReview(AppTrashReview review) {
    // A copy stays here for confirmReview(), because the original is moved into the panel below.
    review_ = review;
    if (sheet_) sheet_->finish();
    sheet_ = new Sheet(window());
    // The sheet deletes itself on closing, and the QPointer sheet_ then becomes null, which is why
    // each use tests it first.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->setPanel(new AppRemovalReview(
        model_, std::move(review), [this] { cancelReview(); }, [this] { confirmReview(); }));
    // Closing the sheet itself counts as cancelling: the review is forgotten, so nothing is left
    // to confirm.
    sheet_->setCloseRequest([this] {
        review_.reset();
        return true;
    });
    applyAppearance(sheet_, appearance());
    sheet_->open();
}

void InstalledAppsView::cancelReview() {
    review_.reset();
    if (sheet_) sheet_->finish();
}

void InstalledAppsView::confirmReview() {
    if (!review_) return;
    AppTrashReview confirmed = std::move(*review_);
    // Moving out of an optional leaves it engaged, so without this reset a second call would pass
    // the check above with an emptied review.
    review_.reset();
    if (sheet_) sheet_->finish();
    // The model would move nothing and say nothing while busy.
    if (model_.busy()) {
        model_.setErrorMessage(std::string(busyText));
        return;
    }
    model_.trashApp(std::move(confirmed));
}

// An index outside the current rows gives null. The pointer holds only until the next rebuild().
QAbstractButton* InstalledAppsView::rowButton(int index) const {
    return index >= 0 && index < int(rows_.size()) ? rows_[std::size_t(index)] : nullptr;
}

QAbstractButton* InstalledAppsView::revealButton(int index) const {
    return index >= 0 && index < int(reveals_.size()) ? reveals_[std::size_t(index)] : nullptr;
}

void InstalledAppsView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts any drag with URLs; whether one names a listed application is settled at the drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void InstalledAppsView::dropEvent(QDropEvent* event) {
    AppSelection dropped = droppedApp(model_.appInventory(), event->mimeData()->urls());
    // A drop that matches nothing leaves the selection as it was.
    if (!dropped) {
        event->ignore();
        return;
    }
    select(std::move(dropped));
    event->acceptProposedAction();
}

} // namespace bw
