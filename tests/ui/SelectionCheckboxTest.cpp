/*
 * Checks what the selection check box reports and how it reacts. A table of the four on/mixed
 * combinations compares the drawn face with the role, name, value and state given to assistive
 * technology. A second test counts calls of the action for an enabled and a disabled box, then
 * renders the disabled box and looks for its dimmed colour.
 */
#include "ui/SelectionCheckbox.hpp"

#include "MouseClicks.hpp"
#include "WidgetTestApp.hpp"

#include <QAccessible>

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

using test::click;

TEST(SelectionCheckbox, ReadsAsACheckBoxNamedByItsTitle) {
    test::WidgetTestApp app;
    struct Row {
        bool isOn, mixed;
        Glyphs::Box face;
        const char* value;
    };
    const std::vector<Row> rows = {
        {false, false, Glyphs::Box::empty, "Off"},
        {true, false, Glyphs::Box::checked, "On"},
        {false, true, Glyphs::Box::mixed, "Mixed"},
        {true, true, Glyphs::Box::mixed, "Mixed"}, // mixed wins, and the box still counts as checked
    };
    // Each row gets its own box, so no state carries over. For on and mixed together, the value
    // reads "Mixed" while both state flags are set.
    for (const Row& r : rows) {
        SelectionCheckbox box(QStringLiteral("Derived data"), r.isOn, r.mixed, [] {});
        EXPECT_EQ(SelectionCheckbox::face(r.isOn, r.mixed), r.face);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::CheckBox);
        EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Derived data"));
        EXPECT_EQ(a->text(QAccessible::Value), QString::fromLatin1(r.value));
        EXPECT_EQ(a->state().checked, r.isOn) << r.value;
        EXPECT_EQ(a->state().checkStateMixed, r.mixed) << r.value;
    }
}

TEST(SelectionCheckbox, PressCallsTheActionOnceAndADisabledBoxIgnoresIt) {
    test::WidgetTestApp app;
    int presses = 0;
    SelectionCheckbox box(QStringLiteral("Caches"), false, false, [&] { ++presses; });
    EXPECT_EQ(box.size(), QSize(20, 20));
    click(box, QPoint(1, 1)); // a corner: the whole square takes presses
    EXPECT_EQ(presses, 1);

    // Filling the box without a press leaves the counter at 1 and gives the later render a filled
    // face to measure.
    box.setState(true, false);
    box.setEnabled(false);
    click(box, QPoint(10, 10));
    EXPECT_EQ(presses, 1);

    // Drawn at 0.45: the darkest pixel of the filled box is the muted colour
    // at that opacity over the backdrop.
    const QImage image = test::render(box, 1, Theme::concrete);
    // The scan starts at the maximum and compares red only, so the first pixel with the lowest red
    // value supplies the colour for the comparison.
    int darkest = 255;
    QColor found;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const QColor c = test::pixel(image, x, y);
            if (c.red() < darkest) darkest = c.red(), found = c;
        }
    }
    EXPECT_TRUE(test::near(found, test::blend(Theme::lightMuted, 0.45, Theme::concrete))) << found.name().toStdString();
}

} // namespace
} // namespace bw
