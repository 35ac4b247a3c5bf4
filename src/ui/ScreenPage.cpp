#include "ui/ScreenPage.hpp"

#include "ui/ScrollingPage.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {
namespace {

// A column that asks for the page's largest width; centred by its row, it
// takes that width or all there is.
class PageColumn final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {ScreenPage::maxWidth, QWidget::sizeHint().height()}; }
};

} // namespace

ScreenPage::ScreenPage(QWidget* parent) : ThemedWidget(parent) {
    scroll_ = fillWithScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(inner);
    centre->setContentsMargins(0, 0, 0, 0);
    columnWidget_ = new PageColumn(inner);
    columnWidget_->setMaximumWidth(maxWidth);
    centre->addWidget(columnWidget_, 0, Qt::AlignHCenter | Qt::AlignTop);
    column_ = new QVBoxLayout(columnWidget_);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    // The column stands at the top of the page by its place in `centre`,
    // which gives it the height its rows take at its width. (An alignment
    // of the column's own layout would squeeze its rows into the height
    // they take unwrapped.)
    scroll_->setWidget(inner);
}

void ScreenPage::clear() {
    parkFocus(columnWidget_);
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void ScreenPage::parkFocus(QWidget* leaving) {
    // Hiding the widget with the focus hands the focus on along the chain,
    // and the scroll area scrolls to every widget it reaches: rows going one
    // after another would leave the page scrolled to wherever it ended. The
    // page (outside the scroll area) holds the focus instead.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == leaving || leaving->isAncestorOf(focus))) setFocus(Qt::OtherFocusReason);
}

void ScreenPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
}

} // namespace bw
