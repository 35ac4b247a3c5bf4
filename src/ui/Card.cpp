#include "ui/Card.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {
namespace {

// Stacks the content at the top of a taller card. An alignment of the layout
// would too, but it gives the content its preferred height, which is less
// than wrapped texts need at the card's width: their last lines were cut.
class TopStack final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void setGeometry(const QRect& rect) override {
        QRect top = rect;
        if (!(expandingDirections() & Qt::Vertical)) {
            const int needed = hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
            top.setHeight(std::min(rect.height(), needed));
        }
        QVBoxLayout::setGeometry(top);
    }
};

} // namespace

Card::Card(QWidget* parent) : ThemedWidget(parent), layout_(new TopStack(this)) {
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::addContent(QWidget* content) {
    layout_->addWidget(content);
    applyAppearance(content, appearance());
}

void Card::paintRaised(QPainter& painter, const QRect& bounds, Appearance appearance, double radius) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the edge: a 1-pixel pen on the outline
    // inset by half a pixel.
    const QRectF outline = QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::line.in(appearance), 1));
    painter.setBrush(Theme::raised.in(appearance));
    painter.drawRoundedRect(outline, radius - 0.5, radius - 0.5);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRaised(painter, rect(), appearance());
}

} // namespace bw
