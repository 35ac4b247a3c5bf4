/*
 * Renders a size label too long for its 130 pixel column and inspects the pixels, to show that the
 * text wraps and that its lines end at the right edge.
 */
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

TEST(RowSize, WrapsInsideItsColumnWithLinesAtTheTrailingEdge) {
    test::WidgetTestApp app;
    RowSize size(QStringLiteral("At least 1,234.5 GB of 9,876.5 TB"));
    size.setAppearance(Appearance::dark);
    EXPECT_EQ(size.sizeHint().width() > 130 ? size.minimumWidth() : 130, 130);
    EXPECT_EQ(size.maximumWidth(), 130); // never widens
    size.resize(130, size.heightForWidth(130));
    const QStringList lines = ThemeText::lines(size.style().font, size.text(), 130);
    ASSERT_GE(lines.size(), 2);

    const QImage image = test::render(size, 1, Theme::asphalt);
    const double lineHeight = QFontMetricsF(size.style().font.font).lineSpacing();
    for (int line = 0; line < lines.size(); ++line) {
        // The rightmost inked column of each line lies at the trailing edge.
        int rightmost = -1;
        for (int y = static_cast<int>(line * lineHeight); y < static_cast<int>((line + 1) * lineHeight); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!test::near(test::pixel(image, x, y), Theme::asphalt, 40)) rightmost = std::max(rightmost, x);
            }
        }
        // Columns run from 0 to 129, so up to three blank ones are tolerated at the edge. A line
        // without ink stays at -1 and fails.
        EXPECT_GE(rightmost, 126) << "line " << line;
    }
}

} // namespace
} // namespace bw
