#pragma once
// Checks of a table that fills a card: the header bar and its sections span
// the table's whole width, and the table's top corners show the card's fill,
// not a square header.

#include "WidgetTestApp.hpp"

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

namespace bw::test {

inline void expectHeaderSpansCard(QTableView& table, Appearance appearance) {
    QHeaderView* header = table.horizontalHeader();
    EXPECT_EQ(header->x(), 0);
    EXPECT_EQ(header->width(), table.width());
    const int last = header->count() - 1;
    EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last), header->width());
    const QColor card = Theme::raised.in(appearance);
    const QImage image = render(table, 1, card);
    EXPECT_TRUE(near(pixel(image, 0, 0), card, 2)) << pixel(image, 0, 0).name().toStdString();
    EXPECT_TRUE(near(pixel(image, image.width() - 1, 0), card, 2))
        << pixel(image, image.width() - 1, 0).name().toStdString();
    EXPECT_TRUE(near(pixel(image, image.width() / 2, header->height() / 2), Theme::background.in(appearance), 2))
        << pixel(image, image.width() / 2, header->height() / 2).name().toStdString();
}

} // namespace bw::test
