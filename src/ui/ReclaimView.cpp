/*
 * Draws the cleanup page from the model's current state and turns presses into model or desktop
 * calls. New spots, new scans or changed project roots discard the cards and build them again, a
 * changed selection updates the standing widgets in place, and busy or scanning changes touch just
 * the bottom bar. What must outlive a card, such as which ones are open or listed in full, is held
 * by the view, and a new card reads it while it is built. A press on an item or spot checkbox goes
 * to the model, whose change signals lead back to the refresh methods. The maps of cards and group
 * buttons hold plain pointers into the page, so they have to be emptied and refilled together with
 * it.
 */
#include "ui/ReclaimView.hpp"

#include "app/AppModel.hpp"
#include "app/CleanupSelection.hpp"
#include "app/Display.hpp"
#include "model/EnumText.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/CopyButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/PlainText.hpp"
#include "ui/ScanButton.hpp"
#include "ui/ScreenPage.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/SelectionCheckbox.hpp"
#include "ui/ShownFacilities.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The row comes back without a parent. The caller has to add it to a layout or set it on a widget,
// which then owns it.
QHBoxLayout* reclaimRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// "chevron.right" while closed, "chevron.down" while open, muted.
class Chevron final : public ThemedWidget {
public:
    // The open state is fixed at construction, so a card that opens or closes swaps in a new
    // chevron (see chevronOpen). The path points in paintEvent are laid out for this 12 by 12 box.
    Chevron(bool open, QWidget* parent) : ThemedWidget(parent), open_(open) { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color(Theme::muted), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath path;
        // The two shapes are the same three points with x and y swapped: (2.5, 4.5) for the open
        // arrow becomes (4.5, 2.5) for the closed one. A change to one shape needs the same change
        // in the other.
        if (open_) {
            path.moveTo(2.5, 4.5);
            path.lineTo(6, 8);
            path.lineTo(9.5, 4.5);
        } else {
            path.moveTo(4.5, 2.5);
            path.lineTo(8, 6);
            path.lineTo(4.5, 9.5);
        }
        painter.drawPath(path);
    }

private:
    bool open_;
};

// The card's head: the whole label is the button; its parts take no presses.
class CardHeadButton final : public QAbstractButton {
public:
    explicit CardHeadButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Both hints come from the layout that buildHead sets on the button, so the head is as tall as
    // its texts need. Before a layout is set they return an invalid size, which states no
    // preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // The labels and the badge are child widgets that paint themselves, so what remains here is
    // the keyboard focus frame. A one-pixel pen draws the right and bottom edges one pixel outside
    // the rectangle, hence the -1 adjustments that keep them inside the widget.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// The effect works on the widget together with its children, so one call fades a whole row. It
// changes the look alone and disables nothing. The widget owns the effect.
void dimRow(QWidget* widget) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(Theme::staleOpacity);
    widget->setGraphicsEffect(effect);
}

// A command shown for copying, with Copy and "Copy and open Terminal".
QWidget* commandLine(const std::string& command, DesktopActions& desktop, bool stretch) {
    // With `stretch` the text takes the spare width and pushes the buttons to the right edge;
    // without it the buttons follow the text and the spare width stays at the end. The handlers
    // hold `desktop` by reference, so it must outlive the widget, while the command is copied into
    // them. The returned widget has no parent until the caller's layout takes it.
    auto* line = new QWidget;
    auto* row = reclaimRow(8);
    line->setLayout(row);
    auto* text = new PathText(qs(command));
    row->addWidget(text, stretch ? 1 : 0, Qt::AlignVCenter);
    if (stretch) row->addStretch(0);
    row->addWidget(
        new CopyButton(qs(command), [&desktop](const QString& value,
                                               bool concealed) { desktop.copy(value.toStdString(), concealed); }),
        0, Qt::AlignVCenter);
    auto* terminal = new ActionButton(QString::fromUtf8(Reclaim::copyAndOpenTerminal));
    QObject::connect(terminal, &ActionButton::clicked, terminal,
                     [&desktop, command] { desktop.openTerminal(command); });
    row->addWidget(terminal, 0, Qt::AlignVCenter);
    if (!stretch) row->addStretch(1);
    return line;
}

} // namespace

// One spot's card: its head line and, while open, its details.
class ReclaimView::SpotCard final : public ThemedWidget {
public:
    // The card keeps its own copy of the spot, so it does not depend on the model's list staying
    // in place. The head has to come first: details are appended to the same column and must stand
    // below it. The view enters the card in `cards_` after this constructor returns, so nothing
    // here can look it up there.
    SpotCard(ReclaimView& view, SpotInfo spot, QWidget* parent)
        : ThemedWidget(parent), view_(view), spot_(std::move(spot)) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(14, 10, 14, 10);
        column_->setSpacing(10);
        buildHead();
        if (view_.expanded_.count(spot_.id)) buildDetails();
    }

    QAbstractButton* head() const { return head_; }

    // `opened_` exists just in cards that ask for project folders, and the call does nothing in
    // others. That lets the view call it on every card without checking first.
    void showProjectsOpened() {
        if (opened_) opened_->setVisible(view_.projectSettingsSource_ == spot_.id);
    }

    // Reads the selection back from the model into the existing widgets, so the card keeps its
    // focus and its open details. buildHead calls it once at its end, when no item boxes exist
    // yet; later calls come from the view. It needs `selectionLine_` to be set.
    void refreshSelection() {
        const AppModel& model = view_.model_;
        if (checkbox_) {
            static const std::set<std::string> none;
            const auto regenerable = model.regenerableItemsBySpot().find(spot_.id);
            // For an empty regenerable set the presenter gives no state, and the checkbox then
            // keeps the one it had. Whether a card has this checkbox at all is decided in
            // buildHead and not revised here.
            if (auto state = Reclaim::spotCheckbox(
                    regenerable == model.regenerableItemsBySpot().end() ? none : regenerable->second,
                    model.selectedIDs()))
                checkbox_->setState(state->isOn, state->mixed);
        }
        // A spot without an entry in the selection counts as zero chosen items, which gives no
        // selection line.
        const auto chosen = model.selection().itemsBySpot.find(spot_.id);
        const std::size_t n = chosen == model.selection().itemsBySpot.end() ? 0 : chosen->second.size();
        const auto line = Reclaim::spotSelectionLine(n, model.displayedSelectionBytes(spot_.id));
        // Empty, the line keeps its height in a card whose items can be
        // chosen: ticking the first item moves nothing.
        selectionLine_->setText(qs(line.value_or(std::string())));
        selectionLine_->setVisible(line.has_value() || choosable_);
        for (auto& [id, box] : itemBoxes_) box->setState(model.selectedIDs().count(id) > 0, false);
    }

    // `details_` being non-null is what counts as open, so asking for the present state returns
    // early. On closing, the widget is hidden at once but deleted later, because relist runs from
    // the click of a button inside it. The item boxes are its descendants, so their pointers are
    // dropped in the same step; otherwise the next refreshSelection would use deleted widgets.
    void setOpen(bool open) {
        if (open == (details_ != nullptr)) return;
        if (open) {
            buildDetails();
            // The details were made after the view applied its appearance to the page, so it has
            // to be handed to them here.
            applyAppearanceToChildren(this, appearance());
        } else {
            details_->hide();
            details_->deleteLater();
            details_ = nullptr;
            itemBoxes_.clear();
        }
        chevronOpen(open);
    }

    // Closing and reopening is how the details pick up a changed `fullLists_`. The view's
    // `expanded_` is left alone, since the card counts as open throughout.
    void relist() {
        setOpen(false);
        setOpen(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Card::paintRaised(painter, rect(), appearance());
    }

private:
    // Null means the model holds no scan for the spot. The pointer leads into the model's own map,
    // so use it within the call and do not store it.
    const SpotScan* scan() const {
        const auto found = view_.model_.scans().find(spot_.id);
        return found == view_.model_.scans().end() ? nullptr : &found->second;
    }

    void chevronOpen(bool open) {
        auto* next = new Chevron(open, head_);
        // replaceWidget returns the layout item of the old chevron, which the caller owns.
        // Deleting it frees the item but not the widget, so the chevron is deleted separately.
        delete headRow_->replaceWidget(chevron_, next);
        chevron_->deleteLater();
        chevron_ = next;
        applyAppearance(chevron_, appearance());
        head_->setAccessibleDescription(open ? QStringLiteral("Hide items") : QStringLiteral("Show items"));
    }

    // Lays out, from left to right, the optional checkbox, the head button and the optional folder
    // control. The checkbox and the folder control are siblings of the head, not parts of it, so
    // pressing them does not open or close the card.
    void buildHead() {
        AppModel& model = view_.model_;
        auto* line = reclaimRow(10);
        column_->addLayout(line);
        const auto regenerable = model.regenerableItemsBySpot().find(spot_.id);
        if (regenerable != model.regenerableItemsBySpot().end() && !regenerable->second.empty()) {
            const std::string id = spot_.id;
            // The box starts unticked whatever the selection is; refreshSelection at the end of
            // this method gives it its real state. The handler copies the id and reaches the model
            // by reference.
            checkbox_ = new SelectionCheckbox(
                qs("Select all items that rebuild themselves in " + Display::spotTitle(spot_)), false, false,
                [&model, id] { model.toggleRegenerableItems(id); }, this);
            line->addWidget(checkbox_, 0, Qt::AlignVCenter);
        }
        head_ = new CardHeadButton(this);
        head_->setAccessibleName(qs(Display::spotTitle(spot_)));
        headRow_ = reclaimRow(10);
        head_->setLayout(headRow_);
        chevron_ = new Chevron(view_.expanded_.count(spot_.id) > 0, head_);
        head_->setAccessibleDescription(view_.expanded_.count(spot_.id) ? QStringLiteral("Hide items")
                                                                        : QStringLiteral("Show items"));
        headRow_->addWidget(chevron_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(
            new StyledText(qs(Display::spotTitle(spot_)), TextStyle::of(Theme::callout(QFont::DemiBold)), head_));
        texts->addWidget(new StyledText(qs(spot_.owner), TextStyle::of(Theme::caption(), Theme::muted), head_));
        selectionLine_ = new CaptionText(QString(), head_);
        // This has to be known before refreshSelection runs below, because it decides whether an
        // empty selection line keeps its space. It is worked out once per card; a spot without
        // sorted items leaves it false.
        if (const auto items = model.sortedItems().find(spot_.id); items != model.sortedItems().end())
            choosable_ = std::any_of(items->second.begin(), items->second.end(),
                                     [](const ScanItem& item) { return item.selectable; });
        texts->addWidget(selectionLine_);
        headRow_->addLayout(texts, 1);
        auto* badge = new ClassBadge(Display::spotBadge(spot_, std::nullopt), head_);
        badge->setFixedWidth(static_cast<int>(Theme::badgeWidth));
        headRow_->addWidget(badge, 0, Qt::AlignVCenter);
        const bool needsFolders = Reclaim::needsProjectFolders(spot_.id, model.settings().projectRoots());
        // A spot that still needs project folders shows no size. The folder button and its note
        // take a place beside the head further down.
        if (!needsFolders)
            headRow_->addWidget(new RowSize(qs(Reclaim::spotSizeText(spot_, scan())), head_), 0, Qt::AlignVCenter);
        const std::string id = spot_.id;
        // The press goes through the view, which records the new state in `expanded_` and then
        // calls setOpen on this card. Calling setOpen directly would lose the state at the next
        // rebuild.
        connect(head_, &QAbstractButton::clicked, this, [this, id] { view_.toggleCard(id); });
        line->addWidget(head_, 1);
        if (needsFolders) {
            auto* control = new QVBoxLayout;
            control->setSpacing(4);
            auto* choose = new ActionButton(qs(std::string(Display::chooseProjectFolders)), false, this);
            // The id is stored in the view and not in the card, so a rebuilt card can show the
            // note again. If spot A was pressed before and B is pressed now, the loop hides A's
            // note and shows B's.
            connect(choose, &ActionButton::clicked, this, [this, id] {
                view_.actions_.projectSettings();
                view_.projectSettingsSource_ = id;
                // The line stands under the card last pressed only.
                for (auto& [spotID, card] : view_.cards_) card->showProjectsOpened();
            });
            control->addWidget(choose, 0, Qt::AlignRight);
            opened_ = new StyledText(QString::fromUtf8(Reclaim::projectsOpened), TextStyle::of(Theme::caption()), this);
            opened_->setAlignment(Qt::AlignRight | Qt::AlignTop);
            opened_->setVisible(view_.projectSettingsSource_ == id);
            control->addWidget(opened_, 0, Qt::AlignRight);
            line->addLayout(control);
        }
        refreshSelection();
    }

    // Builds the part below the head and expects `details_` to be null. Without a scan it ends
    // after the description, the roots and the command. itemRow fills `itemBoxes_` as it goes.
    void buildDetails() {
        AppModel& model = view_.model_;
        DesktopActions& desktop = view_.desktop_;
        details_ = new QWidget(this);
        auto* column = new QVBoxLayout(details_);
        // The indent of 22 is the chevron's width of 12 plus the head row's spacing of 10, so in a
        // card without a checkbox the details start under the title. Changing either value moves
        // them out of line.
        column->setContentsMargins(22, 0, 0, 0);
        column->setSpacing(9);
        column->addWidget(new StyledText(qs(spot_.whySafe), TextStyle::of(Theme::callout())));
        column->addWidget(new StyledText(qs(spot_.rebuiltBy), TextStyle::of(Theme::callout(), Theme::muted)));
        // Spots whose id starts with "icloud." list no root folders here.
        if (!spot_.id.starts_with("icloud."))
            for (const std::string& root : spot_.rootsDisplay) column->addWidget(new PathText(qs(Display::path(root))));
        if (spot_.ownerCommand) {
            column->addWidget(commandLine(*spot_.ownerCommand, desktop, true));
            column->addWidget(
                new StyledText(QString::fromUtf8(Reclaim::commandNote), TextStyle::of(Theme::caption(), Theme::muted)));
        }
        if (const SpotScan* found = scan()) {
            // A skip caused by a missing tool gets its line just when the facilities call for that
            // notice. With the notice off, a scan that skipped one entry for a missing tool and
            // one for another reason shows a single line.
            const bool toolNotice = shownFacilities(model.isPreview(), model.facilities()).toolMissingNotice;
            for (const SkipCount& skip : found->coverage.skipped)
                if (skip.reason != SkipReason::toolMissing || toolNotice)
                    column->addWidget(new CaptionText(qs(Reclaim::skipLine(skip))));
            if (spot_.spotClass == SpotClass::review || CleanupSelection::kind(spot_.id) == PlanKind::icloudShared)
                column->addWidget(new StyledText(QString::fromUtf8(Reclaim::selectEach),
                                                 TextStyle::of(Theme::caption(), Theme::muted)));
            // `items` is a reference, so the empty fallback needs static storage to stay valid
            // after this statement.
            static const std::vector<ScanItem> none;
            const auto sorted = model.sortedItems().find(spot_.id);
            const std::vector<ScanItem>& items = sorted == model.sortedItems().end() ? none : sorted->second;
            // `listing.listed` is used directly as the bound for indexing `items`, so the
            // presenter must not return more than the count it was given.
            const Reclaim::ItemListing listing = Reclaim::listItems(items.size(), view_.fullLists_.count(spot_.id) > 0);
            for (std::size_t i = 0; i < listing.listed; ++i) {
                column->addWidget(new Divider);
                column->addWidget(itemRow(items[i]));
            }
            if (listing.showAll) {
                auto* all = new ActionButton(qs(*listing.showAll));
                const std::string id = spot_.id;
                // The id has to be in `fullLists_` before relist, because buildDetails reads it
                // there. Nothing takes it out again, so the list stays full when the card is
                // closed and reopened.
                connect(all, &ActionButton::clicked, this, [this, id] {
                    view_.fullLists_.insert(id);
                    relist();
                });
                column->addWidget(all, 0, Qt::AlignLeft);
            }
        }
        column_->addWidget(details_);
    }

    // The presenter decides which parts the row has, and this method turns the answer into
    // widgets. `item` refers to the model's data, so the handlers below copy the ids and paths
    // they use later. The row has no parent until buildDetails adds it to its column.
    QWidget* itemRow(const ScanItem& item) {
        AppModel& model = view_.model_;
        DesktopActions& desktop = view_.desktop_;
        const Reclaim::ItemRow shown = Reclaim::itemRow(spot_, item);
        const bool revealLocked = locked(model.isPreview());
        auto* rowWidget = new QWidget;
        auto* row = reclaimRow(9);
        row->setContentsMargins(0, 2, 0, 2);
        rowWidget->setLayout(row);
        if (shown.checkbox) {
            const std::string id = item.id;
            SelectionCheckbox* box = nullptr;
            box = new SelectionCheckbox(qs(Display::visible(item.name)), model.selectedIDs().count(id) > 0, false,
                                        [&model, id, this] {
                                            const auto found = itemBoxes_.find(id);
                                            const bool on = found != itemBoxes_.end() && found->second->isOn();
                                            model.setSelected(id, !on);
                                        });
            box->setEnabled(shown.checkboxEnabled);
            // Disabled boxes are entered too, so refreshSelection keeps their ticks in step with
            // the model.
            itemBoxes_[id] = box;
            row->addWidget(box, 0, Qt::AlignTop);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new StyledText(qs(Display::visible(item.name)), TextStyle::of(Theme::callout(QFont::Medium))));
        // A conflict shows how its two files compare and then one block per file, each with its
        // own reveal button, where other items show a single path.
        if (item.conflict) {
            texts->addWidget(new StyledText(qs(std::string(enumText(item.conflict->comparison))),
                                            TextStyle::of(Theme::caption(QFont::DemiBold))));
            texts->addWidget(conflictSide("Original", item.conflict->original, revealLocked));
            texts->addWidget(conflictSide("Copy", item.conflict->copy, revealLocked));
        } else {
            texts->addWidget(new PathText(qs(Display::path(item.displayPath))));
        }
        if (item.note) texts->addWidget(new StyledText(qs(*item.note), TextStyle::of(Theme::caption())));
        if (shown.notDownloaded) texts->addWidget(new CaptionText(qs(*shown.notDownloaded)));
        if (shown.showInFolder) {
            auto* reveal = new ActionButton(QString::fromUtf8(Reclaim::showInFolder));
            reveal->setEnabled(!revealLocked);
            const std::string path = item.displayPath;
            connect(reveal, &ActionButton::clicked, this, [&desktop, path] { desktop.reveal(path); });
            texts->addWidget(reveal, 0, Qt::AlignLeft);
        }
        if (shown.command) texts->addWidget(commandLine(*shown.command, desktop, false));
        if (shown.explanation)
            texts->addWidget(new StyledText(qs(*shown.explanation), TextStyle::of(Theme::caption(), Theme::muted)));
        row->addLayout(texts, 1);
        if (shown.badge) {
            auto* badge = new ClassBadge(*shown.badge);
            badge->setFixedWidth(static_cast<int>(Theme::badgeWidth));
            row->addWidget(badge, 0, Qt::AlignTop);
        }
        if (shown.size) {
            auto* size = new RowSize(qs(*shown.size));
            size->setToolTip(plainTooltip(qs(shown.sizeHelp)));
            row->addWidget(size, 0, Qt::AlignTop);
        }
        // The size is appended for assistive technology: an item "build" of "2 GB" reads "build, 2
        // GB", and one without a size reads just "build".
        rowWidget->setAccessibleName(qs(item.name + (shown.size ? ", " + *shown.size : std::string())));
        if (shown.dimmed) dimRow(rowWidget);
        return rowWidget;
    }

    // Builds one file's half of a conflict: label, size, date and reveal button on a line, with
    // the path below. A side without a known size says so instead of showing zero.
    QWidget* conflictSide(const char* label, const ICloudConflict::Side& side, bool revealLocked) {
        auto* sideWidget = new QWidget;
        auto* column = new QVBoxLayout(sideWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* line = reclaimRow(10);
        line->addWidget(new StyledText(QString::fromUtf8(label), TextStyle::of(Theme::caption(QFont::DemiBold))), 0,
                        Qt::AlignVCenter);
        line->addWidget(new CaptionText(qs(side.logicalBytes ? Display::bytes(*side.logicalBytes) : "Size unknown")), 0,
                        Qt::AlignVCenter);
        line->addWidget(new CaptionText(qs(Display::date(side.modified))), 0, Qt::AlignVCenter);
        auto* reveal = new ActionButton(QString::fromUtf8(Reclaim::showInFolder));
        reveal->setEnabled(!revealLocked);
        DesktopActions& desktop = view_.desktop_;
        const std::string path = side.path;
        connect(reveal, &ActionButton::clicked, this, [&desktop, path] { desktop.reveal(path); });
        line->addWidget(reveal, 0, Qt::AlignVCenter);
        line->addStretch(1);
        column->addLayout(line);
        column->addWidget(new PathText(qs(Display::path(side.path))));
        return sideWidget;
    }

    ReclaimView& view_;
    SpotInfo spot_;
    QVBoxLayout* column_;
    QHBoxLayout* headRow_ = nullptr;
    // Null when the spot had no regenerable items at the time the card was built.
    SelectionCheckbox* checkbox_ = nullptr;
    CardHeadButton* head_ = nullptr;
    Chevron* chevron_ = nullptr;
    StyledText* selectionLine_ = nullptr;
    bool choosable_ = false; // some item of the spot can be selected
    StyledText* opened_ = nullptr;
    // Non-null exactly while the card is open; setOpen relies on this.
    QWidget* details_ = nullptr;
    // Item id to checkbox. The boxes live inside `details_`, so the map is valid just as long as
    // that widget is.
    std::map<std::string, SelectionCheckbox*> itemBoxes_;
};

namespace {

// The bar under the list, on the raised fill.
class BottomBarBackground final : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color(Theme::raised));
    }
};

} // namespace

// Page and bar are built first because the closing rebuild writes to both. The bar sits outside
// the page, so it stays put while the cards scroll. `lastRoots_` starts with the current roots, so
// a first settings signal that leaves them alone causes no rebuild.
ReclaimView::ReclaimView(AppModel& model, AppActions actions, DesktopActions& desktop, std::set<std::string> expanded,
                         std::optional<SpotGroup> onlyGroup, QWidget* parent)
    : ThemedWidget(parent), model_(model), actions_(std::move(actions)), desktop_(desktop),
      expanded_(std::move(expanded)), onlyGroup_(onlyGroup), lastRoots_(model.settings().projectRoots()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    page_ = new ScreenPage(this);
    layout->addWidget(page_, 1);
    layout->addWidget(new Divider(this));
    auto* bar = new BottomBarBackground(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    headline_ = new StyledText(QString(), TextStyle::of(TextFont(Theme::heading(18), true)), bar);
    countLine_ = new CaptionText(QString(), bar);
    texts->addWidget(headline_);
    texts->addWidget(countLine_);
    row->addLayout(texts, 1);
    move_ = new ActionButton(QString::fromUtf8(Reclaim::moveTitle), false, bar);
    connect(move_, &ActionButton::clicked, this, [this] { model_.prepareTrash(); });
    row->addWidget(move_, 0, Qt::AlignVCenter);
    layout->addWidget(bar);

    // The signals are grouped by how much has to be redrawn. Tying a selection signal to rebuild
    // would recreate the cards at every tick.
    for (auto signal : {&AppModel::spotsChanged, &AppModel::scansChanged})
        connect(&model_, signal, this, &ReclaimView::rebuild);
    connect(&model_, &AppModel::settingsChanged, this, &ReclaimView::settingsChanged);
    for (auto signal : {&AppModel::selectionChanged, &AppModel::selectionMeasuredBySpotChanged})
        connect(&model_, signal, this, &ReclaimView::refreshSelection);
    for (auto signal : {&AppModel::busyChanged, &AppModel::scanningChanged})
        connect(&model_, signal, this, &ReclaimView::refreshBottom);
    rebuild();
}

ReclaimView::~ReclaimView() = default;

// Also null for a spot the model knows but the page leaves out, such as one in another group while
// `onlyGroup_` is set.
QAbstractButton* ReclaimView::cardButton(const std::string& spotID) const {
    const auto found = cards_.find(spotID);
    return found == cards_.end() ? nullptr : found->second->head();
}

void ReclaimView::settingsChanged() {
    // The model publishes every assignment, equal values included.
    if (model_.settings().projectRoots() == lastRoots_) return;
    lastRoots_ = model_.settings().projectRoots();
    // The new roots and the cleared source must be in place before rebuild, because the new cards
    // read the source while they are built. Changed roots thus end the "settings opened" note.
    projectSettingsSource_.reset();
    rebuild();
}

// Replaces everything in the page with widgets made from the model's present state. Open cards,
// full lists and shown empty spots survive because they are kept in the view's own sets. The
// focused card is noted first, as its button is gone after the page is cleared.
void ReclaimView::rebuild() {
    // A card head with the focus gets it back on the new card.
    std::optional<std::string> focusedCard;
    for (const auto& [id, card] : cards_)
        if (card->head()->hasFocus()) focusedCard = id;
    page_->clear();
    cards_.clear();
    emptyToggles_.clear();
    // The scan button stands out while nothing is selected. The value is kept so that
    // refreshSelection can tell when the header has to change.
    headerProminent_ = model_.selection().items.empty();
    header_ = new PageHeader(QString::fromUtf8(Reclaim::title), QString::fromUtf8(Reclaim::subtitle),
                             new ScanButton(model_, actions_, headerProminent_));
    page_->column()->addWidget(header_);
    const std::vector<SpotGroup> groups = onlyGroup_ ? std::vector<SpotGroup>{*onlyGroup_} : Reclaim::groupOrder();
    for (const SpotGroup group : groups) {
        // The two lists run in parallel: entry i of `scans` belongs to entry i of `spots`, null
        // where there is no scan. `listing.listed` holds indexes into both, so {0, 2} makes cards
        // for the first and third spot and leaves the second out.
        std::vector<const SpotInfo*> spots;
        std::vector<const SpotScan*> scans;
        for (const SpotInfo& spot : model_.spots()) {
            if (spot.group != group) continue;
            spots.push_back(&spot);
            const auto found = model_.scans().find(spot.id);
            scans.push_back(found == model_.scans().end() ? nullptr : &found->second);
        }
        if (spots.empty()) continue;
        const Reclaim::GroupListing listing = Reclaim::listGroup(scans, groupsShowingEmpty_.count(group) > 0);
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        const Reclaim::GroupHead head = Reclaim::groupHead(group, spots);
        column->addWidget(new HeadingText(qs(head.heading), 18));
        if (head.caption)
            column->addWidget(new StyledText(qs(*head.caption), TextStyle::of(Theme::caption(), Theme::muted)));
        auto* cards = new QVBoxLayout;
        cards->setSpacing(5);
        for (const std::size_t index : listing.listed) {
            auto* card = new SpotCard(*this, *spots[index], section);
            cards_[spots[index]->id] = card;
            cards->addWidget(card);
        }
        if (listing.button) {
            auto* toggle = new ActionButton(qs(*listing.button));
            emptyToggles_[group] = toggle;
            connect(toggle, &ActionButton::clicked, this, [this, group, toggle] {
                // erase returns 0 when the group was not in the set, and then it is inserted, so
                // one line flips the state either way. The button's height in the viewport is
                // measured before rebuild, which replaces the button.
                if (!groupsShowingEmpty_.erase(group)) groupsShowingEmpty_.insert(group);
                const int before = toggle->mapTo(page_->scrollArea()->viewport(), QPoint()).y();
                rebuild();
                keepUnderPointer(group, before);
            });
            cards->addWidget(toggle, 0, Qt::AlignLeft);
        }
        column->addLayout(cards);
        page_->column()->addWidget(section);
    }
    applyAppearanceToChildren(page_->columnWidget(), appearance());
    refreshBottom();
    // A card that is no longer listed simply does not get the focus back.
    if (focusedCard)
        if (const auto card = cards_.find(*focusedCard); card != cards_.end())
            card->second->head()->setFocus(Qt::OtherFocusReason);
}

// Runs after rebuild, so the map already holds the group's new button; a group left without one is
// not scrolled. If the old button stood at 400 and the new one lands at 640, the page scrolls down
// by 240. Near either end the scroll bar limits the value, and the button can then stand
// elsewhere.
void ReclaimView::keepUnderPointer(SpotGroup group, int viewportY) {
    const auto toggle = emptyToggles_.find(group);
    if (toggle == emptyToggles_.end()) return;
    // Show and lay out the new rows now (a layout would show them on its
    // next turn), then scroll so the group's button stands where the pressed
    // one stood.
    for (QWidget* row : page_->columnWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide)) row->show();
    // Laying out an inner widget can post a new request for its parent, so one pass may not settle
    // nested layouts. The position and the scroll range read below depend on the finished layout.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = page_->scrollArea()->verticalScrollBar();
    const int now = toggle->second->mapTo(page_->scrollArea()->viewport(), QPoint()).y();
    bar->setValue(bar->value() + now - viewportY);
}

void ReclaimView::refreshSelection() {
    // The header is replaced just when the selection turns empty or stops being empty: going from
    // 0 to 1 items swaps it, from 1 to 2 does not.
    if (model_.selection().items.empty() != headerProminent_) {
        headerProminent_ = model_.selection().items.empty();
        auto* next = new PageHeader(QString::fromUtf8(Reclaim::title), QString::fromUtf8(Reclaim::subtitle),
                                    new ScanButton(model_, actions_, headerProminent_));
        // Whether the old header had the focus must be read before it is parked and the header
        // hidden, as both steps can take the focus away. The new scan button gets it afterwards.
        const bool hadFocus = header_->isAncestorOf(QApplication::focusWidget());
        page_->parkFocus(header_);
        delete page_->column()->replaceWidget(header_, next);
        header_->hide();
        header_->deleteLater();
        header_ = next;
        applyAppearance(header_, appearance());
        if (hadFocus)
            if (auto* scan = header_->findChild<ScanButton*>()) scan->button()->setFocus(Qt::OtherFocusReason);
    }
    for (auto& [id, card] : cards_) card->refreshSelection();
    refreshBottom();
}

// `bottom_` keeps the presenter's answer so bottom() returns what the bar shows. Rebuilds and
// selection changes end here as well, since the bar depends on the selection as much as on busy
// and scanning.
void ReclaimView::refreshBottom() {
    const CleanupSelection& selection = model_.selection();
    bottom_ = Reclaim::bottomBar(selection.items.size(), model_.displayedSelectionBytes(), selection.kind(),
                                 model_.busy(), model_.scanning());
    headline_->setText(qs(bottom_.headline));
    // Empty, the count line keeps its height: the bar never changes size.
    countLine_->setText(qs(bottom_.countLine.value_or(std::string())));
    move_->setEnabled(bottom_.moveEnabled);
    move_->setProminent(bottom_.moveProminent);
}

// erase returns 1 for an open card, which makes `open` false; for a closed one it returns 0 and
// the id is inserted. An id without a card still changes the set, and its card takes up that state
// when it is next built.
void ReclaimView::toggleCard(const std::string& spotID) {
    const bool open = !expanded_.erase(spotID);
    if (open) expanded_.insert(spotID);
    if (const auto card = cards_.find(spotID); card != cards_.end()) card->second->setOpen(open);
}

} // namespace bw
