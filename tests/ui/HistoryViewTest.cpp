#include "WidgetTestApp.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"
#include "ui/HistoryView.hpp"
#include "ui/TextStyles.hpp"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace bw {
namespace {

JournalEntry entry(const std::string& id, CleanAction action, ItemResult result, std::optional<SkipReason> reason = {},
                   bool canPutBack = false) {
    JournalEntry e;
    e.id = id;
    e.action = action;
    e.result = result;
    e.reason = reason;
    e.canPutBack = canPutBack;
    e.displayPath = "/tmp/" + id;
    return e;
}

TEST(HistoryPresenter, RowsReasonsWidthsAndTitles) {
    const std::map<std::string, std::string> details = {{"f-detail", "Plan was invalidated"}};
    const std::vector<JournalEntry> history = {
        entry("moved", CleanAction::trash, ItemResult::moved),
        entry("deleted", CleanAction::delete_, ItemResult::deleted),
        entry("s-reason", CleanAction::trash, ItemResult::skipped, SkipReason::inUse),
        entry("f-detail", CleanAction::trash, ItemResult::failed),
        entry("f-bare", CleanAction::trash, ItemResult::failed),
    };
    const auto rows = historyRows(history, details);
    ASSERT_EQ(rows.size(), 4u);  // Trash moves only, in the model's order
    struct Expect {
        const char* id;
        const char* result;
        std::optional<std::string> reason;
    };
    const std::vector<Expect> expected = {
        {"moved", "Moved", std::nullopt},
        {"s-reason", "Skipped", Display::reason(SkipReason::inUse)},
        {"f-detail", "Failed", "Plan was invalidated"},
        {"f-bare", "Failed", "Reason unavailable"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].entry.id, expected[i].id);
        EXPECT_EQ(rows[i].result, expected[i].result);
        EXPECT_EQ(rows[i].reason, expected[i].reason) << expected[i].id;
        EXPECT_EQ(rows[i].size, "Unknown");
    }
    EXPECT_TRUE(historyRows({entry("d", CleanAction::delete_, ItemResult::deleted)}, {}).empty());

    for (auto [width, path] : std::vector<std::pair<int, int>>{{600, 95}, {740, 95}, {741, 96}, {1000, 355}})
        EXPECT_EQ(historyPathWidth(width), path) << width;

    EXPECT_EQ(maintenanceTitle("dns"), "Flush DNS cache");
    EXPECT_EQ(maintenanceTitle("Force Quit"), "Force Quit");
    EXPECT_EQ(maintenanceTitle("flushDNS"), "flushDNS");
}

TEST(HistoryView, BusyTurnsOffEveryPutBackAndAMessageShowsWithoutAButton) {
    test::BasicModelWorld<test::WidgetTestApp> world;
    AppModel model(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    model.setHistory({entry("a", CleanAction::trash, ItemResult::moved, {}, true),
                      entry("b", CleanAction::trash, ItemResult::moved, {}, true),
                      entry("c", CleanAction::trash, ItemResult::moved, {}, false)});
    HistoryView view(model);
    view.resize(930, 700);
    EXPECT_FALSE(view.emptyText()->isVisibleTo(&view));
    EXPECT_EQ(view.maintenanceToggle(), nullptr);  // no events, no group
    for (int row : {0, 1}) EXPECT_TRUE(view.putBackButton(row)->isEnabled());
    EXPECT_EQ(view.putBackButton(2), nullptr);

    model.setBusy(true);
    for (int row : {0, 1}) EXPECT_FALSE(view.putBackButton(row)->isEnabled()) << row;
    model.setBusy(false);
    model.setPutBackResult(AppModel::PutBackResult{"c", "Put back."});
    ASSERT_NE(view.putBackMessage(2), nullptr);
    EXPECT_EQ(view.putBackMessage(2)->text(), QStringLiteral("Put back."));
    EXPECT_EQ(view.putBackButton(2), nullptr);
    EXPECT_EQ(view.table()->columnWidth(1), historyPathWidth(view.table()->parentWidget()->width()));

    // The tooltip is the path as recorded, shown literally.
    model.setHistory({entry("<b>x</b>", CleanAction::trash, ItemResult::moved)});
    const QString tip = view.table()->model()->index(0, 1).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << tip.toStdString();

    model.setHistory({entry("d", CleanAction::delete_, ItemResult::deleted)});
    EXPECT_TRUE(view.emptyText()->isVisibleTo(&view));
    MaintenanceEvent event;
    event.action = "dns";
    model.setMaintenance({event});
    ASSERT_NE(view.maintenanceToggle(), nullptr);
    EXPECT_FALSE(view.maintenanceToggle()->isChecked());
    EXPECT_FALSE(view.maintenanceBox()->isVisibleTo(&view));
}

} // namespace
} // namespace bw
