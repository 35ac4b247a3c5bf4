#include "LongText.hpp"
#include "WidgetTestApp.hpp"
#include "ui/TextStyles.hpp"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace bw {
namespace {

// A text limited to some lines keeps both its ends around a "…" in the
// middle at every width, is no taller than the lines, and tells itself whole
// in its tooltip; a text that fits, or has no limit, shows as it is.
TEST(StyledText, ALineLimitCutsTheMiddleAndTheTooltipTellsTheWhole) {
    test::WidgetTestApp app;
    const QString name =
        QStringLiteral("Start") + QString::fromStdString(test::unbrokenName(300)) + QStringLiteral("End");
    StyledText text(name, TextStyle::of(Theme::callout()));
    text.show();
    const QFontMetricsF metrics(Theme::callout());
    for (const int lines : {1, 2}) {
        text.setMaximumLines(lines);
        for (const int width : {90, 240, 600}) {
            text.resize(width, text.heightForWidth(width));
            const QString shown = text.shownText();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Start")) && shown.endsWith(QStringLiteral("End")))
                << shown.toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026)));
            EXPECT_LE(text.height(), std::ceil(metrics.height() + (lines - 1) * metrics.lineSpacing())) << width;
            EXPECT_TRUE(text.isElided());
            EXPECT_TRUE(text.toolTip().contains(name)) << width;
        }
    }
    text.resize(20000, 40);
    EXPECT_FALSE(text.isElided());
    EXPECT_EQ(text.shownText(), name);
    EXPECT_TRUE(text.toolTip().isEmpty());
    text.setMaximumLines(0);
    text.resize(90, 40);
    EXPECT_EQ(text.shownText(), name);

    // A tooltip the screen gave a text without a limit stays.
    StyledText status(QStringLiteral("Update available"), TextStyle::caption());
    status.setToolTip(QStringLiteral("Found by the package manager."));
    status.show();
    status.setText(name);
    status.resize(90, 40);
    EXPECT_EQ(status.toolTip(), QStringLiteral("Found by the package manager."));
}

} // namespace
} // namespace bw
