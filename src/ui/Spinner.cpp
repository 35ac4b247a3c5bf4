/*
 * A child timer, started and stopped by the show and hide events, advances step_ around the ring
 * and asks for a repaint; painting derives each spoke's fade from step_ alone.
 */
#include "ui/Spinner.hpp"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace bw {

Spinner::Spinner(QWidget* parent) : ThemedWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    timer_->setInterval(stepMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

bool Spinner::turning() const { return timer_->isActive(); }

void Spinner::showEvent(QShowEvent* event) {
    timer_->start();
    ThemedWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    timer_->stop();
    ThemedWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double outer = size * 0.45;
    const double inner = size * 0.22;
    const QColor ink = color(Theme::muted);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is solid; the ones behind it fade.
        const int behind = (step_ - i + spokes) % spokes;
        QColor spoke = ink;
        // Alpha falls evenly from 1.0 at the current step to 0.25 at the spoke furthest behind:
        // with eight spokes, behind = 7 gives 1 - 0.75 * 7 / 7.
        spoke.setAlphaF(1.0 - 0.75 * behind / (spokes - 1));
        painter.setPen(QPen(spoke, size / 8.0, Qt::SolidLine, Qt::RoundCap));
        // Subtracting a quarter turn puts spoke 0 at the top; y grows downwards, so rising i runs
        // clockwise.
        const double angle = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(c + dir * inner, c + dir * outer);
    }
}

} // namespace bw
