#pragma once
// The Watch screen: the memory card, the process filter, and the table of
// the latest process sample with each row's CPU, memory, running time, flags
// and actions (Ignore, Quit, Force Quit). Which rows show and in which order
// is watchRows (WatchRows.hpp); the flags, the ignore list, who may be quit
// and the quitting itself are the model's.
//
//     auto* watch = new WatchView(model);   // reads model.watchSamples()
//
// Built afresh each time the screen is shown; its filter (Apps), sort order
// (name, ascending) and open confirmations die with it. It starts no timer:
// the shell samples while it is visible. Quit and Force Quit each ask first;
// the confirmation keeps the process it was opened for, even when newer
// samples replace the rows meanwhile.
//
// While the pointer is over the table or one of its rows' buttons has the
// focus, new samples change the rows' values in place: no row moves, comes
// or goes, and one whose process ended shows "Ended" without its actions, so
// a click lands on the row it was aimed at. Once the pointer leaves (and no
// row's button has the focus) the table shows the samples as they are,
// filtered and sorted. Either way its scroll position holds. A click on a
// header or the filter is the user's own and re-sorts at once. Interface
// thread only.

#include "system/ForceQuitTarget.hpp"
#include "ui/MemoryPresenter.hpp"
#include "ui/Themed.hpp"
#include "ui/WatchRows.hpp"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
#include <QMessageBox>
class QTableView;
class QVBoxLayout;

namespace bw {

class AppModel;
class Card;
class MemorySection;
class StyledText;
class WatchCellDelegate;
class WatchTableModel;

class WatchView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int filterWidth = 332;

    explicit WatchView(AppModel& model, QWidget* parent = nullptr);
    ~WatchView() override;

    WatchFilter filter() const { return filter_; }
    void setFilter(WatchFilter filter);
    const WatchSortOrder& sortOrder() const { return sortOrder_; }
    // As a click on the column's header.
    void clickHeader(WatchColumn column);

    // What tests and screen readers reach.
    QTableView* table() const { return table_; }
    WatchTableModel* tableModel() const { return tableModel_; }
    QAbstractButton* filterButton(WatchFilter filter) const;
    MemorySection* memorySection() const { return memory_; }
    StyledText* emptyText() const { return emptyText_; }
    StyledText* countText() const { return countText_; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }
    const std::optional<ProcessSample>& quitTarget() const { return quitTarget_; }
    const std::optional<ForceQuitTarget>& forceTarget() const { return forceTarget_; }
    // The action button titled `title` in the row of process `id`, or nullptr.
    QAbstractButton* actionButton(const std::string& id, const QString& title) const;
    // What the Quit and Force Quit buttons open.
    void askToQuit(const ProcessSample& sample);
    void askToForceQuit(ForceQuitTarget target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void appearanceChanged() override;

private:
    // The pointer is over the table, a row's button has the focus, or a
    // confirmation is open.
    bool holdsRows() const;
    // Once nothing holds them, shows the rows that were held back.
    void releaseRowsSoon();
    // `mayHold`: new samples, which leave held rows in place; a choice of
    // the user's (filter, sort) shows the rows as sampled at once.
    void refreshRows(bool mayHold = true);
    void refreshMemory();
    void layColumns();
    void setActions(int row);
    // The row's height for its cells and actions; `grow`: never lower.
    void fitRow(int row, bool grow);

    AppModel& model_;
    WatchFilter filter_ = WatchFilter::apps;
    WatchSortOrder sortOrder_{WatchSortKey{WatchColumn::name, true}};
    std::optional<ProcessSample> quitTarget_;
    std::optional<ForceQuitTarget> forceTarget_;
    QPointer<QMessageBox> confirmation_;
    // The rows shown are held back from the latest samples.
    bool held_ = false;
    QMetaObject::Connection focusWatch_;

    QVBoxLayout* memorySlot_ = nullptr;
    MemorySection* memory_ = nullptr;
    MemoryPresentation memoryShown_;
    bool memoryBuilt_ = false;
    QButtonGroup* filters_ = nullptr;
    Card* frame_ = nullptr;
    QTableView* table_ = nullptr;
    WatchTableModel* tableModel_ = nullptr;
    WatchCellDelegate* delegate_ = nullptr;
    StyledText* emptyText_ = nullptr;
    StyledText* countText_ = nullptr;
};

} // namespace bw
