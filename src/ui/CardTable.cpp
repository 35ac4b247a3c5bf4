/*
 * Paints a table header as a bar with rounded top corners and clips the whole table to a matching
 * shape. fitTableToCard ties the parts together: it swaps in the new header, carries two settings
 * over from the old one and installs an event filter that renews the table's mask on each resize.
 * The header does not call the base class's painting, so titles, eliding and the sort chevron all
 * come from its own paintEvent.
 */
#include "ui/CardTable.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>

#include <algorithm>

namespace bw {
namespace {

constexpr int headerPadding = 8;

// A rectangle whose top corners are rounded by `radius`.
QPainterPath topRounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    // Angles run counter-clockwise from three o'clock: this arc goes from 180 (left) to 90 (top),
    // the second from 90 to 0 (right).
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

// Keeps the table's mask on its rounded shape as it resizes.
class RoundedClip final : public QObject {
public:
    RoundedClip(double radius, QObject* parent) : QObject(parent), radius_(radius) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // The cast relies on the filter being installed on widgets only, as fitTableToCard
            // does.
            auto* widget = static_cast<QWidget*>(watched);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(widget->rect()), radius_, radius_);
            widget->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        // The event is passed on, so the table still lays itself out for the new size.
        return QObject::eventFilter(watched, event);
    }

private:
    double radius_;
};

} // namespace

CardTableHeader::CardTableHeader(double radius, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), radius_(radius) {
    setFont(Theme::caption(QFont::Medium));
    setStretchLastSection(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CardTableHeader::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    viewport()->update();
}

QSize CardTableHeader::sizeHint() const {
    const QSize base = QHeaderView::sizeHint();
    // A taller style or font may raise the bar above barHeight, but it is never lower.
    return {base.width(), std::max(base.height(), barHeight)};
}

void CardTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(viewport()->rect());
    painter.fillPath(topRounded(bar, radius_), Theme::background.in(appearance_));
    painter.fillRect(QRectF(bar.left(), bar.bottom(), bar.width(), 1), Theme::line.in(appearance_));
    // Without a model there are no titles to ask for; the empty bar is already painted.
    if (!model()) return;
    painter.setPen(Theme::muted.in(appearance_));
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i)) continue;
        const int size = sectionSize(i);
        const QRect section(sectionViewportPosition(i), 0, size, height());
        // Sections scrolled out of view are skipped before their text is measured.
        if (!section.intersects(viewport()->rect())) continue;
        QRectF text = QRectF(section).adjusted(headerPadding, 0, -headerPadding, 0);
        if (isSortIndicatorShown() && sortIndicatorSection() == i) {
            // A small chevron at the trailing end: up while ascending.
            const double s = 6;
            const QPointF c(text.right() - s / 2, text.center().y());
            // Ascending gives dy = -1.5, so the ends lie 1.5 below the centre and the middle 1.5
            // above it: the chevron points up.
            const double dy = sortIndicatorOrder() == Qt::AscendingOrder ? -s / 4 : s / 4;
            QPainterPath chevron;
            chevron.moveTo(c.x() - s / 2, c.y() - dy);
            chevron.lineTo(c.x(), c.y() + dy);
            chevron.lineTo(c.x() + s / 2, c.y() - dy);
            QPen pen(Theme::muted.in(appearance_), 1.4);
            pen.setCapStyle(Qt::RoundCap);
            painter.save();
            painter.setPen(pen);
            painter.drawPath(chevron);
            painter.restore();
            // The title gives up 10 pixels, the chevron's 6 and a gap of 4, so it is elided before
            // it reaches the chevron.
            text.setRight(text.right() - s - 4);
        }
        const QString title = model()->headerData(i, orientation(), Qt::DisplayRole).toString();
        const QString shown = QFontMetricsF(font()).elidedText(title, Qt::ElideRight, text.width());
        painter.drawText(text, int(defaultAlignment()) | Qt::TextSingleLine, shown);
    }
}

void fitTableToCard(QTableView& table, double cardRadius) {
    // A card radius of 10 gives 9 here; a radius below 1 stays at 0 instead of turning negative.
    const double inner = std::max(0.0, cardRadius - 1);
    auto* header = new CardTableHeader(inner, &table);
    // Read before setHorizontalHeader, which deletes the table's old header. Other settings of the
    // old header are not carried over.
    if (QHeaderView* old = table.horizontalHeader()) {
        header->setSectionsClickable(old->sectionsClickable());
        header->setSortIndicatorShown(old->isSortIndicatorShown());
    }
    table.setHorizontalHeader(header);
    // The mask is first set by the next resize event; the table owns the filter.
    table.installEventFilter(new RoundedClip(inner, &table));
}

} // namespace bw
