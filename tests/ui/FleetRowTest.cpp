/*
 * Builds real row widgets from the sample peer and reads back their texts, colours and timer. The
 * row takes its inputs once and asks the clock it was given again at each tick, so a test can move
 * time by changing one variable. The tests cover dimming and ticking, names sent by another
 * computer, and a volume without a reported size.
 */
#include "ui/FleetRow.hpp"

#include "FleetPeerSamples.hpp"
#include "OutsideNames.hpp"
#include "WidgetTestApp.hpp"
#include "app/FleetDisplay.hpp"
#include "ui/ActionButton.hpp"
#include "ui/StorageGauge.hpp"
#include "ui/TextStyles.hpp"

#include <QGraphicsEffect>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::now;
using test::peer;
using test::summary;

TEST(FleetRow, DimsWithFadedColoursAndTicksOnlyWhileVisible) {
    test::WidgetTestApp app;
    Date clock = now;
    FleetRowInputs in{peer(summary({AlertFlag::lowSpace}), true, "unreachable"), now};
    in.remove = [] {};
    in.removing = true;
    in.removeStatus = "Removing Studio...";
    // Captured by reference, so assigning to the variable later changes what the row reads.
    in.clock = [&clock] { return clock; };
    FleetRow row(std::move(in));
    // A height for width of zero or less means the layout gives none, and 300 is used instead.
    row.resize(600, row.heightForWidth(600) > 0 ? row.heightForWidth(600) : 300);

    // The dimming is done through the alpha of the colours, so no graphics effect may hang on any
    // child.
    EXPECT_TRUE(row.findChildren<QGraphicsEffect*>().isEmpty());
    EXPECT_DOUBLE_EQ(row.label()->style().color.light.alphaF(), 1.0); // the header stays clear
    EXPECT_NEAR(row.lastTried()->style().color.light.alphaF(), Theme::staleOpacity, 0.01);
    EXPECT_NEAR(row.gauge()->inputs().opacity, Theme::staleOpacity, 1e-9);
    EXPECT_NEAR(row.issue()->opacity(), Theme::staleOpacity, 1e-9);
    EXPECT_FALSE(row.removeButton()->isEnabled());
    EXPECT_TRUE(row.texts().contains(QStringLiteral("Removing Studio...")));
    EXPECT_TRUE(row.texts().contains(QStringLiteral("Available was below alert line")));

    EXPECT_FALSE(row.ticker()->isActive());
    row.show();
    EXPECT_TRUE(row.ticker()->isActive());
    EXPECT_EQ(row.ticker()->interval(), 1000);
    EXPECT_EQ(row.lastTried()->text(), QStringLiteral("Last tried 12 s ago"));
    clock = now.adding(60);
    // Called directly so the test need not wait for the timer. The last try was 12 s before the
    // start, so after 60 s more it is 72 s old and reads as 1 minute.
    row.tick();
    EXPECT_EQ(row.lastTried()->text(), QStringLiteral("Last tried 1 min ago"));
    row.hide();
    EXPECT_FALSE(row.ticker()->isActive());
}

TEST(FleetRow, TextsFromTheOtherComputerShowLiterallyCleanedAndCut) {
    test::WidgetTestApp app;
    // Holds markup with links, an escape character, a right-to-left override as UTF-8 bytes, and
    // 500 letters to force a cut.
    const std::string hostile =
        std::string("<a href=\"file:///etc/passwd\">x</a><img src=\"file:///x\">\x1b[2J\xE2\x80\xAE") +
        std::string(500, 'w');
    FleetSummary s = summary();
    s.label = hostile;
    s.topProcesses.front().name = hostile;
    FleetRow row({peer(s), now});
    const QString label = row.label()->text();
    EXPECT_EQ(label.toStdString(), FleetDisplay::remoteLabel(hostile));
    EXPECT_TRUE(label.startsWith(
        QStringLiteral("<a href=\"file:///etc/passwd\">x</a><img src=\"file:///x\">\\u001B[2J\\u202Ew")));
    EXPECT_FALSE(test::breaksOrReorders(label));
    // Each mark counts as one of the 80 characters but takes six places, five more than one: 80 +
    // 2 × 5 = 90.
    EXPECT_EQ(label.size(), 90); // 80 characters; ESC and U+202E read as six-character marks
    EXPECT_EQ(row.presentation().details->topProcess, "Top process: " + FleetDisplay::remoteText(hostile));
    for (const std::string& name : test::outsideNames()) {
        s.label = name;
        s.topProcesses.front().name = name;
        FleetRow named({peer(s), now});
        // Goes through the texts as drawn, so a name that reaches the screen by some other part of
        // the row is checked too.
        for (const QString& text : test::drawnTextsIn(&named))
            EXPECT_FALSE(test::breaksOrReorders(text)) << text.toStdString();
        EXPECT_FALSE(test::breaksOrReorders(QString::fromStdString(*named.presentation().details->topProcess)));
    }
    // Nothing in the row is a label that could read markup or open a link.
    for (const QLabel* l : row.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST(FleetRow, AnUnreportedVolumeIsThatComputersNotThisSystems) {
    test::WidgetTestApp app;
    FleetSummary s = summary();
    s.volume.capacity = 0;
    s.volume.available = 0;
    FleetRow row({peer(s), now});
    ASSERT_NE(row.gauge(), nullptr);
    // A capacity of 0 means the size is unknown. The wording has to name the other computer, since
    // the same gauge can also speak for this one.
    const StorageGauge::Texts texts = StorageGauge::texts(row.gauge()->inputs());
    EXPECT_EQ(texts.unknown.value_or(QString()).toStdString(), "That computer did not report the available space.");
    EXPECT_FALSE(row.gauge()->accessibleName().contains(QStringLiteral("Linux")));
}

} // namespace
} // namespace bw
