/*
 * Builds the process screen and keeps its table steady while samples keep arriving. New samples,
 * quit states, settings, filter choices and header clicks all lead to refreshRows, which works out
 * rows and cells, gives them to the table model, renews the action widgets that differ and then
 * puts focus and scroll position back. While the pointer is over the table or a confirmation is
 * open, the rows shown stay where they are, and leaving the table lets them go. Action buttons
 * find their process by its row key when clicked, and both kinds of quitting pass through a
 * confirmation. The memory card is refreshed beside the rows but rebuilt only when its contents
 * differ.
 */
#include "ui/WatchView.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/CardTable.hpp"
#include "ui/Confirmation.hpp"
#include "ui/MemorySection.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PlainText.hpp"
#include "ui/ScrollingPage.hpp"
#include "ui/TextStyles.hpp"
#include "ui/WatchTable.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <unordered_map>

namespace bw {
namespace {

QString watchText(const std::string& text) { return QString::fromStdString(text); }
// A process name on one line, as the rows show it.
QString nameText(const std::string& name) { return watchText(Display::visible(name)); }

// The property in which an action button keeps its title. The widgets of a row are replaced when
// its actions change, and this is how the button that had the focus is matched with its successor.
const char* const actionTitleProperty = "bwAction";

// One segment of the process filter: a checkable button on the raised fill,
// filled with the selection colour while checked.
class FilterSegment final : public QAbstractButton, public Themed {
public:
    FilterSegment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override {
        appearance_ = appearance;
        update();
    }
    // Measured in the checked segment's semibold face, so a segment's label
    // fits whether it is chosen or not; the picker shares out the rest.
    QSize sizeHint() const override {
        const QFontMetrics metrics(Theme::callout(QFont::DemiBold));
        // The label is drawn centred, so this leaves 8 pixels on each side of it and 5 above and
        // below.
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in, so that the outline, 1 wide, falls on whole pixels and is not cut off
        // at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Theme::line.in(appearance_), 1));
        painter.setBrush((isChecked() ? Theme::sidebarSelection : Theme::raised).in(appearance_));
        painter.drawRoundedRect(box, 5, 5);
        // The focus ring lies one pixel inside the outline, with a radius smaller by the same
        // amount, so both stay visible together.
        if (hasFocus()) {
            painter.setPen(QPen(Theme::buttonEdge.in(appearance_), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
        QFont font = Theme::callout(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(Theme::primary.in(appearance_));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Appearance appearance_ = Appearance::light;
};

} // namespace

WatchView::WatchView(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    // The table takes the height the window leaves it; in a window too low
    // for the table's own height under the memory card, the page scrolls.
    // Its scroll bar then stands in the right padding, so the table keeps
    // the width it has without one and does not scroll sideways.
    QScrollArea* scroll = fillWithScrollArea(this);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(screenPadding, screenPadding, screenPadding, screenPadding);
    column->setSpacing(12);
    scroll->setWidget(page);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The range's maximum is above 0 just when the page is higher than the window. With a padding
    // of 24 and a bar 14 wide, the right margin drops to 10 and the contents keep their width; a
    // bar wider than the padding leaves 0.
    connect(bar, &QScrollBar::rangeChanged, this, [column, bar](int, int maximum) {
        const int right = maximum > 0 ? std::max(0, screenPadding - bar->sizeHint().width()) : screenPadding;
        column->setContentsMargins(screenPadding, screenPadding, right, screenPadding);
    });
    column->addWidget(new PageHeader(QStringLiteral("Watch"),
                                     QStringLiteral("What is running on this computer, and how much it uses."), nullptr,
                                     this));
    // A layout of its own for the memory card, so that refreshMemory can replace the card without
    // losing its place above the filter.
    memorySlot_ = new QVBoxLayout;
    memorySlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(memorySlot_);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(7);
    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Process filter"));
    picker->setFixedWidth(filterWidth);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    filters_ = new QButtonGroup(this);
    filters_->setExclusive(true);
    for (WatchFilter f : WatchFilters::allCases) {
        const auto raw = WatchFilters::rawValue(f);
        auto* button = new FilterSegment(QString::fromLatin1(raw.data(), int(raw.size())), picker);
        button->setChecked(f == filter_);
        // The button's id is the filter's enum value, which the handler below casts back.
        filters_->addButton(button, int(f));
        segments->addWidget(button, 1);
    }
    // idClicked comes from clicks alone and not from setChecked, so setFilter can check a button
    // without being called again.
    connect(filters_, &QButtonGroup::idClicked, this, [this](int id) { setFilter(static_cast<WatchFilter>(id)); });
    filterRow->addWidget(picker, 0, Qt::AlignVCenter);
    filterRow->addStretch(1);
    filterRow->addWidget(
        new StyledText(QStringLiteral("100% CPU = one core"), TextStyle::of(Theme::caption(), Theme::muted), this), 0,
        Qt::AlignVCenter);
    column->addLayout(filterRow);

    frame_ = new Card(this);
    frame_->contentLayout()->setContentsMargins(1, 1, 1, 1);
    auto* stack = new QWidget(frame_);
    auto* overlay = new QGridLayout(stack);
    overlay->setContentsMargins(0, 0, 0, 0);
    tableModel_ = new WatchTableModel(this);
    delegate_ = new WatchCellDelegate(this);
    table_ = new QTableView(stack);
    table_->setModel(tableModel_);
    table_->setItemDelegate(delegate_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    fitTableToCard(*table_, Card::radius);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAutoFillBackground(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(int(WatchColumn::name), Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { clickHeader(static_cast<WatchColumn>(section)); });
    // Table and empty text share one grid cell, which puts the text over the middle of the table.
    overlay->addWidget(table_, 0, 0);
    emptyText_ = new StyledText(QString(), TextStyle::of(Theme::body(), Theme::muted), stack);
    emptyText_->setAlignment(Qt::AlignCenter);
    overlay->addWidget(emptyText_, 0, 0, Qt::AlignCenter);
    frame_->addContent(stack);
    column->addWidget(frame_, 1);
    // The frame's resizes set the column widths and the table's Leave event releases held rows,
    // both in eventFilter. Installed once the table exists, as layColumns uses it.
    frame_->installEventFilter(this);
    table_->installEventFilter(this);
    // The scroll bar sends actionTriggered for what the user does and not for setValue, so the
    // scrolling refreshRows does itself is not mistaken for the user's.
    connect(table_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { userScrolled_ = true; });
    countText_ = new CaptionText(QString(), this);
    column->addWidget(countText_);

    WatchSamples& samples = model_.watchSamples();
    connect(&samples, &WatchSamples::rowsChanged, this, [this] {
        refreshRows();
        refreshMemory();
    });
    // Quit states show both in the rows' action cells and in the memory card, so each of these
    // signals refreshes both.
    for (auto signal : {&AppModel::quitRequestsChanged, &AppModel::quitFailuresChanged, &AppModel::lastQuitChanged})
        connect(&model_, signal, this, [this] {
            refreshRows();
            refreshMemory();
        });
    connect(&model_, &AppModel::memoryChanged, this, &WatchView::refreshMemory);
    connect(&model_, &AppModel::settingsChanged, this, [this] { refreshRows(); });
    // Fills the screen from what the model has already; the signals above tell only of later
    // changes.
    refreshMemory();
    refreshRows();
}

WatchView::~WatchView() = default;

void WatchView::setFilter(WatchFilter filter) {
    // Before the early return, so the picker shows the right segment also when the filter is set
    // from code.
    if (QAbstractButton* button = filters_->button(int(filter))) button->setChecked(true);
    if (filter == filter_) return;
    filter_ = filter;
    // The user asked for other rows, so they are not held even with the pointer over the table.
    refreshRows(false);
}

void WatchView::clickHeader(WatchColumn column) {
    WatchSortOrder order = clickedHeader(sortOrder_, column);
    // A click on Flags or Actions leaves the order as it was, and there is nothing to sort again.
    if (order == sortOrder_) return;
    sortOrder_ = std::move(order);
    table_->horizontalHeader()->setSortIndicator(
        int(sortOrder_.front().column), sortOrder_.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    refreshRows(false);
}

QAbstractButton* WatchView::filterButton(WatchFilter filter) const { return filters_->button(int(filter)); }

bool WatchView::holdsRows() const {
    // A confirmation opened from a row stands for the pointer it took.
    return table_->underMouse() || (confirmation_ && confirmation_->isVisible());
}

void WatchView::releaseRowsSoon() {
    // After the event that moved the pointer or the focus is done with.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Asked again when this runs: by then the pointer may be back over the table, or
            // another refresh may have released the rows already.
            if (held_ && !holdsRows()) refreshRows();
        },
        Qt::QueuedConnection);
}

// The order of the steps matters. Cells of ended rows, the anchor, the focused button and the
// comparisons all come from what the table shows now, so they are taken before the model is
// updated; a reset drops the old rows and their widgets. Heights follow the new widgets, and the
// scroll position comes last because it depends on the heights. With mayHold false, the rows are
// listed afresh even under the pointer.
void WatchView::refreshRows(bool mayHold) {
    const auto& samples = model_.watchSamples().rows();
    const bool hasSample = samples.has_value();
    const int shown = tableModel_->rowCount();
    // Holding needs rows on screen and a sample to update them from; without either, the list is
    // built anew.
    const bool hold = mayHold && hasSample && shown > 0 && holdsRows();
    std::vector<ProcessSample> rows;
    std::vector<bool> ended;
    if (hold) {
        // The rows shown, in their order, with their new samples (under
        // Apps, an application's row with its processes together).
        std::vector<ProcessSample> applications;
        if (filter_ == WatchFilter::apps) applications = watchApplicationRows(*samples);
        const std::vector<ProcessSample>& source = filter_ == WatchFilter::apps ? applications : *samples;
        // The pointers lead into `source`, which stays unchanged while the map is used. Of two
        // samples with the same key the first is kept.
        std::unordered_map<std::string, const ProcessSample*> sampled;
        sampled.reserve(source.size());
        for (const ProcessSample& sample : source) sampled.emplace(model_.watchRowKey(sample), &sample);
        rows.reserve(std::size_t(shown));
        ended.reserve(std::size_t(shown));
        // Goes by the rows shown, so a process that started meanwhile is left out until the rows
        // are released. One that has ended keeps its last sample, and with it its place.
        for (const ProcessSample& row : tableModel_->rows()) {
            const auto found = sampled.find(model_.watchRowKey(row));
            ended.push_back(found == sampled.end());
            rows.push_back(found == sampled.end() ? row : *found->second);
        }
    } else if (samples) {
        rows = watchRows(
            *samples, filter_, sortOrder_, [this](const ProcessSample& s) { return model_.flags(s); },
            [this](const ProcessSample& s) { return model_.appName(s); });
    }
    // Remembered for the table's Leave event, which refreshes only if rows were held.
    held_ = hold;
    const auto& ignoreList = model_.settings().processIgnoreList();
    std::vector<WatchRowCells> cells;
    cells.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (hold && ended[i]) {
            // The old texts are still in the model here, as update() has not run yet.
            cells.push_back(endedWatchRow(tableModel_->cells(int(i))));
            continue;
        }
        const ProcessSample& sample = rows[i];
        WatchRowInputs in;
        in.flags = model_.flags(sample);
        in.ignored = std::find(ignoreList.begin(), ignoreList.end(), sample.name) != ignoreList.end();
        const std::string id = model_.watchRowKey(sample);
        in.quitRequested = model_.quitRequested(sample);
        // Only rows that may act ask the model about handles.
        if (sample.bundleID) {
            in.canQuit = model_.canQuit(sample);
            in.canForceQuit = model_.forceQuitTarget(sample).has_value();
            // The name is asked for just where it is shown; under the other filters the cells get
            // none.
            if (filter_ == WatchFilter::apps) in.appName = model_.appName(sample);
        }
        if (auto failure = model_.quitFailures().find(id); failure != model_.quitFailures().end())
            in.failure = failure->second;
        cells.push_back(presentWatchRow(sample, filter_, in));
    }

    // The row that keeps its place in the view through new samples, and its
    // top in the viewport: held, the one under the pointer (should a row
    // above it grow); else the one the user left at the top, unless the
    // table is scrolled to its very top. A choice of the user's keeps the
    // scroll position as it is.
    QScrollBar* bar = table_->verticalScrollBar();
    // Read before the update, since a reset or new heights can move the bar.
    const int scrolledBefore = bar->value();
    // Scrolled since: the row now at the top is the user's.
    if (userScrolled_) topKey_.clear();
    userScrolled_ = false;
    int anchor = -1;
    int anchorTop = 0;
    if (hold) {
        const QPoint pointer = table_->viewport()->mapFromGlobal(QCursor::pos());
        // The pointer may be over the header, a scroll bar or a confirmation instead, and rowAt
        // gives -1 below the last row. Then no row is anchored to the pointer.
        if (table_->viewport()->rect().contains(pointer)) anchor = table_->rowAt(pointer.y());
        if (anchor >= 0) anchorTop = table_->rowViewportPosition(anchor);
    }
    // A row under the pointer or a choice of the user's ends the memory of the top row; it is
    // picked anew at a later refresh.
    if (anchor >= 0 || !mayHold) {
        topKey_.clear();
    } else {
        if (!topKey_.empty()) anchor = rowOf(topKey_, table_->rowAt(0));
        if (anchor >= 0) {
            // The offset stored when the row was picked, not its present one, so that small shifts
            // do not add up over many refreshes.
            anchorTop = topOffset_;
        } else if (scrolledBefore > 0 && (anchor = table_->rowAt(0)) >= 0) {
            topKey_ = model_.watchRowKey(tableModel_->rows()[std::size_t(anchor)]);
            // The position is 0 or negative: a row whose first 12 pixels are scrolled out of view
            // has -12.
            topOffset_ = anchorTop = table_->rowViewportPosition(anchor);
        } else {
            topKey_.clear();
        }
    }
    // Taken now because replacing a row's widgets takes the focus from its button. A row found
    // here means that a focus widget exists.
    const int focused = focusedRow();
    const QString focusedTitle =
        focused >= 0 ? QApplication::focusWidget()->property(actionTitleProperty).toString() : QString();
    // Rows that move are found again by their keys.
    const bool inPlace = tableModel_->keeps(rows);
    std::vector<std::string> keysBefore;
    std::unordered_map<std::string, int> keysAfter;
    // Keys are needed only to follow an anchor or a focused row through a changed list, so most of
    // the work is saved when there is neither.
    if (!inPlace && (anchor >= 0 || focused >= 0)) {
        keysBefore.reserve(std::size_t(shown));
        for (const ProcessSample& row : tableModel_->rows()) keysBefore.push_back(model_.watchRowKey(row));
        keysAfter.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) keysAfter.emplace(model_.watchRowKey(rows[i]), int(i));
    }
    // Where a row shown before is now, or -1 once it is gone.
    const auto now = [&](int before) {
        if (inPlace) return before;
        const auto found = keysAfter.find(keysBefore[std::size_t(before)]);
        return found == keysAfter.end() ? -1 : found->second;
    };
    // What changes in rows that stay, before the model takes the new cells.
    const bool sameCount = shown == int(rows.size());
    std::vector<char> changed, actionsChanged;
    if (sameCount) {
        changed.resize(rows.size());
        actionsChanged.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const WatchRowCells& was = tableModel_->cells(int(i));
            changed[i] = !(was == cells[i]);
            // A CPU share going from 12.5% to 13.0% changes the row but not its actions, so its
            // buttons stay, along with focus and a press in progress.
            actionsChanged[i] = changed[i] && !sameWatchActions(was, cells[i]);
        }
    }
    const bool reset = tableModel_->update(std::move(rows), std::move(cells));
    const int count = tableModel_->rowCount();
    for (int i = 0; i < count; ++i) {
        // Equal counts do not mean equal rows: after a reset the comparison is by position only
        // and says nothing, so every row gets new widgets and a height.
        const bool kept = !reset && sameCount;
        if (kept && !changed[std::size_t(i)]) continue;
        if (!kept || actionsChanged[std::size_t(i)]) setActions(i);
        // Held rows may grow but not shrink, which keeps the rows below from moving up under the
        // pointer.
        fitRow(i, hold);
    }
    if (focused >= 0) {
        // The focused row's button, else one of the first row below it (then
        // the nearest above) that has one.
        QAbstractButton* target = nullptr;
        const auto take = [&](int before) {
            if (const int row = now(before); row >= 0) target = rowButton(row, focusedTitle);
        };
        // With the focus in row 4 and that row gone, rows 5, 6 and on are tried, then 3, 2 and so
        // on to 0. Numbers are those of the old list, which now() translates.
        for (int i = focused; !target && i < shown; ++i) take(i);
        for (int i = focused - 1; !target && i >= 0; --i) take(i);
        if (target && !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
    }
    int scrolled = scrolledBefore;
    if (anchor >= 0) {
        // A row that is gone: the first one below it that is still listed
        // takes its place.
        int before = anchor;
        int row = now(before);
        while (row < 0 && ++before < shown) row = now(before);
        // Nothing at or below the anchor is left, so the old scroll value stays and the next
        // refresh picks a new top row.
        if (row < 0) {
            topKey_.clear();
        } else {
            // Puts the row's top back where it was in the viewport: a row now starting at 400 that
            // stood at -12 needs a scroll value of 412.
            scrolled = std::max(0, table_->verticalHeader()->sectionPosition(row) - anchorTop);
            // The row that took the place of the lost one is followed from now on, at the same
            // offset. An empty key means that the pointer's row was the anchor, which is not
            // remembered.
            if (before != anchor && !topKey_.empty()) topKey_ = keysBefore[std::size_t(before)];
        }
    }
    if (bar->value() != scrolled) {
        // The scroll range from the rows' heights as they are now.
        table_->doItemsLayout();
        bar->setValue(scrolled);
    }
    const auto empty = watchEmptyText(hasSample, std::size_t(count));
    emptyText_->setVisible(empty.has_value());
    emptyText_->setText(watchText(empty.value_or(std::string())));
    const auto counted = watchCountText(hasSample, std::size_t(count));
    countText_->setVisible(counted.has_value());
    countText_->setText(watchText(counted.value_or(std::string())));
}

// Builds the row's action widget from its cells, which the model must hold already. A row with
// nothing to show gets no widget, and rowButton and focusedRow pass over it.
void WatchView::setActions(int row) {
    const WatchRowCells& c = tableModel_->cells(row);
    const QModelIndex index = tableModel_->index(row, int(WatchColumn::actions));
    // Gone from sight at once; deleted later, as one of its buttons may be
    // what is calling. The focus it had is refreshRows' to place.
    if (QWidget* old = table_->indexWidget(index)) old->hide();
    const bool any = c.ignoreTitle || c.quitRequested || c.quit || c.forceQuit || c.failure || c.ended;
    if (!any) {
        if (table_->indexWidget(index)) table_->setIndexWidget(index, nullptr);
        return;
    }
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(WatchTableModel::cellPadding, WatchTableModel::cellPadding, WatchTableModel::cellPadding,
                              WatchTableModel::cellPadding);
    stack->setSpacing(4);
    // The row's process as the table lists it when the button is clicked.
    const std::string key = model_.watchRowKey(tableModel_->rows()[std::size_t(row)]);
    // Looked up by key at the click, since the row may have moved or have a newer sample by then.
    // An ended or unlisted process gives nothing, and the click has no effect.
    const auto listed = [this, key]() -> std::optional<ProcessSample> {
        const auto& rows = tableModel_->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (model_.watchRowKey(rows[i]) == key && !tableModel_->cells(int(i)).ended) return rows[i];
        return std::nullopt;
    };
    auto button = [&](const QString& title, auto action) {
        // Made inside the box, so a button goes with its row's widget, and its connection with it.
        auto* b = new ActionButton(title, false, box);
        b->setProperty(actionTitleProperty, title);
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &ActionButton::clicked, this, [listed, action] {
            if (auto sample = listed()) action(*sample);
        });
        stack->addWidget(b, 0, Qt::AlignLeft);
        return b;
    };
    if (c.ended)
        stack->addWidget(new StyledText(QStringLiteral("Ended"), TextStyle::of(Theme::caption(), Theme::muted), box));
    if (c.ignoreTitle) {
        auto* b =
            button(watchText(*c.ignoreTitle), [this](const ProcessSample& sample) { model_.toggleIgnore(sample); });
        b->setToolTip(plainTooltip(watchText(c.ignoreTooltip)));
    }
    // A pending request takes the place of the Quit button, while Force Quit can still stand below
    // it.
    if (c.quitRequested) {
        stack->addWidget(new StyledText(QStringLiteral("Quit requested"), TextStyle::of(Theme::caption()), box));
    } else if (c.quit) {
        button(QStringLiteral("Quit"), [this](const ProcessSample& sample) { askToQuit(sample); });
    }
    if (c.forceQuit) {
        button(QStringLiteral("Force Quit"), [this](const ProcessSample& sample) {
            // The target as the model gives it now, kept for the confirmation.
            if (auto target = model_.forceQuitTarget(sample)) askToForceQuit(std::move(*target));
        });
    }
    if (c.failure) {
        auto* failure = new StyledText(watchText(*c.failure), TextStyle::of(Theme::caption()), box);
        failure->setToolTip(plainTooltip(watchText(*c.failure)));
        stack->addWidget(failure);
    }
    // New widgets do not hear of the appearance set earlier, so it is passed on here.
    applyAppearance(box, appearance());
    // The view owns the box from here on and disposes of the one it replaces.
    table_->setIndexWidget(index, box);
}

// The row's height is the larger of what the delegate needs and what the action widget needs, so
// call this after setActions.
void WatchView::fitRow(int row, bool grow) {
    int height = WatchCellDelegate::rowHeight(tableModel_->cells(row));
    if (QWidget* box = table_->indexWidget(tableModel_->index(row, int(WatchColumn::actions)))) {
        // A failure text wraps in the column's fixed width.
        const int width = watchColumnWidths[int(WatchColumn::actions)] + 2 * WatchTableModel::cellPadding;
        height = std::max(height, box->hasHeightForWidth() ? box->heightForWidth(width) : box->sizeHint().height());
    }
    // A held row of 72 that now needs 56 stays at 72; the first refresh after the release brings
    // it to 56.
    if (grow) height = std::max(height, table_->rowHeight(row));
    if (height != table_->rowHeight(row)) table_->setRowHeight(row, height);
}

// The row whose action widget contains the focus, or -1 if the focus is elsewhere, on the viewport
// itself included. Index widgets are children of the viewport, so most cases end at the first
// test.
int WatchView::focusedRow() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == table_->viewport() || !table_->viewport()->isAncestorOf(focus)) return -1;
    for (int row = 0; row < tableModel_->rowCount(); ++row) {
        QWidget* box = table_->indexWidget(tableModel_->index(row, int(WatchColumn::actions)));
        if (box && box->isAncestorOf(focus)) return row;
    }
    return -1;
}

// Prefers the button with the same title and otherwise gives the row's first one, so that focus
// stays in the row when, say, Quit has turned into "Quit requested". Null only when the row has no
// button.
QAbstractButton* WatchView::rowButton(int row, const QString& title) const {
    QWidget* box = table_->indexWidget(tableModel_->index(row, int(WatchColumn::actions)));
    if (!box) return nullptr;
    const auto buttons = box->findChildren<QAbstractButton*>();
    for (auto* b : buttons)
        if (b->property(actionTitleProperty).toString() == title) return b;
    return buttons.isEmpty() ? nullptr : buttons.front();
}

// Tries the likely row before going through the list, as the top row is usually where it was. Of
// rows with equal keys the first is found, unless the likely one matches.
int WatchView::rowOf(const std::string& key, int likely) const {
    const auto& rows = tableModel_->rows();
    if (likely >= 0 && std::size_t(likely) < rows.size() && model_.watchRowKey(rows[std::size_t(likely)]) == key)
        return likely;
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (model_.watchRowKey(rows[row]) == key) return int(row);
    return -1;
}

// Unlike rowButton, gives no other button in place of the one named: null if the row, its widget
// or the title is not there.
QAbstractButton* WatchView::actionButton(const std::string& key, const QString& title) const {
    const int row = rowOf(key);
    QWidget* box = row < 0 ? nullptr : table_->indexWidget(tableModel_->index(row, int(WatchColumn::actions)));
    if (!box) return nullptr;
    for (auto* b : box->findChildren<QAbstractButton*>())
        if (b->property(actionTitleProperty).toString() == title) return b;
    return nullptr;
}

void WatchView::askToQuit(const ProcessSample& sample) {
    quitTarget_ = sample;
    confirmation_ =
        confirm(this,
                {QStringLiteral("Quit ") + nameText(model_.appName(sample).value_or(sample.name)) + QStringLiteral("?"),
                 QStringLiteral("The app can ask you to save your work before it quits."), QStringLiteral("Quit")},
                [this, sample] {
                    quitTarget_.reset();
                    model_.quit(sample);
                });
    // finished comes for a cancelled dialog too, so the target is cleared however it closes.
    connect(confirmation_, &QDialog::finished, this, [this] { quitTarget_.reset(); });
}

// Takes the target found at the click and keeps it through the confirmation; the callback does not
// look it up again.
void WatchView::askToForceQuit(ForceQuitTarget target) {
    forceTarget_ = target;
    confirmation_ =
        confirm(this,
                {QStringLiteral("Force quit ") +
                     nameText(target.handle.target.localizedName.value_or(target.process.name)) + QStringLiteral("?"),
                 QStringLiteral("Unsaved changes may be lost."), QStringLiteral("Force Quit"), true},
                [this, target] {
                    forceTarget_.reset();
                    model_.forceQuit(target);
                });
    connect(confirmation_, &QDialog::finished, this, [this] { forceTarget_.reset(); });
}

void WatchView::refreshMemory() {
    MemoryInputs in;
    in.memory = model_.memory();
    // Before the first sample the list of users keeps its default.
    if (const auto& rows = model_.watchSamples().rows()) in.users = MemoryUser::top(*rows);
    in.pending = model_.quitRequests();
    in.failures = model_.quitFailures();
    in.rowKey = [this](const ProcessSample& sample) { return model_.watchRowKey(sample); };
    in.result = model_.lastQuit();
    in.canQuit = [this](const ProcessSample& sample) { return model_.canQuit(sample); };
    in.appName = [this](const ProcessSample& sample) { return model_.appName(sample); };
    // Worked out before `in` is moved into the section below, and compared with what the card
    // shows at present.
    MemoryPresentation shown = presentMemory(in);
    // Rebuilt only when what it shows changed: samples arrive every few seconds.
    if (memoryBuilt_ && shown == memoryShown_) return;
    memoryShown_ = shown;
    memoryBuilt_ = true;
    // The old card goes before the new one enters the slot, so the layout does not hold two of
    // them.
    delete memory_;
    memory_ = new MemorySection(
        std::move(in), [this](const ProcessSample& sample) { askToQuit(sample); }, this);
    memorySlot_->addWidget(memory_);
    applyAppearance(memory_, appearance());
    // Shown now rather than from the event loop: laid out without the card
    // meanwhile, the table would be taller for a moment and its scroll
    // position cut back to the shorter range.
    memory_->show();
}

// Every column gets 16 for padding on top of its text width, so CPU's 60 becomes 76. Name takes
// what watchNameWidth leaves it of the card's width.
void WatchView::layColumns() {
    const int width = frame_->width();
    const int padding = 2 * WatchTableModel::cellPadding;
    table_->setColumnWidth(int(WatchColumn::name), watchNameWidth(width) + padding);
    for (int c = 1; c < WatchTableModel::columns; ++c) table_->setColumnWidth(c, watchColumnWidths[c] + padding);
}

bool WatchView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Resize) layColumns();
    if (watched == table_ && event->type() == QEvent::Leave && held_) releaseRowsSoon();
    // Both events are only watched and go on to their widget unless the base class stops them.
    return ThemedWidget::eventFilter(watched, event);
}

// The delegate is no widget and has to be told the appearance its cells are painted in.
void WatchView::appearanceChanged() { delegate_->setAppearance(appearance()); }

} // namespace bw
