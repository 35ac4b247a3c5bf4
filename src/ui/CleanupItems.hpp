#pragma once
// The item list of the three cleanup panels: one painted row per plan item
// (name, path, size; the spot and its class where the panel has the spots;
// the outcome after an apply), in a rounded box, with "Scroll to review all N
// items" below when there are more items than the panel's row limit. Rows are
// drawn by one delegate as they scroll into view (no widget per row); a
// screen reader reads each row as "name, size". What each row says and how
// tall the list is come from CleanupItemsPresenter.
//
//     content->addWidget(new CleanupItems(plan, std::nullopt, std::nullopt, 5, false));

#include "ui/CleanupItemsPresenter.hpp"
#include "ui/Themed.hpp"

#include <optional>
#include <vector>

class QListView;

namespace bw {

class StyledText;

class CleanupItems final : public ThemedWidget {
    Q_OBJECT
public:
    CleanupItems(Plan plan, std::optional<CleanupResult> result, std::optional<SpotsByItem> spots, int rowLimit,
                 bool resizable, QWidget* parent = nullptr);
    ~CleanupItems() override;

    const CleanupListSizing& sizing() const { return sizing_; }
    QListView* list() const { return list_; }
    // The hint line; null when the list has no more items than its limit.
    QWidget* hint() const { return hint_; }
    // The row of item `index` as drawn.
    CleanupRow row(std::size_t index) const;
    // The height of row `index` at the list's current width.
    int rowHeight(std::size_t index) const;

protected:
    void appearanceChanged() override;

private:
    int rowHeightAt(std::size_t index, int width) const;

    class Model;
    class Delegate;
    class Box;

    Plan plan_;
    std::optional<CleanupResult> result_;
    std::optional<SpotsByItem> spots_;
    CleanupListSizing sizing_;
    Model* model_;
    Delegate* delegate_;
    Box* box_;
    QListView* list_;
    QWidget* hint_ = nullptr;
    // Row heights at one width; -1 where not yet measured.
    mutable int heightsWidth_ = -1;
    mutable std::vector<int> heights_;
};

} // namespace bw
