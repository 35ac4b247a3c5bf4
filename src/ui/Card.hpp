#pragma once
// A raised panel: its content stacked top to bottom, 12 apart, 18 in from
// every edge, spanning all the width it is offered with the content at the
// leading edge, on the raised fill with a hairline border and round corners.

#include "ui/Themed.hpp"

class QPainter;
class QVBoxLayout;

namespace bw {

class Card : public ThemedWidget {
public:
    static constexpr int padding = 18;
    static constexpr int spacing = 12;
    static constexpr double radius = 10;

    explicit Card(QWidget* parent = nullptr);

    // The card's look in `bounds`: the raised fill, corners of `radius`, and
    // a 1-pixel line border drawn inside the edge. Other raised boxes (spot
    // cards, item lists) paint themselves with it.
    static void paintRaised(QPainter& painter, const QRect& bounds, Appearance appearance,
                            double radius = Card::radius);

    // Adds a child below the others; it takes on the card's appearance.
    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

} // namespace bw
