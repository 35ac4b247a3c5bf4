/*
 * Checks an action button at three levels: the look chosen from its flags, the pixels it paints,
 * and the size it asks for. The first test needs no application because ButtonLook::of works on
 * plain values. The other two build real buttons, so they create the test application first.
 */
#include "ui/ActionButton.hpp"

#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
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

// Pressing an enabled button changes only its opacity, from 1.0 to 0.7. Disabling a prominent one
// swaps its colours and weight instead, while a disabled plain button keeps its colours and fades
// to 0.48.
TEST(ActionButton, LooksFollowProminenceEnabledAndPressed) {
    struct Row {
        bool prominent, enabled, pressed;
        AdaptiveColor fill, edge, text;
        QFont::Weight weight;
        double opacity;
    };
    const AdaptiveColor ink{Theme::ink, Theme::ink};
    const std::vector<Row> rows = {
        {true, true, false, Theme::buttonFill, Theme::buttonEdge, ink, QFont::DemiBold, 1.0},
        {true, true, true, Theme::buttonFill, Theme::buttonEdge, ink, QFont::DemiBold, 0.7},
        // A prominent button that cannot be pressed turns plain, muted, at full opacity.
        {true, false, false, Theme::raised, Theme::line, Theme::muted, QFont::Medium, 1.0},
        {false, true, false, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 1.0},
        {false, true, true, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 0.7},
        {false, false, false, Theme::raised, Theme::line, Theme::primary, QFont::Medium, 0.48},
    };
    for (const Row& r : rows) {
        const ButtonLook expected{r.fill, r.edge, r.text, r.weight, r.opacity};
        const ButtonLook look = ButtonLook::of(r.prominent, r.enabled, r.pressed);
        // The light and dark halves are compared separately, so a colour that is right in one
        // appearance only still fails. The message prints the flags as digits: "100" is the
        // prominent, disabled, unpressed row.
        EXPECT_TRUE(look.fill.light == expected.fill.light && look.fill.dark == expected.fill.dark &&
                    look.edge.light == expected.edge.light && look.edge.dark == expected.edge.dark &&
                    look.text.light == expected.text.light && look.text.dark == expected.text.dark &&
                    look.weight == expected.weight && look.opacity == expected.opacity)
            << r.prominent << r.enabled << r.pressed;
    }
}

TEST(ActionButton, DrawsItsLookAtItsOpacity) {
    test::WidgetTestApp app;
    struct Row {
        bool prominent, enabled;
        Appearance appearance;
        QColor fill;
        double opacity;
    };
    const std::vector<Row> rows = {
        {true, true, Appearance::light, Theme::lightFill, 1.0},
        {true, true, Appearance::dark, Theme::markingYellow, 1.0},
        {true, false, Appearance::dark, Theme::asphaltRaised, 1.0},
        {false, false, Appearance::light, Theme::concreteRaised, 0.48},
    };
    for (const Row& r : rows) {
        ActionButton button(QStringLiteral("Copy"), r.prominent);
        button.setEnabled(r.enabled);
        button.setAppearance(r.appearance);
        button.resize(button.sizeHint());
        // The same backdrop goes into the rendering and into the expected blend. At opacity 0.48
        // the expected pixel is 48 percent fill and 52 percent backdrop, so a different backdrop
        // on either side would break the match.
        const QColor backdrop = Theme::background.in(r.appearance);
        const QImage image = test::render(button, 2, backdrop);
        // A point inside the fill, clear of the text and the rounded corners.
        EXPECT_TRUE(test::near(test::pixel(image, 2 * 4, image.height() / 2), test::blend(r.fill, r.opacity, backdrop)))
            << r.prominent << r.enabled << " " << test::pixel(image, 8, image.height() / 2).name().toStdString();
    }
}

// A prominent button laid out while it could not be pressed keeps its
// semibold title on one line once it can ("Add computer" with a code typed,
// "Move to Trash" after a busy spell), and keeps its width either way.
TEST(ActionButton, AProminentTitleStaysOnOneLineWhenEnabled) {
    test::WidgetTestApp app;
    for (const char* title : {"Add computer", "Move to Trash", "Check now"}) {
        ActionButton button(QString::fromUtf8(title), true);
        // The hint is taken while the button is disabled, when its look uses the medium weight,
        // and must already leave room for the semibold title.
        button.setEnabled(false);
        const QSize disabled = button.sizeHint();
        button.setEnabled(true);
        EXPECT_EQ(button.sizeHint(), disabled) << title;
        // Padding is taken off both sides, which leaves the width the title really has. Wrapping
        // the semibold title in that width must give a single line.
        const double room = disabled.width() - 2 * ActionButton::paddingX;
        EXPECT_EQ(
            ThemeText::lines(Theme::systemFont(ActionButton::fontSize, QFont::DemiBold), button.text(), room).size(), 1)
            << title;
    }
}

} // namespace
} // namespace bw
