#pragma once
// A table that fills a card (Watch's processes, History's moves): its header
// is a bar across the card's whole width, its top corners rounded like the
// card's, and the table is clipped to the card's rounded shape, so nothing
// square paints over the card's corners. The last column takes the width the
// others leave.
//
//     table->setParent(card);                // inset 1 from the card's edge
//     fitTableToCard(*table, Card::radius);

#include "ui/Themed.hpp"

#include <QHeaderView>

class QTableView;

namespace bw {

class CardTableHeader final : public QHeaderView, public Themed {
public:
    // The corner radius of the card's inside edge.
    CardTableHeader(double radius, QWidget* parent = nullptr);

    static constexpr int barHeight = 26;

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    Appearance appearance_ = Appearance::light;
};

// Gives `table` the card's header bar and clips it to a rounded rectangle of
// `cardRadius` less the 1-pixel border it sits inside.
void fitTableToCard(QTableView& table, double cardRadius);

} // namespace bw
