/*
 * Paints a name as a large heading, 32 in from the edges, on the window background, and keeps the
 * widget's object name equal to it.
 */
#include "ui/ScreenPlaceholder.hpp"

#include <QPainter>

namespace bw {

ScreenPlaceholder::ScreenPlaceholder(QString name, QWidget* parent) : ThemedWidget(parent), name_(std::move(name)) {
    // Reads the member, since the parameter has been moved from by now.
    setObjectName(name_);
}

void ScreenPlaceholder::setName(QString name) {
    if (name == name_) return;
    name_ = std::move(name);
    setObjectName(name_);
    update();
}

void ScreenPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
    painter.setPen(color(Theme::primary));
    painter.setFont(Theme::heading(28));
    painter.drawText(rect().adjusted(32, 32, -32, -32), Qt::AlignLeft | Qt::AlignTop, name_);
}

} // namespace bw
