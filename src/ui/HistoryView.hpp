#pragma once
// The History screen: the maintenance activity (a collapsed group, when there
// is any) and the table of Trash moves with Date, Path, Size at scan, Result
// and Put back. What shows is HistoryPresenter's; putting back is the
// model's, which says "Putting back..." and then the outcome in the row.
//
//     auto* history = new HistoryView(model);
//
// Showing the screen reloads the maintenance events; the model keeps the
// history itself current. While the model is busy every Put back is off.
// Paths are drawn as they are (never as markup); their tooltip is the path
// as recorded. Interface thread only.

#include "ui/HistoryPresenter.hpp"
#include "ui/Themed.hpp"

#include <vector>

class QAbstractButton;
class QScrollArea;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class HistoryTableModel;
class StyledText;

class HistoryView final : public ThemedWidget {
    Q_OBJECT
public:
    explicit HistoryView(AppModel& model, QWidget* parent = nullptr);

    // The button's action for the entry of row `row`.
    void putBack(int row);

    const std::vector<HistoryRow>& rows() const { return rows_; }
    QTableView* table() const { return table_; }
    HistoryTableModel* tableModel() const { return tableModel_; }
    // The Put back button of a row, or null when the row has none.
    QAbstractButton* putBackButton(int row) const;
    // The message under a row's Put back, or null.
    StyledText* putBackMessage(int row) const;
    StyledText* emptyText() const { return empty_; }
    // The maintenance group's toggle (null without events) and its rows' box.
    QToolButton* maintenanceToggle() const { return toggle_; }
    QScrollArea* maintenanceBox() const { return box_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void appearanceChanged() override;

private:
    void refreshRows();
    void refreshMaintenance();
    void refreshCells();
    void layColumns();

    AppModel& model_;
    std::vector<HistoryRow> rows_;
    QVBoxLayout* column_;
    QWidget* maintenance_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QScrollArea* box_ = nullptr;
    QWidget* card_;
    QTableView* table_;
    HistoryTableModel* tableModel_;
    StyledText* empty_;
};

} // namespace bw
