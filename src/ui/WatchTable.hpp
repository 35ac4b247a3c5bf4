#pragma once
// The Watch screen's process table: a table model over the rows and their
// cell texts, and one delegate that paints the Name, CPU, Memory, Since start
// and Flags cells. Actions are real buttons the screen sets as index widgets.
//
// An update with the same rows in the same order changes the cells in place;
// any other one resets the model (the screen then sets the action widgets
// again). Interface thread only.

#include "ui/Theme.hpp"
#include "ui/WatchRows.hpp"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <vector>

namespace bw {

class WatchTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int columns = 6;
    // Padding on each side of every cell.
    static constexpr int cellPadding = 8;

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the rows; true when the model was reset.
    bool update(std::vector<ProcessSample> rows, std::vector<WatchRowCells> cells);
    // Whether an update with `rows` changes the cells in place: the same
    // processes in the same order.
    bool keeps(const std::vector<ProcessSample>& rows) const;

    const std::vector<ProcessSample>& rows() const { return rows_; }
    const WatchRowCells& cells(int row) const { return cells_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ProcessSample> rows_;
    std::vector<WatchRowCells> cells_;
};

class WatchCellDelegate final : public QStyledItemDelegate {
public:
    explicit WatchCellDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setAppearance(Appearance appearance) { appearance_ = appearance; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height a row needs for its name cell, its chips and its actions.
    static int rowHeight(const WatchRowCells& cells);
    // Whether the chips stand side by side within the Flags column.
    static bool chipsInRow(const std::vector<std::string>& chips);
    static QSize chipSize(const std::string& text);

private:
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
