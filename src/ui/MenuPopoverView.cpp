/*
 * Builds the popover's column and keeps it in step with the model's signals. A signal for storage,
 * pressure, alerts or computers deletes that block's widget, builds a new one and ends in
 * changed(), which refits the alerts and tells the popover to resize; scanning and busy also
 * switch the Scan button. Blocks are put back by index, so the order of caption, storage, pressure
 * and alerts must hold. Only the alert list gives way when the height is limited.
 */
#include "ui/MenuPopoverView.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/FleetDisplay.hpp"
#include "ui/ActionButton.hpp"
#include "ui/FleetRow.hpp"
#include "ui/MemorySection.hpp"
#include "ui/MenuPopoverRules.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/StorageGauge.hpp"
#include "ui/TextStyles.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {
namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

TextStyle popoverCaptionStyle(AdaptiveColor color = Theme::primary) {
    return {TextFont(Theme::caption()), color, false};
}

// A borderless scroll area over `content`, scrolling up and down only, through
// which the popover's background shows.
QScrollArea* scrolling(QWidget* parent, QWidget* content, Qt::ScrollBarPolicy vertical) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(vertical);
    area->viewport()->setAutoFillBackground(false);
    // setWidget() makes the area the owner of the content, which is why callers create it without
    // a parent.
    area->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    return area;
}

// Takes the pointer by reference, so that later null checks see the block as gone. Deleting a
// widget also takes it out of its layout, and a null pointer is accepted.
template <class W>
void clear(W*& widget) {
    delete widget;
    widget = nullptr;
}

} // namespace

MenuPopoverView::MenuPopoverView(AppModel& model, AppActions actions, QWidget* parent)
    : ThemedWidget(parent), model_(model), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("MenuPopoverView"));
    setFixedWidth(MenuPopoverRules::width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(MenuPopoverRules::inset, MenuPopoverRules::inset, MenuPopoverRules::inset,
                                MenuPopoverRules::inset);
    column_->setSpacing(12);
    // The height is the column's height at the fixed width; the children's
    // minimum heights (each taken at its narrowest) would make it taller.
    column_->setSizeConstraint(QLayout::SetNoConstraint);

    thisComputer_ = new QVBoxLayout;
    thisComputer_->setSpacing(6);
    caption_ = new CaptionText(qtext(MenuPopoverRules::caption(locked(model_.isPreview()))), this);
    thisComputer_->addWidget(caption_);
    column_->addLayout(thisComputer_);

    column_->addWidget(new Divider(this));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    open_ = new ActionButton(QStringLiteral("Open Brimwell"), true, this);
    scan_ = new ActionButton(QStringLiteral("Scan"), false, this);
    quit_ = new ActionButton(QStringLiteral("Quit"), false, this);
    buttons->addWidget(open_);
    buttons->addWidget(scan_);
    buttons->addStretch(1);
    buttons->addWidget(quit_);
    column_->addLayout(buttons);
    connect(open_, &QAbstractButton::clicked, this, [this] { actions_.openMain(); });
    connect(scan_, &QAbstractButton::clicked, this, [this] { actions_.scan(); });
    connect(quit_, &QAbstractButton::clicked, this, [this] { actions_.quit(); });

    // Storage must come first: it goes in at index 1, the pressure label then at 2, and the alerts
    // are appended. No one listens to contentChanged yet, so the popover makes its first fit
    // itself.
    rebuildStorage();
    refreshPressure();
    rebuildAlerts();
    rebuildFleet();
    refreshScan();

    // The block and its gauge read several model values together, so any of these signals rebuilds
    // the whole block. With this view as context the connections end with it, while the model
    // lives on.
    for (auto signal : {&AppModel::diskChanged, &AppModel::sampleStaleChanged, &AppModel::scanningChanged,
                        &AppModel::scansChanged, &AppModel::settingsChanged})
        connect(&model_, signal, this, [this] { rebuildStorage(); });
    connect(&model_, &AppModel::memoryChanged, this, [this] { refreshPressure(); });
    connect(&model_, &AppModel::activeAlertsChanged, this, [this] { rebuildAlerts(); });
    connect(&model_, &AppModel::peersChanged, this, [this] { rebuildFleet(); });
    connect(&model_, &AppModel::scanningChanged, this, [this] { refreshScan(); });
    connect(&model_, &AppModel::busyChanged, this, [this] { refreshScan(); });
}

void MenuPopoverView::rebuildStorage() {
    clear(storage_);
    const auto shown = MenuPopoverRules::storage(model_.disk(), model_.stale(), model_.scanning());
    if (!shown) {
        storage_ = new StyledText(QString::fromUtf8(MenuPopoverRules::waiting),
                                  {TextFont(Theme::body()), Theme::muted, false}, this);
    } else {
        storage_ = new QWidget(this);
        auto* block = new QVBoxLayout(storage_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(5);
        block->addWidget(new StyledText(qtext(shown->availability),
                                        {TextFont(Theme::heading(25), true), Theme::primary, false}, storage_));
        if (shown->asOf) block->addWidget(new CaptionText(qtext(*shown->asOf), storage_));
        StorageGauge::Inputs inputs;
        // The status can be dereferenced here because storage() returns a value only when there is
        // one.
        inputs.volume = model_.disk()->volume;
        inputs.reclaimable = model_.reclaimable();
        inputs.reviewBytes = model_.reviewBytes();
        inputs.partial = model_.partial();
        inputs.stale = model_.stale();
        inputs.alertAt = model_.alertLine();
        inputs.compact = true;
        block->addWidget(new StorageGauge(inputs, storage_));
        // The effect covers the whole block, gauge included, and is owned by storage_.
        if (shown->dimmed) {
            auto* dim = new QGraphicsOpacityEffect(storage_);
            dim->setOpacity(Theme::staleOpacity);
            storage_->setGraphicsEffect(dim);
        }
    }
    // Directly after the caption. The old block left the layout when it was deleted, so the new
    // one takes its place and the pressure label stays behind it.
    thisComputer_->insertWidget(1, storage_);
    // The new widgets have to be given the view's appearance; this comes before changed() has them
    // measured.
    applyAppearanceToChildren(this, appearance());
    changed();
}

// Replaces the label at its old index, which has to be read before the deletion. The first time
// there is no label, and 2 is the place after caption and storage.
void MenuPopoverView::refreshPressure() {
    // Under the storage block, above the alerts.
    const int at = pressure_ ? thisComputer_->indexOf(pressure_) : 2;
    delete pressure_;
    const auto& memory = model_.memory();
    pressure_ = new MemoryPressureLabel(memory ? memory->pressure : std::nullopt, Theme::caption(), this);
    thisComputer_->insertWidget(at, pressure_);
    applyAppearance(pressure_, appearance());
    changed();
}

void MenuPopoverView::rebuildAlerts() {
    clear(alerts_);
    // The lines live inside the scroll area and were deleted with it, so this pointer must go too.
    // Without alerts both stay null and fitAlerts() has nothing to do.
    alertLines_ = nullptr;
    const auto lines = MenuPopoverRules::alertLines(model_.activeAlerts());
    if (!lines.empty()) {
        alertLines_ = new QWidget;
        auto* list = new QVBoxLayout(alertLines_);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(6);
        for (const auto& line : lines) {
            list->addWidget(new StyledText(
                qtext(line.text),
                popoverCaptionStyle(line.red ? AdaptiveColor{Theme::alertRed, Theme::alertRed} : Theme::primary),
                alertLines_));
        }
        alerts_ = scrolling(this, alertLines_, Qt::ScrollBarAsNeeded);
        // Appending is enough, since the alerts are the last block of this column.
        thisComputer_->addWidget(alerts_);
        applyAppearanceToChildren(this, appearance());
    }
    changed();
}

void MenuPopoverView::rebuildFleet() {
    clear(fleet_);
    // The scroll area is a child of fleet_ and has just been deleted with it. It is set again only
    // for the scrolling form.
    peerScroll_ = nullptr;
    const auto& peers = model_.peers();
    const auto form = MenuPopoverRules::peerList(peers.size());
    if (form != MenuPopoverRules::PeerList::none) {
        fleet_ = new QWidget(this);
        auto* section = new QVBoxLayout(fleet_);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(12);
        section->addWidget(new Divider(fleet_));
        section->addWidget(new CaptionText(QStringLiteral("Fleet"), fleet_));
        auto* rows = new QWidget;
        auto* list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        for (const FleetPeerStatus& peer : peers) list->addWidget(new FleetRow({peer, model_.now(), true}, rows));
        if (form == MenuPopoverRules::PeerList::rows) {
            // The rows had no parent so far; in the other branch the scroll area adopts them.
            rows->setParent(fleet_);
            section->addWidget(rows);
        } else {
            peerScroll_ = scrolling(fleet_, rows, Qt::ScrollBarAlwaysOn);
            peerScroll_->setFixedHeight(MenuPopoverRules::peerListHeight);
            section->addWidget(peerScroll_);
        }
        // Between this computer and the divider above the buttons.
        column_->insertWidget(1, fleet_);
        applyAppearanceToChildren(this, appearance());
    }
    changed();
}

// Both conditions must be clear, so the end of a scan does not enable the button while the model
// is still busy.
void MenuPopoverView::refreshScan() { scan_->setEnabled(!model_.scanning() && !model_.busy()); }

// The popover calls this while handling contentChanged, so the signal is not emitted here; doing
// so would call the popover again without end.
void MenuPopoverView::setHeightLimit(std::optional<int> limit) {
    heightLimit_ = limit;
    fitAlerts();
    updateGeometry();
}

void MenuPopoverView::fitAlerts() {
    if (!alerts_) return;
    // As tall as the lines at the full inner width; shorter by what the
    // popover would pass its limit by, down to a few lines.
    const int lines = alertLines_->heightForWidth(MenuPopoverRules::width - 2 * MenuPopoverRules::inset);
    // Starts again from the full height, so that an earlier shortening does not count in the
    // measurement and the list can grow back when there is room.
    alerts_->setFixedHeight(lines);
    if (!heightLimit_) return;
    // Layouts cache their size hints; without this fittingHeight() could still answer with the
    // alerts' former height. Both levels are named because the alerts sit in the inner column.
    thisComputer_->invalidate();
    column_->invalidate();
    const int over = fittingHeight() - *heightLimit_;
    if (over <= 0) return;
    // With 200 pixels of lines and 80 too many, the list gets 120. With 170 too many, 30 would be
    // left and the floor of 60 applies. Lines of only 40 stay at 40, since the floor is never more
    // than the lines need.
    alerts_->setFixedHeight(std::max(std::min(lines, MenuPopoverRules::alertsLeastHeight), lines - over));
    thisComputer_->invalidate();
    column_->invalidate();
}

// The alerts are fitted before the signal goes out, because the popover reads the fitting height
// while handling it.
void MenuPopoverView::changed() {
    fitAlerts();
    updateGeometry();
    Q_EMIT contentChanged();
}

// The width asked for is ignored, as the view's width is fixed; any other value would give a
// height for line breaks that never occur.
int MenuPopoverView::heightForWidth(int) const { return column_->totalHeightForWidth(MenuPopoverRules::width); }

int MenuPopoverView::fittingHeight() const { return heightForWidth(MenuPopoverRules::width); }

QSize MenuPopoverView::sizeHint() const { return {MenuPopoverRules::width, fittingHeight()}; }

void MenuPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
}

} // namespace bw
