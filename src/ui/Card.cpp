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

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the edge: a 1-pixel pen on the outline
    // inset by half a pixel.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(color(Theme::line), 1));
    painter.setBrush(color(Theme::raised));
    painter.drawRoundedRect(outline, radius - 0.5, radius - 0.5);
}

} // namespace bw
