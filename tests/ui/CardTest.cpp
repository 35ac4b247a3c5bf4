#include "ui/Card.hpp"

#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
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

TEST(Card, SpansTheWidthOfferedWithItsContentAtTheLeadingEdge) {
    test::WidgetTestApp app;
    Card card;
    card.setAppearance(Appearance::dark);
    auto* caption = new CaptionText(QStringLiteral("Home"));
    card.addContent(caption);
    EXPECT_EQ(caption->appearance(), Appearance::dark); // content takes the card's appearance
    card.resize(400, 80);
    card.show();
    card.layout()->activate();
    EXPECT_EQ(caption->x(), Card::padding);
    EXPECT_EQ(caption->y(), Card::padding);
    const QImage image = test::render(card, 1, Theme::asphalt);
    EXPECT_EQ(test::pixel(image, 200, 70), Theme::asphaltRaised); // fill
    EXPECT_EQ(test::pixel(image, 200, 0), Theme::asphaltLine);    // border inside the edge
    EXPECT_EQ(test::pixel(image, 0, 0), Theme::asphalt);          // round corner
}

} // namespace
} // namespace bw
