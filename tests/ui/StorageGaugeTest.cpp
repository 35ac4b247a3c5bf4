/*
 * Checks the storage gauge by the pixels of its bar, the texts it gives and the paint chosen for
 * its hatch. The inputs helper builds the figures, bar hands them to paintBar over a plain
 * backdrop, and the pixel tests read single points, mostly along the middle row. Texts are read
 * through the accessible name, so that test renders nothing. From left to right the bar holds the
 * used part, the hatched reclaimable part and the free space, each as wide as its share of the
 * capacity.
 */
#include "ui/StorageGauge.hpp"

#include "WidgetTestApp.hpp"
#include "app/Display.hpp"

#include <QAccessible>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bw {
namespace {

using Inputs = StorageGauge::Inputs;

Inputs inputs(std::int64_t capacity, std::int64_t available, std::optional<std::int64_t> reclaimable = {},
              std::optional<std::int64_t> alertAt = {}) {
    // Fields that are not passed keep their defaults, and tests change those on the result. Absent
    // is a different case from 0: an absent reclaimable reads as unknown but 0 as an amount, and
    // an alertAt of 0 keeps its key although no line is drawn.
    Inputs in;
    in.volume.capacity = capacity;
    in.volume.available = available;
    in.reclaimable = reclaimable;
    in.alertAt = alertAt;
    return in;
}

// A pixel that still has this colour was not painted, which is how the unknown volume cases show
// that the inside of the bar stays empty.
const QColor untouched(255, 0, 255);

// The bar alone, 400 × 16 at `scale`, over a backdrop no colour of the theme has.
QImage bar(const Inputs& in, Appearance a, double scale = 1) {
    QImage image(QSize(400, 16) * scale, QImage::Format_ARGB32_Premultiplied);
    // The ratio is set before the painter starts, so painting works in logical units: at scale 2
    // the image has 800 × 32 pixels and the same 400 × 16 rectangle still fills it.
    image.setDevicePixelRatio(scale);
    image.fill(untouched);
    QPainter painter(&image);
    StorageGauge::paintBar(painter, QRectF(0, 0, 400, 16), in, a);
    return image;
}

TEST(StorageGauge, BarSpansUsedHatchMarkerFreeAndAlertAtTheirPixels) {
    test::WidgetTestApp app;
    // Occupied is 1000 − 100 = 900, so the free space starts at 400 × 0.9 = 360. Of that, 140 can
    // be reclaimed, so the used part ends at 400 × 0.76 = 304 and the hatch fills 304 to 360. The
    // alert line stands where 50 would be left, at 400 × 0.95 = 380.
    const Inputs in = inputs(1000, 100, 140, 50);
    for (const double scale : {1.0, 2.0}) {
        const QImage light = bar(in, Appearance::light, scale);
        auto at = [&](const QImage& image, int x) {
            // Pixels are read in the image's own units, so logical positions are multiplied first:
            // at scale 2, x = 360 is column 720 on row 16.
            return test::pixel(image, static_cast<int>(x * scale), 8 * scale);
        };
        EXPECT_EQ(at(light, 100), Theme::ink) << scale;       // used, at full opacity
        EXPECT_EQ(at(light, 360), Theme::lightFill) << scale; // free-space marker at occupied
        EXPECT_EQ(at(light, 370), Theme::concrete) << scale;  // free space
        EXPECT_EQ(at(light, 380), Theme::alertRed) << scale;  // alert line, 2 wide
        EXPECT_EQ(at(light, 381), Theme::alertRed) << scale;
        EXPECT_NE(at(light, 379), Theme::alertRed) << scale;
        // Between used and occupied: hatch in the light fill over the background.
        int hatch = 0;
        // The range stays clear of the used part's end at 304 and the marker at 360. A hatch has
        // gaps, so more than 5 of these 54 columns have to match, not all of them.
        for (int x = 305; x < 359; ++x) hatch += at(light, x) == Theme::lightFill;
        EXPECT_GT(hatch, 5) << scale;

        const QImage dark = bar(in, Appearance::dark, scale);
        EXPECT_TRUE(test::near(at(dark, 100), QColor(210, 209, 205))) << at(dark, 100).name().toStdString();
        EXPECT_EQ(at(dark, 360), Theme::markingYellow) << scale;
        EXPECT_EQ(at(dark, 370), Theme::asphalt) << scale;
    }
}

TEST(StorageGauge, EdgeCasesOfTheBar) {
    test::WidgetTestApp app;
    struct Case {
        const char* what;
        Inputs in;
        std::vector<std::pair<int, QColor>> pixels; // x at y = 8, light, 1x
    };
    // The alert line starts at width × (1 − alertAt / capacity), held between 0 and width − 2 so
    // that both its columns fit. An alert of 1 byte gives 399.6, held at 398; 5000 of 1000 gives
    // −1600, held at 0. The border covers the outermost columns, 0 and 399, so the cases read from
    // 1 to 398.
    const std::vector<Case> cases = {
        {"alert at capacity: the line at 0, red just inside the border",
         inputs(1000, 500, {}, 1000),
         {{1, Theme::alertRed}, {2, Theme::ink}}},
        {"alert above capacity is held at 0", inputs(1000, 500, {}, 5000), {{1, Theme::alertRed}}},
        {"alert of 1 byte: the line at width − 2",
         inputs(1000, 500, {}, 1),
         {{398, Theme::alertRed}, {397, Theme::concrete}}},
        {"alert of 0: no line", inputs(1000, 500, {}, 0), {{398, Theme::concrete}, {1, Theme::ink}}},
        {"all available: all background, the marker at 0",
         inputs(1000, 1000),
         {{1, Theme::concrete}, {200, Theme::concrete}}},
        {"nothing available: no marker, used to the end", inputs(1000, 0), {{398, Theme::ink}}},
        {"reclaimable above occupied: no used part", inputs(1000, 900, 5000), {{395, Theme::concrete}}},
        {"unknown: only the border", inputs(0, 0, 10), {{1, untouched}, {200, untouched}, {398, untouched}}},
        {"available above capacity is unknown", inputs(1000, 2000), {{200, untouched}}},
    };
    for (const Case& c : cases) {
        const QImage image = bar(c.in, Appearance::light);
        for (const auto& [x, colour] : c.pixels) {
            EXPECT_EQ(test::pixel(image, x, 8), colour)
                << c.what << " at " << x << ": " << test::pixel(image, x, 8).name().toStdString();
        }
        // The border covers the outermost pixel column.
        EXPECT_TRUE(test::near(test::pixel(image, 200, 0), Theme::concreteLine)) << c.what;
    }
    // The marker is one pixel at the start of the free space.
    const QImage empty = bar(inputs(1000, 1000), Appearance::light);
    EXPECT_EQ(test::pixel(empty, 0, 8), Theme::concreteLine);           // the border covers it at x = 0
    // Width − 2 is −1 here, so the lower bound of 0 has to win over the upper one.
    EXPECT_EQ(StorageGauge::alertX(inputs(1000, 500, {}, 1000), 1), 0); // narrower than 2: at 0
}

TEST(StorageGauge, TextsFollowTheInputs) {
    test::WidgetTestApp app;
    const std::string gb = Display::bytesToOneDecimal(1'500'000'000);
    const std::string zero = Display::bytesToOneDecimal(0);
    struct Case {
        const char* what;
        Inputs in;
        std::vector<std::string> shown; // every text, in order
    };
    // Takes the inputs by value, so a change made for one case leaves known as it was for the
    // next.
    auto with = [](Inputs in, auto change) {
        change(in);
        return in;
    };
    const Inputs known = inputs(1000, 100);
    // Partial turns "Up to" into "At least", as places not measured could add more. A review
    // amount of 0 gives no text, while a reclaimable amount of 0 does. With an unknown volume one
    // message replaces the key row and the reclaimable text, even though 7 and 9 were passed, and
    // the remarks on review, partial and stale stay.
    const std::vector<Case> cases = {
        {"reclaimable absent", known, {"Used", "Available", "Reclaimable unknown"}},
        {"reclaimable 0", inputs(1000, 100, 0), {"Used", "Available", "Up to " + zero + " rebuilds itself"}},
        {"partial",
         with(inputs(1000, 100, 1'500'000'000), [](Inputs& i) { i.partial = true; }),
         {"Used", "Available", "At least " + gb + " rebuilds itself", "Some locations were not measured."}},
        {"alert key whatever its value",
         inputs(1000, 100, {}, 0),
         {"Used", "Available", "Alert line", "Reclaimable unknown"}},
        {"compact: no key row", with(known, [](Inputs& i) { i.compact = true; }), {"Reclaimable unknown"}},
        {"review",
         with(known, [](Inputs& i) { i.reviewBytes = 1'500'000'000; }),
         {"Used", "Available", "Reclaimable unknown", "Up to " + gb + " more to check first"}},
        {"review when partial",
         with(known,
              [](Inputs& i) {
                  i.reviewBytes = 1'500'000'000;
                  i.partial = true;
              }),
         {"Used", "Available", "Reclaimable unknown", "At least " + gb + " to check first",
          "Some locations were not measured."}},
        {"review of 0",
         with(known, [](Inputs& i) { i.reviewBytes = 0; }),
         {"Used", "Available", "Reclaimable unknown"}},
        {"stale",
         with(known, [](Inputs& i) { i.stale = true; }),
         {"Used", "Available", "Reclaimable unknown", "Old numbers. Scan again."}},
        {"unknown volume keeps the remarks",
         with(inputs(-5, 1, 7, 9),
              [](Inputs& i) {
                  i.reviewBytes = 1'500'000'000;
                  i.partial = true;
                  i.stale = true;
              }),
         {"Linux did not report the available space.", "At least " + gb + " to check first",
          "Some locations were not measured.", "Old numbers. Scan again."}},
        {"a paired computer's unknown volume is that computer's",
         with(inputs(0, 0, 0), [](Inputs& i) { i.otherComputer = true; }),
         {"That computer did not report the available space."}},
        {"a paired computer's known volume",
         with(known, [](Inputs& i) { i.otherComputer = true; }),
         {"Used", "Available", "Reclaimable unknown"}},
    };
    for (const Case& c : cases) {
        const StorageGauge gauge(c.in);
        // The query takes a non-const object, hence the cast. Qt keeps the interface it returns,
        // so the test must not delete it.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<StorageGauge*>(&gauge));
        ASSERT_NE(a, nullptr);
        // One element, named by its texts; bar and swatches are not elements.
        std::string name;
        for (const auto& line : c.shown) name += (name.empty() ? "" : ", ") + line;
        // Comparing the whole joined name, such as "Used, Available, Reclaimable unknown", also
        // catches an extra text or a wrong order.
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name) << c.what;
        EXPECT_EQ(a->childCount(), 0) << c.what;
    }
}

TEST(StorageGauge, HatchTurnsMutedWhenPartialOrStale) {
    // hatchPaint is static and needs only the inputs and the appearance, so this test makes
    // neither an application nor a gauge.
    Inputs in = inputs(1000, 100, 10);
    EXPECT_EQ(StorageGauge::hatchPaint(in, Appearance::light), Theme::lightFill);
    EXPECT_EQ(StorageGauge::hatchPaint(in, Appearance::dark), Theme::markingYellow);
    in.stale = true;
    EXPECT_EQ(StorageGauge::hatchPaint(in, Appearance::dark), Theme::darkMuted);
    // Cleared first, so that the muted paint below can come from partial alone.
    in.stale = false;
    in.partial = true;
    EXPECT_EQ(StorageGauge::hatchPaint(in, Appearance::light), Theme::lightMuted);
}

TEST(StorageGauge, CompactBarIsThinner) {
    test::WidgetTestApp app;
    Inputs in = inputs(1000, 100);
    StorageGauge full(in);
    in.compact = true;
    StorageGauge compact(in);
    // Two pixels of bar and the key row less.
    EXPECT_GT(full.heightForWidth(300) - compact.heightForWidth(300), 2);
    compact.resize(300, compact.heightForWidth(300));
    const QImage image = test::render(compact, 1, untouched);
    // The compact bar fills rows 0 to 13 from the widget's top edge, so its last row is 13; a full
    // bar of 16 would have its bottom border on row 15.
    EXPECT_EQ(test::pixel(image, 150, 13), Theme::concreteLine); // bottom border of a 14-high bar
}

} // namespace
} // namespace bw
