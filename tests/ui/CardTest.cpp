#include "ui/Card.hpp"

#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/Hatch.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAccessible>
#include <QHBoxLayout>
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

// A taller card keeps its content at the top, and each text gets the height
// its lines need at the card's width, also when they are more lines than at
// the content's preferred size.
TEST(Card, GivesWrappedTextsTheirHeightAndKeepsTheContentAtTheTop) {
    test::WidgetTestApp app;
    Card card;
    // A row laid out in the card's own layout, as the Fleet screen's share
    // row with its message under the switch.
    auto* line = new QHBoxLayout;
    auto* share = new CaptionText(QStringLiteral("Share"));
    line->addWidget(share, 1);
    auto* wrapped = new CaptionText(QStringLiteral("Sharing starts when this computer has an address on the network."));
    wrapped->setMaximumWidth(120);
    line->addWidget(wrapped);
    card.contentLayout()->addLayout(line);
    auto* below = new CaptionText(QStringLiteral("Below"));
    card.addContent(below);
    for (const int extra : {0, 200}) {
        card.resize(400, card.heightForWidth(400) + extra);
        card.show();
        card.layout()->activate();
        EXPECT_GT(wrapped->heightForWidth(wrapped->width()), wrapped->sizeHint().height());
        EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width())) << extra;
        EXPECT_EQ(share->y(), Card::padding) << extra;
        EXPECT_EQ(below->y(), wrapped->y() + wrapped->height() + Card::spacing) << extra;
    }
}

} // namespace
} // namespace bw
