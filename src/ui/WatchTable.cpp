/*
 * Holds the process table's rows with their finished cell texts and paints them. The model takes
 * both lists together in update() and tells the view either that everything is new or just which
 * rows changed. The delegate reads the cells straight from the model, past data(), which serves
 * texts by role, with a spoken form for a missing CPU reading and a tooltip. Measuring and
 * painting go through the same helpers for lines and chips, so the height asked for fits what is
 * drawn.
 */
#include "ui/WatchTable.hpp"

#include "ui/ThemeText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

QString cellText(const std::string& text) { return QString::fromStdString(text); }

constexpr int chipPadX = 5;
constexpr int chipPadY = 3;
constexpr int chipSpacing = 3;
constexpr int nameSpacing = 3;

// Rounded up to whole pixels, as rowHeight and paint both add these up and must arrive at the same
// places.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

// The lines of the Name cell with their fonts, top to bottom.
struct NameLine {
    QString text;
    TextFont font;
    bool muted;
};
// One to three lines: the name, then the pid and the explanation where the cells have them. A line
// added here is both measured and painted.
std::vector<NameLine> nameLines(const WatchRowCells& cells) {
    std::vector<NameLine> lines{{cellText(cells.name), TextFont(Theme::callout(QFont::DemiBold)), false}};
    if (cells.pid) lines.push_back({cellText(*cells.pid), Theme::number(), true});
    if (cells.explanation) lines.push_back({cellText(*cells.explanation), TextFont(Theme::caption()), true});
    return lines;
}

} // namespace

// A row is the same process when pid and start time both match, since the system may give a pid
// out again. New readings do not matter here, but a changed order does; two empty lists match.
bool WatchTableModel::keeps(const std::vector<ProcessSample>& rows) const {
    return rows.size() == rows_.size() &&
           std::equal(rows.begin(), rows.end(), rows_.begin(), [](const ProcessSample& a, const ProcessSample& b) {
               return a.pid == b.pid && a.startedAt == b.startedAt;
           });
}

// Both lists must be equally long and in the same order, as a row number indexes either of them.
bool WatchTableModel::update(std::vector<ProcessSample> rows, std::vector<WatchRowCells> cells) {
    if (!keeps(rows)) {
        beginResetModel();
        rows_ = std::move(rows);
        cells_ = std::move(cells);
        endResetModel();
        return true;
    }
    // The samples are taken over without a signal: the pid and start are the same, and what the
    // view shows comes from the cells.
    rows_ = std::move(rows);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Rows with equal cells send nothing, so if 3 of 200 rows have a new CPU share, the view
        // hears of those 3 alone.
        if (cells_[i] == cells[i]) continue;
        cells_[i] = std::move(cells[i]);
        Q_EMIT dataChanged(index(int(i), 0), index(int(i), columns - 1));
    }
    return false;
}

// A valid parent is a cell, and cells have no children in a flat table.
int WatchTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int WatchTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant WatchTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const WatchRowCells& c = cells_[std::size_t(index.row())];
    const auto column = static_cast<WatchColumn>(index.column());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (column) {
        case WatchColumn::name: {
            QString text = cellText(c.name);
            // The painted lines joined into one text, such as "bash, PID 42, ended".
            if (c.pid) text += QStringLiteral(", ") + cellText(*c.pid);
            if (c.explanation) text += QStringLiteral(", ") + cellText(*c.explanation);
            if (c.ended) text += QStringLiteral(", ended");
            return text;
        }
        case WatchColumn::cpu:
            // Without a reading the display text stays the short "-", while a screen reader gets
            // the whole sentence.
            return c.cpuKnown || role == Qt::DisplayRole ? c.cpu : cellText(std::string(cpuUnavailableSpoken));
        case WatchColumn::memory: return cellText(c.memory);
        case WatchColumn::since: return cellText(c.since);
        case WatchColumn::flags: {
            QStringList chips;
            for (const auto& chip : c.flags) chips << cellText(chip);
            return chips.join(QStringLiteral(", "));
        }
        case WatchColumn::actions: return {};
        }
    }
    if (role == Qt::ToolTipRole && column == WatchColumn::cpu && !c.cpuKnown)
        return cellText(std::string(cpuUnavailableTooltip));
    return {};
}

QVariant WatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* titles[] = {"Name", "CPU", "Memory", "Since start", "Flags", "Actions"};
    return section >= 0 && section < columns ? QString::fromLatin1(titles[section]) : QVariant();
}

QSize WatchCellDelegate::chipSize(const std::string& text) {
    // Rounded up before padding: a text of 30.2 by 12.4 gives a chip of 41 by 19.
    const QSizeF size = ThemeText::size(TextFont(Theme::caption2()), cellText(text), 0);
    return {int(std::ceil(size.width())) + 2 * chipPadX, int(std::ceil(size.height())) + 2 * chipPadY};
}

// Adds the widths and the gaps between them and compares with the column's 117, padding not
// counted. Chips of 60 and 50 take 113 and stand in a row; 60 and 55 take 118 and are stacked. No
// chips count as a row.
bool WatchCellDelegate::chipsInRow(const std::vector<std::string>& chips) {
    int width = 0;
    for (const auto& chip : chips) width += chipSize(chip).width();
    width += chipSpacing * std::max<int>(0, int(chips.size()) - 1);
    return width <= watchColumnWidths[int(WatchColumn::flags)];
}

int WatchCellDelegate::rowHeight(const WatchRowCells& cells) {
    // 3 above and 3 below the name lines; paint starts its first line at the same 3. Lines of 17
    // and 14 give 6 + 17 + 3 + 14 = 40, and 56 with the cell padding.
    double name = 3 + 3;
    const auto lines = nameLines(cells);
    for (std::size_t i = 0; i < lines.size(); ++i) name += lineHeight(lines[i].font.font) + (i ? nameSpacing : 0);
    int chips = 0;
    if (!cells.flags.empty()) {
        if (chipsInRow(cells.flags)) {
            chips = chipSize(cells.flags.front()).height();
        } else {
            for (const auto& chip : cells.flags) chips += chipSize(chip).height();
            chips += chipSpacing * (int(cells.flags.size()) - 1);
        }
    }
    // The taller of name and chips decides. Action widgets are not in this figure;
    // WatchView::fitRow takes them into account.
    return std::max(int(std::ceil(name)), chips) + 2 * WatchTableModel::cellPadding;
}

QSize WatchCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The cast needs the view to use a WatchTableModel directly: with a proxy model between them,
    // index.model() would be the proxy.
    const auto* model = static_cast<const WatchTableModel*>(index.model());
    return {watchColumnWidths[index.column()], rowHeight(model->cells(index.row()))};
}

void WatchCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const WatchTableModel*>(index.model());
    const WatchRowCells& c = model->cells(index.row());
    const QRectF cell = QRectF(option.rect)
                            .adjusted(WatchTableModel::cellPadding, WatchTableModel::cellPadding,
                                      -WatchTableModel::cellPadding, -WatchTableModel::cellPadding);
    const QColor muted = Theme::muted.in(appearance_);
    // An ended process's row is dimmed throughout.
    const QColor primary = c.ended ? muted : Theme::primary.in(appearance_);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(option.rect);
    // A hairline between rows.
    painter->setPen(QPen(Theme::line.in(appearance_), 1));
    // QRect's bottom() is the last pixel row inside the cell, so half a pixel more centres the
    // line on it: a row from 0 to 39 gets its line at 39.5.
    painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5),
                      QPointF(option.rect.right() + 1, option.rect.bottom() + 0.5));
    auto text = [&](const TextFont& font, const QRectF& rect, Qt::Alignment alignment, const QString& value,
                    const QColor& colour) {
        painter->setPen(colour);
        ThemeText::draw(*painter, font, rect, alignment, value);
    };
    switch (static_cast<WatchColumn>(index.column())) {
    case WatchColumn::name: {
        double y = cell.top() + 3;
        for (const NameLine& line : nameLines(c)) {
            const double h = lineHeight(line.font.font);
            const QString shown = QFontMetricsF(line.font.font).elidedText(line.text, Qt::ElideRight, cell.width());
            text(line.font, QRectF(cell.left(), y, cell.width(), h), Qt::AlignLeft | Qt::AlignTop, shown,
                 line.muted ? muted : primary);
            y += h + nameSpacing;
        }
        break;
    }
    case WatchColumn::cpu: text(Theme::number(), cell, Qt::AlignLeft | Qt::AlignVCenter, c.cpu, primary); break;
    case WatchColumn::memory: {
        QFont font = Theme::number(13).font;
        font.setWeight(QFont::Medium);
        text(TextFont(font, true), cell, Qt::AlignLeft | Qt::AlignVCenter, cellText(c.memory), primary);
        break;
    }
    case WatchColumn::since:
        text(Theme::number(), cell, Qt::AlignLeft | Qt::AlignVCenter, cellText(c.since), primary);
        break;
    case WatchColumn::flags: {
        const bool inRow = chipsInRow(c.flags);
        double x = cell.left();
        double y = cell.top();
        // A single row of chips is centred in the cell; stacked chips start at its top, as they
        // may fill its height.
        if (inRow && !c.flags.empty()) y = cell.center().y() - chipSize(c.flags.front()).height() / 2.0;
        for (std::size_t i = 0; i < c.flags.size(); ++i) {
            const QSize size = chipSize(c.flags[i]);
            const QRectF chip(x, y, size.width(), size.height());
            QPainterPath shape;
            shape.addRoundedRect(chip, 4, 4);
            painter->fillPath(shape, Theme::background.in(appearance_));
            // flagsMuted is read at the same position as flags, so it needs an entry for each
            // chip.
            text(TextFont(Theme::caption2()), chip, Qt::AlignCenter, cellText(c.flags[i]),
                 c.flagsMuted[i] ? muted : primary);
            if (inRow) x += size.width() + chipSpacing;
            else y += size.height() + chipSpacing;
        }
        break;
    }
    case WatchColumn::actions: break;
    }
    painter->restore();
}

} // namespace bw
