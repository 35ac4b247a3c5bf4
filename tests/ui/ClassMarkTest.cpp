#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/Hatch.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAccessible>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

TEST(ClassMark, DrawsInsideItsInsetWithThinnerReportOutline) {
    test::WidgetTestApp app;
    struct Row {
        SpotClass kind;
        Appearance appearance;
        QPoint at; // on the outermost row or column (the outline lies 0.75 in)
        QColor edge;
        double coverage; // of that pixel by the outline
    };
    const std::vector<Row> rows = {
        {SpotClass::regenerable, Appearance::light, {0, 6}, Theme::markingYellow, 1.0}, // 1.5 wide: 0…1.5
        {SpotClass::review, Appearance::dark, {2, 0}, Theme::markingYellow, 1.0},       // the first dash, 0.75…3.75
        {SpotClass::review, Appearance::dark, {4, 0}, Theme::markingYellow, 0.0},       // then a gap of 2
        {SpotClass::owner, Appearance::light, {0, 6}, Theme::lightMuted, 0.25},         // the fill starts at 0.75
        {SpotClass::report, Appearance::dark, {0, 6}, Theme::darkMuted, 0.75},          // 1 wide: 0.25…1.25
    };
    for (const Row& r : rows) {
        ClassMark mark(r.kind);
        mark.setAppearance(r.appearance);
        mark.resize(13, 13);
        const QColor backdrop = Theme::background.in(r.appearance);
        const QImage image = test::render(mark, 1, backdrop);
        const QColor seen = test::pixel(image, r.at.x(), r.at.y());
        EXPECT_TRUE(test::near(seen, test::blend(r.edge, r.coverage, backdrop), 2))
            << static_cast<int>(r.kind) << " " << seen.name().toStdString();
    }
}

} // namespace
} // namespace bw
