/*
 * Builds the nest of widgets behind a scrolling screen and hands back its innermost layout.
 * scrollingPage takes its scroll area from fillWithScrollArea and, when a positive maximum width
 * is given, puts a capped holder between the page and the column.
 */
#include "ui/ScrollingPage.hpp"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

QScrollArea* fillWithScrollArea(QWidget* screen) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return scroll;
}

QVBoxLayout* scrollingPage(QWidget* screen, int spacing, int maximumWidth) {
    QScrollArea* scroll = fillWithScrollArea(screen);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    QWidget* holder = page;
    if (maximumWidth > 0) {
        auto* centre = new QHBoxLayout(page);
        centre->setContentsMargins(0, 0, 0, 0);
        holder = new QWidget(page);
        holder->setMaximumWidth(maximumWidth);
        centre->addStretch(0);
        // Only the holder has a stretch factor, so it grows to its maximum before the spacers
        // share the rest: 1000 wide with a maximum of 800 leaves 100 on each side.
        centre->addWidget(holder, 1);
        centre->addStretch(0);
    }
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(screenPadding, screenPadding, screenPadding, screenPadding);
    column->setSpacing(spacing);
    scroll->setWidget(page);
    return column;
}

} // namespace bw
