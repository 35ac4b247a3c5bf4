/*
 * Builds the Fleet screen: sharing this computer's status, the computers it reads and the
 * computers that read it. A user action calls the model, the model's signals call the refresh
 * methods, and these redraw from the model plus a few results kept here, such as the last add,
 * removal or pairing message. Peer rows are kept by id and renewed in place, while the reader rows
 * are built afresh. One sheet is open at a time, and sheetClosed is the common way out, where
 * panels are cleared and the pairing code is wiped.
 */
#include "ui/FleetView.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/FleetDisplay.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/Confirmation.hpp"
#include "ui/FleetRow.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScrollingPage.hpp"
#include "ui/Sheet.hpp"
#include "ui/SwitchButton.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {
namespace {

QString fleetQText(const std::string& text) { return QString::fromStdString(text); }

TextStyle fleetMutedBody() { return TextStyle::of(Theme::body(), Theme::muted); }

// Empties a layout for refilling. Deleting a layout item does not delete the widget it holds, and
// widgets in a nested layout belong to the parent widget, so widgets are deleted by hand and inner
// layouts are emptied first. For a nested layout the item is the layout itself, so the last delete
// frees it.
void clearFleetLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        if (QLayout* inner = item->layout()) {
            clearFleetLayout(inner);
        }
        delete item;
    }
}

} // namespace

// lastSharing_ and lastPort_ start from the current settings, so the first change of some
// unrelated setting is not taken for a change of sharing. The refresh calls at the end draw the
// starting state, since the signals report just later changes.
FleetView::FleetView(AppModel& model, DesktopActions& desktop, QWidget* parent)
    : ThemedWidget(parent), model_(model), desktop_(desktop), lastSharing_(model.settings().fleetSharing()),
      lastPort_(model.settings().fleetPort()) {
    QVBoxLayout* column = scrollingPage(this, 15, columnWidth + 2 * screenPadding);
    QWidget* columnWidget = column->parentWidget();

    // Header: Check now, Add a computer with its result line.
    auto* trailing = new QWidget;
    auto* actions = new QHBoxLayout(trailing);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    check_ = new ActionButton(QStringLiteral("Check now"), false, trailing);
    actions->addWidget(check_, 0, Qt::AlignTop);
    auto* addColumn = new QVBoxLayout;
    addColumn->setSpacing(4);
    add_ = new ActionButton(QStringLiteral("Add a computer"), true, trailing);
    addLine_ = new CaptionText(QString(), trailing);
    addLine_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    addColumn->addWidget(add_, 0, Qt::AlignRight);
    addColumn->addWidget(addLine_);
    actions->addLayout(addColumn);
    column->addWidget(new PageHeader(
        QStringLiteral("Fleet"),
        QStringLiteral("See the storage of your other computers. Both computers need Tailscale."), trailing));
    connect(check_, &QAbstractButton::clicked, this, [this] { checkNow(); });
    connect(add_, &QAbstractButton::clicked, this, [this] { addComputer(); });

    // Share card.
    auto* share = new Card(columnWidget);
    shareColumn_ = share->contentLayout();
    auto* shareRow = new QHBoxLayout;
    shareRow->setSpacing(12);
    auto* shareText = new QVBoxLayout;
    shareText->setSpacing(5);
    shareText->addWidget(new HeadingText(QStringLiteral("Share this computer"), 20, share));
    shareText->addWidget(
        new StyledText(QStringLiteral("Share read-only status with your paired computers."), fleetMutedBody(), share));
    shareRow->addLayout(shareText, 1);
    auto* switchColumn = new QVBoxLayout;
    switchColumn->setSpacing(4);
    // The switch gets its starting state before toggled is connected, so building the screen does
    // not call setSharing.
    switch_ = new SwitchButton(QStringLiteral("Share this computer's status with my other computers"),
                               model_.settings().fleetSharing(), share);
    sharingMessage_ = new CaptionText(QString(), share);
    sharingMessage_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    sharingMessage_->setMaximumWidth(270);
    switchColumn->addWidget(switch_, 0, Qt::AlignRight);
    switchColumn->addWidget(sharingMessage_, 0, Qt::AlignRight);
    shareRow->addLayout(switchColumn);
    shareColumn_->addLayout(shareRow);
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) { setSharing(on); });

    // Holds what makes sense just while sharing is on: the shown name, the pairing button and the
    // sharing error. refreshSharing shows or hides it as one block.
    sharingDetails_ = new QWidget(share);
    auto* details = new QVBoxLayout(sharingDetails_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(Card::spacing);
    details->addWidget(new Divider(sharingDetails_));
    auto* pairingRow = new QHBoxLayout;
    shownAs_ = new StyledText(QString(), TextStyle::caption(), sharingDetails_);
    pairingRow->addWidget(shownAs_, 1, Qt::AlignVCenter);
    auto* pairingColumn = new QVBoxLayout;
    pairingColumn->setSpacing(4);
    pairingButton_ = new ActionButton(QStringLiteral("Show pairing code"), false, sharingDetails_);
    pairingLine_ = new CaptionText(QString(), sharingDetails_);
    pairingLine_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    pairingColumn->addWidget(pairingButton_, 0, Qt::AlignRight);
    pairingColumn->addWidget(pairingLine_);
    pairingRow->addLayout(pairingColumn);
    details->addLayout(pairingRow);
    shareColumn_->addWidget(sharingDetails_);
    connect(pairingButton_, &QAbstractButton::clicked, this, [this] { showPairingCode(); });
    column->addWidget(share);

    // The computers this one reads.
    column->addWidget(new HeadingText(QStringLiteral("Computers you can see"), 22, columnWidget));
    removalLine_ = new StyledText(QString(), TextStyle::of(Theme::callout()), columnWidget);
    column->addWidget(removalLine_);
    empty_ = new Card(columnWidget);
    empty_->addContent(new StyledText(QStringLiteral("No computers yet. Choose Add a computer."), fleetMutedBody()));
    column->addWidget(empty_);
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(15);
    column->addLayout(rowsColumn_);

    // The readers of this computer.
    readersSection_ = new QWidget(columnWidget);
    auto* readers = new QVBoxLayout(readersSection_);
    readers->setContentsMargins(0, 0, 0, 0);
    readers->setSpacing(8);
    readers->addWidget(new HeadingText(QStringLiteral("Computers that can see this computer"), 22, readersSection_));
    readersCard_ = new Card(readersSection_);
    readers->addWidget(readersCard_);
    column->addWidget(readersSection_);
    column->addStretch(1);

    // The peer list decides more than the rows: the removal message moves when its computer leaves
    // the list, and "Check now" is disabled for an empty list.
    connect(&model_, &AppModel::peersChanged, this, [this] {
        refreshRows();
        refreshRemoval();
        refreshHeader();
    });
    connect(&model_, &AppModel::checkingFleetChanged, this, [this] { refreshHeader(); });
    connect(&model_, &AppModel::settingsChanged, this, [this] { settingsChanged(); });
    connect(&model_, &AppModel::sharingStatusChanged, this, [this] { refreshSharing(); });
    // The error appears in the share card, and it also decides whether the readers card may say
    // that nobody can see this computer.
    connect(&model_, &AppModel::fleetErrorChanged, this, [this] {
        refreshSharing();
        refreshReaders();
    });
    connect(&model_, &AppModel::readersChanged, this, [this] { refreshReaders(); });

    refreshHeader();
    refreshSharing();
    refreshRows();
    refreshRemoval();
    refreshReaders();
}

FleetView::~FleetView() {
    // Sheets and boxes belong to the window; they go with the screen.
    if (sheet_) sheetClosed();
    delete confirmation_.data();
}

// --- actions ---

void FleetView::checkNow() {
    // The same condition that disables the button, repeated so that a call by another way does
    // nothing while a check runs or with no peers.
    if (model_.checkingFleet() || model_.peers().empty()) return;
    model_.checkFleetNow();
}

// Messages from an earlier add or removal go first, so they are not read as the result of this
// one. Of the two callbacks, the first records success for the header line and the second finishes
// the sheet, if one is still open.
void FleetView::addComputer() {
    addResult_.reset();
    removeResult_.reset();
    refreshHeader();
    refreshRows();
    refreshRemoval();
    auto* view = new AddComputerView(
        model_, this,
        [this] {
            addResult_ = "Computer added.";
            refreshHeader();
        },
        [this] {
            if (sheet_) sheet_->finish();
        });
    openSheet(view);
}

// Stops when the model already has this value. Otherwise the change goes to the model, and its
// settingsChanged signal redraws the card from there.
void FleetView::setSharing(bool on) {
    if (model_.settings().fleetSharing() == on) return;
    model_.updateSettings([on](BWSettings& settings) { settings.setFleetSharing(on); });
}

// Asks the model for a code and opens it in a sheet when the answer comes. creatingCode_ lets one
// request run at a time and stays set until the answer, while refreshSharing shows the progress
// text and disables the button.
void FleetView::showPairingCode() {
    if (creatingCode_ || !model_.settings().fleetSharing()) return;
    creatingCode_ = true;
    pairingResult_.reset();
    refreshSharing();
    // The answer may come after this screen is gone. The guarded pointer is then null, and the
    // callback overwrites the code with zeros and touches nothing else.
    QPointer<FleetView> self(this);
    model_.pairingCode([self](Result<std::string, FleetError> code) {
        if (!self) {
            if (code) std::fill(code->begin(), code->end(), '\0');
            return;
        }
        self->creatingCode_ = false;
        if (code) {
            PairingCode made;
            made.value = QString::fromStdString(*code);
            // The plain string is overwritten as soon as its value has been copied into the
            // PairingCode, which has its own wipe for sheetClosed to call.
            std::fill(code->begin(), code->end(), '\0');
            self->pairingResult_ = "Pairing code created.";
            if (self->pairing_) self->pairing_->wipe();
            self->pairing_ = std::move(made);
            FleetView* view = self;
            self->openSheet(new PairingCodeView(*self->pairing_, self->desktop_, [view] {
                if (view->sheet_) view->sheet_->finish();
            }));
        } else {
            self->pairingResult_ = Display::error(code.error());
        }
        // Runs after success and failure alike, so the button comes back and the line shows either
        // the confirmation or the error.
        self->refreshSharing();
    });
}

void FleetView::askToRemove(const FleetPeerStatus& peer) {
    removeResult_.reset();
    refreshRows();
    refreshRemoval();
    const std::string label = FleetDisplay::remoteLabel(FleetDisplay::displayLabel(peer));
    confirmation_ =
        confirm(this,
                {QStringLiteral("Remove ") + fleetQText(label) + QStringLiteral("?"),
                 QStringLiteral("Brimwell will stop checking this computer."), QStringLiteral("Remove"), true},
                [this, peer, label] { confirmedRemove(peer, label); });
}

// Changes nothing until the user confirms. The answer captures the model and a copy of the reader,
// not this view or the list entry, so the readers card may be rebuilt while the question is open.
// The list is redrawn when readersChanged arrives.
void FleetView::askToRevoke(const FleetReader& reader) {
    const std::string label = FleetDisplay::remoteLabel(reader.label);
    AppModel& model = model_;
    confirmation_ =
        confirm(this,
                {QStringLiteral("Revoke access for ") + fleetQText(label) + QStringLiteral("?"),
                 QStringLiteral("This computer will stop receiving your status."), QStringLiteral("Revoke"), true},
                [&model, reader] { model.revoke(reader); });
}

// Marks the removal as running before the model is asked. With removing_ set, refreshRows disables
// the remove button of each listed row, and the progress text appears under the row whose id
// matches.
void FleetView::confirmedRemove(const FleetPeerStatus& peer, const std::string& label) {
    addResult_.reset();
    const std::string id = peer.peer.id;
    removing_ = id;
    removeResult_ = RemoveResult{id, "Removing " + label + "..."};
    refreshHeader();
    refreshRows();
    refreshRemoval();
    QPointer<FleetView> self(this);
    // removing_ is cleared before the rows are refreshed, or their buttons would stay disabled. On
    // success the text becomes "Removed Studio." for a computer labelled Studio; on failure it is
    // the error text, and the row offers the button again if the computer is still listed.
    model_.remove(peer, [self, id, label](Result<void, FleetError> removed) {
        if (!self) return;
        self->removeResult_ = RemoveResult{id, removed ? "Removed " + label + "." : Display::error(removed.error())};
        self->removing_.reset();
        self->refreshRows();
        self->refreshRemoval();
    });
}

// --- sheets ---

void FleetView::openSheet(QWidget* panel) {
    // A sheet still open is closed the full way first, so its panel is cleared before sheet_ is
    // pointed at the new one.
    if (sheet_) sheetClosed();
    sheet_ = new Sheet(window());
    sheet_->setAppearance(appearance());
    sheet_->setPanel(panel);
    sheet_->setDefaultButton(nullptr);
    connect(sheet_, &QDialog::finished, this, [this] { sheetClosed(); });
    sheet_->open();
}

// Reached from the sheet's finished signal, from openSheet and from the destructor. sheet_ is set
// to null first, so a second call during the closing returns at once.
void FleetView::sheetClosed() {
    if (!sheet_) return;
    Sheet* closing = sheet_;
    sheet_ = nullptr;
    // The casts pick out the panel kind. One that does not match gives null and is skipped, so the
    // same path serves both sheets.
    if (auto* add = qobject_cast<AddComputerView*>(closing->panel())) add->clear();
    if (auto* code = qobject_cast<PairingCodeView*>(closing->panel())) code->clear();
    if (pairing_) {
        pairing_->wipe();
        pairing_.reset();
    }
    // Disconnected before hiding, so nothing the sheet still emits comes back to this view. The
    // delete is deferred because this may be running inside the sheet's own finished signal.
    closing->disconnect(this);
    closing->hide();
    closing->deleteLater();
}

Sheet* FleetView::sheet() const { return sheet_; }

QMessageBox* FleetView::confirmation() const { return confirmation_; }

AddComputerView* FleetView::addView() const {
    // Null both without a sheet and when the open sheet holds the other kind of panel.
    return sheet_ ? qobject_cast<AddComputerView*>(sheet_->panel()) : nullptr;
}

PairingCodeView* FleetView::pairingView() const {
    return sheet_ ? qobject_cast<PairingCodeView*>(sheet_->panel()) : nullptr;
}

// --- drawing the state ---

void FleetView::refreshHeader() {
    check_->setText(model_.checkingFleet() ? QStringLiteral("Checking...") : QStringLiteral("Check now"));
    // Must agree with the test in checkNow. An empty list leaves nothing to check.
    check_->setEnabled(!model_.checkingFleet() && !model_.peers().empty());
    addLine_->setText(addResult_ ? fleetQText(*addResult_) : QString());
    addLine_->setVisible(addResult_.has_value());
}

// A pairing message is dropped when sharing or the port changes, because it was made under the old
// values. Going from port 4000 to 4001 clears "Pairing code created.", while a new label keeps it.
// The remembered values are updated after the comparison, ready for the next signal.
void FleetView::settingsChanged() {
    const BWSettings& settings = model_.settings();
    if (settings.fleetSharing() != lastSharing_ || settings.fleetPort() != lastPort_) pairingResult_.reset();
    lastSharing_ = settings.fleetSharing();
    lastPort_ = settings.fleetPort();
    refreshSharing();
    refreshReaders();
}

void FleetView::refreshSharing() {
    const BWSettings& settings = model_.settings();
    const bool on = settings.fleetSharing();
    {
        // setChecked emits toggled, which is connected to setSharing. Signals are blocked for this
        // scope so that redrawing the model's state is not taken for a click by the user.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(on);
    }
    sharingMessage_->setText(fleetQText(FleetDisplay::remoteText(model_.sharingMessage())));
    sharingDetails_->setVisible(on);
    shownAs_->setText(QStringLiteral("Shown to other computers as: ") +
                      fleetQText(FleetDisplay::remoteLabel(settings.fleetLabel())));
    pairingButton_->setEnabled(!creatingCode_);
    // Progress wins over a result, and with neither the line is hidden so that it takes no space.
    QString line;
    if (creatingCode_) {
        line = QStringLiteral("Creating pairing code...");
    } else if (pairingResult_) {
        line = fleetQText(*pairingResult_);
    }
    pairingLine_->setText(line);
    pairingLine_->setVisible(!line.isEmpty());

    // The label exists just while sharing is on and there is an error, so it is made anew on each
    // refresh. Deleting a widget also takes it out of its layout. The new one comes after the
    // appearance was set and is given it by hand.
    delete fleetError_;
    fleetError_ = nullptr;
    if (on && model_.fleetError()) {
        fleetError_ = new IssueLabel(fleetQText(FleetDisplay::remoteText(*model_.fleetError())), true, sharingDetails_);
        sharingDetails_->layout()->addWidget(fleetError_);
        applyAppearance(fleetError_, appearance());
    }
}

// Works in two passes: cards of computers no longer listed are deleted, then the listed ones are
// renewed or created in the model's order. Keeping a card by its id lets its FleetRow live on
// across updates.
void FleetView::refreshRows() {
    const auto& peers = model_.peers();
    // Rows of computers no longer listed go; the others are kept and renewed.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool listed =
            std::any_of(peers.begin(), peers.end(), [&](const FleetPeerStatus& p) { return p.peer.id == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        // The row is a child of its card, so deleting the card frees both; the map entry with the
        // two pointers goes right after.
        delete it->second.first;
        it = rows_.erase(it);
    }
    int index = 0;
    for (const FleetPeerStatus& peer : peers) {
        FleetRowInputs inputs;
        inputs.peer = peer;
        inputs.now = model_.now();
        inputs.compact = false;
        // Set for each row, not just for the one being removed, so a second removal cannot be
        // started from another row.
        inputs.removing = removing_.has_value();
        // The message goes to the row with the matching id. When there is no such row,
        // refreshRemoval shows it above the list.
        if (removeResult_ && removeResult_->id == peer.peer.id) inputs.removeStatus = removeResult_->message;
        inputs.remove = [this, peer] { askToRemove(peer); };
        auto found = rows_.find(peer.peer.id);
        Card* card = nullptr;
        if (found == rows_.end()) {
            card = new Card;
            auto* row = new FleetRow(std::move(inputs), card);
            card->addContent(row);
            applyAppearance(card, appearance());
            rows_.emplace(peer.peer.id, std::make_pair(card, row));
        } else {
            card = found->second.first;
            found->second.second->setInputs(std::move(inputs));
            // Taking the card out and putting it back at its index makes the layout follow the
            // model's order. With cards A, B and peers B, A, taking B out and inserting it at 0
            // gives B, A; A is then taken out and put back at 1. removeWidget does not delete the
            // card.
            rowsColumn_->removeWidget(card);
        }
        rowsColumn_->insertWidget(index++, card);
    }
    empty_->setVisible(peers.empty());
}

// Keeps a removal message in one place. While the computer is listed its row shows the text, so
// this line stays hidden; once it has left the list the row is gone and the text appears here.
void FleetView::refreshRemoval() {
    const auto& peers = model_.peers();
    const bool listed = removeResult_ && std::any_of(peers.begin(), peers.end(), [&](const FleetPeerStatus& p) {
                            return p.peer.id == removeResult_->id;
                        });
    const bool shown = removeResult_ && !listed;
    removalLine_->setText(shown ? fleetQText(removeResult_->message) : QString());
    removalLine_->setVisible(shown);
}

// Rebuilds the contents of the card on each call, whether or not the readers changed, so pointers
// to its rows or buttons do not stay valid past a refresh.
void FleetView::refreshReaders() {
    const bool on = model_.settings().fleetSharing();
    readersSection_->setVisible(on);
    clearFleetLayout(readersCard_->contentLayout());
    const auto& readers = model_.readers();
    // An empty list is put down as nobody having access just when there is no fleet error. With
    // one, the card stays blank, and the share card shows the error while sharing is on.
    if (readers.empty() && !model_.fleetError()) {
        readersCard_->addContent(
            new StyledText(QStringLiteral("No computer can see this computer yet."), fleetMutedBody()));
    }
    for (const FleetReader& reader : readers) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        names->addWidget(
            new StyledText(fleetQText(FleetDisplay::remoteLabel(reader.label)), TextStyle::of(Theme::body()), row));
        names->addWidget(new PathText(fleetQText(FleetDisplay::remoteText(reader.id)), row));
        line->addLayout(names, 1);
        auto* revoke = new ActionButton(QStringLiteral("Revoke"), false, row);
        // Stores the raw id, not the cleaned text shown above it, so that revokeButton can match
        // it exactly.
        revoke->setProperty("readerID", fleetQText(reader.id));
        // The reader is captured by value because the click comes long after this loop, when the
        // model's list may have changed.
        connect(revoke, &QAbstractButton::clicked, this, [this, reader] { askToRevoke(reader); });
        line->addWidget(revoke, 0, Qt::AlignVCenter);
        readersCard_->addContent(row);
    }
    applyAppearance(readersCard_, appearance());
}

QWidget* FleetView::emptyCard() const { return empty_; }

// The row stays owned by its card and goes away once its computer leaves the list, so callers
// should look it up again after a refresh.
FleetRow* FleetView::row(const std::string& id) const {
    auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second.second;
}

ActionButton* FleetView::revokeButton(const std::string& readerID) const {
    for (QAbstractButton* button : readersCard_->findChildren<QAbstractButton*>())
        if (button->property("readerID").toString() == fleetQText(readerID)) return dynamic_cast<ActionButton*>(button);
    return nullptr;
}

// Reads the texts back from the widgets, not from the model, so labels and ids come out cleaned as
// displayed. With no readers it gives the line saying so, or nothing when a fleet error held that
// line back.
QStringList FleetView::readerTexts() const {
    QStringList texts;
    for (const QWidget* widget : readersCard_->findChildren<QWidget*>()) {
        if (const auto* styled = dynamic_cast<const StyledText*>(widget)) texts << styled->text();
        if (const auto* path = dynamic_cast<const PathText*>(widget)) texts << path->text();
    }
    return texts;
}

} // namespace bw
