/*
 * Builds the History screen: a card with the table of recorded moves and, above it, a collapsible
 * list of maintenance events. refreshRows turns the model's history into rows_, hands the table
 * model a pointer to them, and lets refreshCells fill the Put back column with real widgets. The
 * delegate paints the other columns by hand from the same rows. AppModel's signals drive later
 * refreshes, and clicks go back to it through putBack. Since rows_ is shared by pointer, replacing
 * it has to be followed by setRows and then refreshCells.
 */
#include "ui/HistoryView.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/CardTable.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PlainText.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAbstractTableModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace bw {

namespace {

// Column numbers from left to right, shared by the model, the delegate, the widths and the cell
// lookups. historyColumnCount has to stay last, since columnCount reports its value, 5.
enum HistoryColumn { dateColumn, pathColumn, sizeColumn, resultColumn, putBackColumn, historyColumnCount };
constexpr int historyRowHeight = 48;
constexpr double historyCardRadius = 10;

QString historyText(const std::string& text) { return QString::fromStdString(text); }

// The table's rounded fill and border; the table is clipped to it.
class HistoryCard final : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Card::paintRaised(painter, rect(), appearance(), historyCardRadius);
    }
    // The mask clips the child table too, so its square corners do not cover the rounded border.
    // It is cut from the current size and has to be made again after a resize.
    void resizeEvent(QResizeEvent* event) override {
        ThemedWidget::resizeEvent(event);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), historyCardRadius, historyCardRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
};

// A path in at most two lines: the first as many whole characters (a letter
// with the marks on it is one) as fit, at least one, the second the rest with
// its middle left out when it does not fit either.
QStringList pathLines(const QString& path, const QFontMetricsF& metrics, double width) {
    // A path that fits stays on one line. With 10 units a character and a width of 100, a path of
    // 25 characters breaks after 10, and the other 15 are elided to 100.
    if (metrics.horizontalAdvance(path) <= width) return {path};
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, path);
    qsizetype fits = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        // The fits > 0 test accepts the first character even when it alone is too wide, so the
        // first line is not left empty.
        if (fits > 0 && metrics.horizontalAdvance(path.left(next)) > width) break;
        fits = next;
    }
    const QString rest = path.mid(fits);
    return {path.left(fits), metrics.elidedText(rest, Qt::ElideMiddle, width)};
}

} // namespace

// Read-only table over rows that HistoryView owns; it keeps a pointer, not a copy. at() checks
// neither the pointer nor the range, so setRows must have run and the row must exist.
class HistoryTableModel final : public QAbstractTableModel {
public:
    explicit HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

    // refreshRows passes the same address each time, so it is the reset that tells the view the
    // contents changed. A reset also drops the view's index widgets, which is why the cells have
    // to be rebuilt afterwards.
    void setRows(const std::vector<HistoryRow>* rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    const HistoryRow& at(int row) const { return (*rows_)[static_cast<std::size_t>(row)]; }

    // A valid parent is a cell, and cells of a flat table have no children. Before the first
    // setRows the count is 0 as well.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : historyColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !rows_) return {};
        const HistoryRow& row = at(index.row());
        // The delegate paints from at() and not from these strings, which serve accessibility and
        // other readers of the model. A reason is joined on, as in "Skipped, Reason unavailable".
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            switch (index.column()) {
            case dateColumn: return historyText(row.date);
            case pathColumn: return historyText(row.path);
            case sizeColumn: return historyText(row.size);
            case resultColumn: return historyText(row.result + (row.reason ? ", " + *row.reason : std::string()));
            default: return {};
            }
        }
        if (role == Qt::ToolTipRole) {
            // Uses the recorded displayPath, because row.path is the form for the cell and may be
            // elided there.
            if (index.column() == pathColumn) return plainTooltip(historyText(Display::visible(row.entry.displayPath)));
            if (index.column() == resultColumn && row.reason) return plainTooltip(historyText(*row.reason));
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case dateColumn: return QStringLiteral("Date");
        case pathColumn: return QStringLiteral("Path");
        case sizeColumn: return QStringLiteral("Size at scan");
        case resultColumn: return QStringLiteral("Result");
        case putBackColumn: return QStringLiteral("Put back");
        default: return {};
        }
    }

    Appearance appearance = Appearance::light;

private:
    const std::vector<HistoryRow>* rows_ = nullptr;
};

namespace {

class HistoryDelegate final : public QStyledItemDelegate {
public:
    HistoryDelegate(HistoryTableModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Index widgets from refreshCells fill this column. Returning before save() keeps save and
        // restore paired.
        if (index.column() == putBackColumn) return;
        const HistoryRow& row = model_.at(index.row());
        const Appearance a = model_.appearance;
        const QRectF cell = QRectF(option.rect).adjusted(8, 4, -8, -4);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        switch (index.column()) {
        case dateColumn:
            painter->setPen(Theme::primary.in(a));
            ThemeText::draw(*painter, Theme::number(), cell, Qt::AlignLeft | Qt::AlignVCenter, historyText(row.date));
            break;
        case pathColumn: {
            // Drawn as every painted text is, each line within its own
            // height: marks stacked on a letter never reach the rows above
            // or the header.
            const TextFont font(Theme::mono(12));
            painter->setPen(Theme::muted.in(a));
            const QStringList lines = pathLines(historyText(row.path), QFontMetricsF(font.font), cell.width());
            ThemeText::draw(*painter, font, cell, Qt::AlignLeft | Qt::AlignVCenter, lines.join(QChar(u'\n')));
            break;
        }
        case sizeColumn: {
            TextFont font = Theme::number(13);
            font.font.setWeight(QFont::Medium);
            painter->setPen(Theme::primary.in(a));
            ThemeText::draw(*painter, font, cell, Qt::AlignRight | Qt::AlignVCenter, historyText(row.size));
            break;
        }
        case resultColumn: {
            const QFont body = Theme::body();
            const QFont caption = Theme::caption();
            // With a reason the pair sits around the middle: for a centre at 24 and a body height
            // of 16, the result spans 8 to 24 and the reason starts at 27. Alone, the result spans
            // 16 to 32.
            const double top = row.reason ? cell.center().y() - QFontMetricsF(body).height()
                                          : cell.center().y() - QFontMetricsF(body).height() / 2;
            painter->setPen(Theme::primary.in(a));
            painter->setFont(body);
            const QRectF first(cell.left(), top, cell.width(), QFontMetricsF(body).height());
            painter->drawText(first, Qt::AlignLeft | Qt::AlignTop, historyText(row.result));
            if (row.reason) {
                painter->setPen(Theme::muted.in(a));
                painter->setFont(caption);
                const QRectF second(cell.left(), first.bottom() + 3, cell.width(), QFontMetricsF(caption).height());
                painter->drawText(
                    second, Qt::AlignLeft | Qt::AlignTop,
                    QFontMetricsF(caption).elidedText(historyText(*row.reason), Qt::ElideRight, cell.width()));
            }
            break;
        }
        default: break;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, historyRowHeight}; }

private:
    HistoryTableModel& model_;
};

// The transparent base and window colours let the fill painted by HistoryCard show through the
// table.
void styleHistoryTable(QTableView& table, Appearance appearance) {
    QPalette palette = table.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::primary.in(appearance));
    palette.setColor(QPalette::WindowText, Theme::muted.in(appearance));
    palette.setColor(QPalette::Button, Theme::raised.in(appearance));
    palette.setColor(QPalette::ButtonText, Theme::muted.in(appearance));
    palette.setColor(QPalette::Highlight, Theme::sidebarSelection.in(appearance));
    palette.setColor(QPalette::HighlightedText, Theme::primary.in(appearance));
    table.setPalette(palette);
    table.horizontalHeader()->setPalette(palette);
}

} // namespace

// The order matters: refreshRows uses the card, the table, its model and the empty text, so they
// are made first. The page header is already in column_ when refreshMaintenance inserts its group
// at position 1, between header and card.
HistoryView::HistoryView(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    column_->addWidget(
        new PageHeader(QStringLiteral("History"), QStringLiteral("See Trash moves and maintenance results.")));

    card_ = new HistoryCard(this);
    auto* grid = new QGridLayout(card_);
    grid->setContentsMargins(1, 1, 1, 1);
    table_ = new QTableView(card_);
    tableModel_ = new HistoryTableModel(table_);
    table_->setModel(tableModel_);
    table_->setItemDelegate(new HistoryDelegate(*tableModel_, table_));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(false);
    table_->setSortingEnabled(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    fitTableToCard(*table_, historyCardRadius);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(historyRowHeight);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->viewport()->setAutoFillBackground(false);
    grid->addWidget(table_, 0, 0);
    // Shares the table's grid cell and is created after it, so it lies on top; refreshRows shows
    // it only while there are no rows.
    empty_ = new StyledText(QStringLiteral("No cleanup recorded."), TextStyle::of(Theme::body(), Theme::muted), card_);
    empty_->setAlignment(Qt::AlignCenter);
    grid->addWidget(empty_, 0, 0, Qt::AlignCenter);
    column_->addWidget(card_, 1);

    connect(&model_, &AppModel::historyChanged, this, [this] { refreshRows(); });
    connect(&model_, &AppModel::historyDetailsChanged, this, [this] { refreshRows(); });
    // A new result or busy state affects only the Put back column, so the cells are rebuilt
    // without resetting the table.
    connect(&model_, &AppModel::putBackResultChanged, this, [this] { refreshCells(); });
    connect(&model_, &AppModel::busyChanged, this, [this] { refreshCells(); });
    connect(&model_, &AppModel::maintenanceChanged, this, [this] { refreshMaintenance(); });
    refreshMaintenance();
    refreshRows();
    styleHistoryTable(*table_, appearance());
}

// Only asks the model to reload; the widgets are rebuilt when maintenanceChanged arrives.
void HistoryView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    model_.refreshMaintenance();
}

// Qt passes a resize to the layout before this handler, so card_->width() is already the new width
// when layColumns reads it.
void HistoryView::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    layColumns();
}

// The delegate reads its colours from the table model's field at paint time. Setting that field
// emits no signal, hence the explicit repaint of the viewport.
void HistoryView::appearanceChanged() {
    tableModel_->appearance = appearance();
    styleHistoryTable(*table_, appearance());
    table_->viewport()->update();
}

// Four columns have fixed widths, 533 in total, and the path column's width is worked out from the
// card's.
void HistoryView::layColumns() {
    table_->setColumnWidth(dateColumn, HistoryColumns::date);
    table_->setColumnWidth(pathColumn, historyPathWidth(card_->width()));
    table_->setColumnWidth(sizeColumn, HistoryColumns::size);
    table_->setColumnWidth(resultColumn, HistoryColumns::result);
    table_->setColumnWidth(putBackColumn, HistoryColumns::putBack);
}

// The cells come last because they are placed by index, and the table model gives valid indexes
// only for rows it already holds.
void HistoryView::refreshRows() {
    rows_ = historyRows(model_.history(), model_.historyDetails());
    tableModel_->setRows(&rows_);
    empty_->setVisible(rows_.empty());
    layColumns();
    refreshCells();
}

// Makes a new cell for at most the first 200 rows; of 250 rows, those numbered 200 to 249 get
// none. setIndexWidget takes ownership and deletes the cell it replaces, so nothing is freed here.
void HistoryView::refreshCells() {
    const auto& result = model_.putBackResult();
    const int count = std::min(static_cast<int>(rows_.size()), historyButtonRows);
    for (int row = 0; row < count; ++row) {
        const JournalEntry& entry = rows_[static_cast<std::size_t>(row)].entry;
        auto* cell = new QWidget;
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(8, 4, 8, 4);
        stack->setSpacing(3);
        stack->addStretch(1);
        if (entry.canPutBack) {
            auto* button = new ActionButton(QStringLiteral("Put back"), false, cell);
            button->setObjectName(QStringLiteral("putBack"));
            button->setEnabled(!model_.busy());
            // The click carries a row number, not the entry. The number keeps matching rows_
            // because refreshRows makes new cells whenever it replaces the rows.
            connect(button, &QAbstractButton::clicked, this, [this, row] { putBack(row); });
            stack->addWidget(button, 0, Qt::AlignLeft);
        }
        // There is one result at a time, matched by id and not by row, so the message follows its
        // entry when rows shift. It may stand below the button or alone.
        if (result && result->id == entry.id) {
            auto* message = new StyledText(historyText(result->message), TextStyle::of(Theme::caption()), cell);
            message->setObjectName(QStringLiteral("putBackMessage"));
            message->setToolTip(plainTooltip(historyText(result->message)));
            stack->addWidget(message);
        }
        stack->addStretch(1);
        // The new widgets missed earlier appearance changes, so the current appearance is applied
        // to them here.
        applyAppearance(cell, appearance());
        table_->setIndexWidget(tableModel_->index(row, putBackColumn), cell);
    }
}

// Can be called without a click, so it checks the range, canPutBack and busy itself instead of
// relying on the button's state.
void HistoryView::putBack(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const JournalEntry& entry = rows_[static_cast<std::size_t>(row)].entry;
    if (!entry.canPutBack || model_.busy()) return;
    model_.putBack(entry);
}

// Finds the button by the object name given in refreshCells, so the two names must stay equal. A
// row that is out of range, has no cell or has no button gives null.
QAbstractButton* HistoryView::putBackButton(int row) const {
    QWidget* cell = table_->indexWidget(tableModel_->index(row, putBackColumn));
    return cell ? dynamic_cast<QAbstractButton*>(cell->findChild<QWidget*>(QStringLiteral("putBack"))) : nullptr;
}

StyledText* HistoryView::putBackMessage(int row) const {
    QWidget* cell = table_->indexWidget(tableModel_->index(row, putBackColumn));
    return cell ? dynamic_cast<StyledText*>(cell->findChild<QWidget*>(QStringLiteral("putBackMessage"))) : nullptr;
}

// Rebuilds the whole group. The open state is read first, because the toggle is deleted with its
// parent, and the pointers are cleared so that the accessors return null when there are no events.
// An empty list also loses the open state: the next group starts closed.
void HistoryView::refreshMaintenance() {
    const auto& events = model_.maintenance();
    const bool wasOpen = toggle_ && toggle_->isChecked();
    delete maintenance_;
    maintenance_ = nullptr;
    toggle_ = nullptr;
    box_ = nullptr;
    if (events.empty()) return;
    maintenance_ = new QWidget(this);
    auto* group = new QVBoxLayout(maintenance_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    toggle_ = new QToolButton(maintenance_);
    toggle_->setText(QStringLiteral("Maintenance activity"));
    toggle_->setCheckable(true);
    toggle_->setChecked(wasOpen);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(wasOpen ? Qt::DownArrow : Qt::RightArrow);
    toggle_->setAutoRaise(true);
    group->addWidget(toggle_);
    box_ = new QScrollArea(maintenance_);
    box_->setFrameShape(QFrame::NoFrame);
    box_->setWidgetResizable(true);
    box_->setMaximumHeight(155);
    box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box_->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);
    const std::vector<std::string> results = maintenanceResults(events);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const MaintenanceEvent& event = events[i];
        auto* line = new QHBoxLayout;
        line->addWidget(
            new StyledText(historyText(maintenanceTitle(event.action)), TextStyle::of(Theme::body()), list));
        if (event.target)
            line->addWidget(
                new StyledText(historyText(Display::visible(*event.target)), TextStyle::of(Theme::body()), list));
        line->addStretch(1);
        line->addWidget(new StyledText(historyText(results[i]), TextStyle::of(Theme::body()), list));
        line->addWidget(new CaptionText(historyText(Display::date(event.at)), list));
        rows->addLayout(line);
    }
    // QScrollArea expects the widget's layout to be in place before setWidget, so the list is
    // filled first. The area then owns it.
    box_->setWidget(list);
    box_->setVisible(wasOpen);
    group->addWidget(box_);
    // Connected after setChecked, so restoring the open state does not run this handler; the arrow
    // and the visibility are set directly above.
    connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        box_->setVisible(open);
    });
    column_->insertWidget(1, maintenance_);
    applyAppearance(maintenance_, appearance());
}

} // namespace bw
