#include "ui/Card.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace bw {

Card::Card(QWidget* parent) : ThemedWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(spacing);
    layout_->setAlignment(Qt::AlignTop);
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
