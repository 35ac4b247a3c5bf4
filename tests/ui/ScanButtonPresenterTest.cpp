/*
 * Feeds presentScanButton a table of input states and compares the complete presentation for each,
 * without building a widget or a model.
 */
#include "ui/ScanButtonPresenter.hpp"

#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/ModelWorld.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScanButton.hpp"
#include "ui/Spinner.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ScanButtonPresenter, TitleLookAndProgressFollowTheModel) {
    struct Row {
        ScanButtonInputs in;
        ScanButtonPresentation out;
    };
    // The rows differ from one another in few inputs, so a failure points at one rule. A detail
    // text shows as progress only during a scan, where it replaces the counted sentence; a count
    // of 0 drops the number, giving "Scanning locations...". Busy changes neither title nor
    // progress, only the fourth output.
    const std::vector<Row> rows = {
        {{false, std::nullopt, 31, false, true}, {"Scan", false, true, true, std::nullopt}},
        {{false, "Loading npm cache (1 of 31)", 31, false, true}, {"Scan", false, true, true, std::nullopt}},
        {{false, std::nullopt, 31, false, false}, {"Scan", false, false, true, std::nullopt}},
        {{true, std::nullopt, 31, false, true}, {"Cancel scan", true, false, true, "Scanning 31 locations..."}},
        {{true, std::nullopt, 0, false, true}, {"Cancel scan", true, false, true, "Scanning locations..."}},
        {{true, "Loading npm cache (1 of 31)", 0, false, true},
         {"Cancel scan", true, false, true, "Loading npm cache (1 of 31)"}},
        {{true, std::nullopt, 31, true, true}, {"Cancel scan", true, false, false, "Scanning 31 locations..."}},
        {{false, std::nullopt, 31, true, true}, {"Scan", false, true, false, std::nullopt}},
    };
    for (const Row& r : rows) EXPECT_EQ(presentScanButton(r.in), r.out) << r.out.title << " busy " << r.in.busy;
}

} // namespace
} // namespace bw
