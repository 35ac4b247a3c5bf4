#include "ui/ScrollingPage.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

QVBoxLayout* scrollingPage(QWidget* screen, int spacing) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(screenPadding, screenPadding, screenPadding, screenPadding);
    column->setSpacing(spacing);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    return column;
}

} // namespace bw
