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
// While the pointer is over the table or a confirmation is open, new samples
// change the rows' values in place: no row moves, comes or goes, and one
// whose process ended shows "Ended" without its actions, so a click lands on
// the row it was aimed at. Once the pointer leaves (and no confirmation is
// open) the table shows the samples as they are, filtered and sorted; a
// button of a row with the focus does not hold them. A click on a header or
// the filter is the user's own and re-sorts at once.
//
// The scroll position is the user's: through any refresh the row under the
// pointer (with the rows held) or the row at the top of the view stays where
// it is in the view (as far as the rows below it fill the view), and a table
// scrolled to its very top stays there and shows what comes first. The focus
// stays on its row's button wherever the row moves. A row that is gone hands
// either on to the first row below it still listed (the focus, with none
// below, to the nearest above). Interface thread only.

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
    // The action button titled `title` in the row whose key
    // (AppModel::watchRowKey) is `key`, or nullptr.
    QAbstractButton* actionButton(const std::string& key, const QString& title) const;
    // What the Quit and Force Quit buttons open.
    void askToQuit(const ProcessSample& sample);
    void askToForceQuit(ForceQuitTarget target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void appearanceChanged() override;

private:
    // The pointer is over the table or a confirmation is open.
    bool holdsRows() const;
    // Once nothing holds them, shows the rows that were held back.
    void releaseRowsSoon();
    // `mayHold`: new samples, which leave held rows in place; a choice of
    // the user's (filter, sort) shows the rows as sampled at once.
    void refreshRows(bool mayHold = true);
    void refreshMemory();
    void layColumns();
    void setActions(int row);
    // The row whose key (AppModel::watchRowKey) is `key`, looked for at
    // `likely` first; -1 without one.
    int rowOf(const std::string& key, int likely = -1) const;
    // The row one of whose buttons has the focus, or -1.
    int focusedRow() const;
    // The row's button titled `title`, else its first; nullptr without one.
    QAbstractButton* rowButton(int row, const QString& title) const;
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
    // The row that refreshes keep at the top of the view (its key) and its
    // top in the viewport: the one there at the first refresh after the
    // user scrolled, or the row that took its place once it ended. It stays
    // the anchor while the view is scrolled to the end and cannot show it
    // at the top.
    std::string topKey_;
    int topOffset_ = 0;
    // The user moved the scroll bar (wheel, drag, keys, its arrows) since
    // the last refresh: the row then at the top is the user's. A position
    // that changes on its own (the range shrinking under it) is not.
    bool userScrolled_ = false;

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
