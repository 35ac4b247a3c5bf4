/*
 * Turns one set of inputs into a bar, a legend and remarks, and keeps drawing, measuring and the
 * accessible name in step. texts() decides which rows exist and what they say; setInputs() joins
 * them into the name, and layOut() places them. layOut() serves both as the measuring pass behind
 * heightForWidth() and the size hints, without a painter, and as the drawing pass behind
 * paintEvent(). The bar and the swatches share their colour helpers, so the legend matches what it
 * explains.
 */
#include "ui/StorageGauge.hpp"

#include "app/Display.hpp"
#include "app/GaugeSegments.hpp"
#include "ui/Hatch.hpp"
#include "ui/ThemeText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

constexpr double rowSpacing = 6;
constexpr double legendSpacing = 4;
constexpr double keySpacing = 12;
constexpr double swatchGap = 5;
constexpr QSizeF swatchSize(13, 8);

enum class Swatch { used, available, alert, reclaimable };

QString text(const std::string& s) { return QString::fromStdString(s); }

QFont captionFont() { return Theme::systemFont(10); }

// A missing reclaimable figure enters the split as zero bytes. texts() still tells the two apart:
// a missing value reads "Reclaimable unknown", a measured zero gets a byte text.
GaugeSegments segmentsOf(const StorageGauge::Inputs& in) {
    return GaugeSegments(in.volume.capacity, in.volume.available, in.reclaimable.value_or(0));
}

double usedOpacity(Appearance appearance) { return appearance == Appearance::dark ? 0.85 : 1.0; }

QColor markerColor(Appearance appearance) {
    return appearance == Appearance::dark ? Theme::markingYellow : Theme::lightFill;
}

void drawSwatch(QPainter& painter, const QRectF& r, Swatch kind, const StorageGauge::Inputs& in, Appearance a) {
    painter.save();
    switch (kind) {
    case Swatch::used: {
        // The opacity is multiplied into the painter's current one, because paintEvent() has
        // already set the gauge's overall opacity. At 0.5 overall, the dark appearance fills at
        // 0.5 * 0.85 = 0.425; the base value then returns for the border.
        const double base = painter.opacity();
        painter.setOpacity(base * usedOpacity(a));
        painter.fillRect(r, Theme::primary.in(a));
        painter.setOpacity(base);
        break;
    }
    case Swatch::available:
        painter.fillRect(r, Theme::background.in(a));
        painter.fillRect(QRectF(r.left(), r.top(), 1, r.height()), markerColor(a));
        break;
    case Swatch::alert: painter.fillRect(QRectF(r.center().x() - 1, r.top(), 2, r.height()), Theme::alertRed); break;
    case Swatch::reclaimable:
        painter.fillRect(r, Theme::background.in(a));
        // Without a reclaimable figure the swatch stays an empty frame, as the bar has no measured
        // share to hatch.
        if (in.reclaimable) drawHatch(painter, r, StorageGauge::hatchPaint(in, a));
        break;
    }
    painter.setPen(QPen(Theme::line.in(a), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the whole one-pixel stroke within r.
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

} // namespace

StorageGauge::StorageGauge(Inputs inputs, QWidget* parent) : ThemedWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setInputs(std::move(inputs));
}

// The name comes from the same texts() that layOut() draws, so what is read out follows what is
// shown. New inputs can add or drop rows, hence the geometry update besides the repaint.
void StorageGauge::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    const Texts t = texts(inputs_);
    QStringList name = t.keys;
    for (const auto* line : {&t.unknown, &t.reclaimable, &t.review, &t.partial, &t.stale}) {
        if (*line) name << **line;
    }
    setAccessibleName(name.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

StorageGauge::Texts StorageGauge::texts(const Inputs& in) {
    Texts t;
    // Exactly one of reclaimable and unknown is set by this branch. layOut() depends on that when
    // it dereferences reclaimable after finding unknown empty.
    if (segmentsOf(in).isKnown) {
        if (!in.compact) {
            t.keys << QStringLiteral("Used") << QStringLiteral("Available");
            if (in.alertAt) t.keys << QStringLiteral("Alert line");
        }
        t.reclaimable = in.reclaimable
                            ? QString(in.partial ? QStringLiteral("At least ") : QStringLiteral("Up to ")) +
                                  text(Display::bytesToOneDecimal(*in.reclaimable)) + QStringLiteral(" rebuilds itself")
                            : QStringLiteral("Reclaimable unknown");
    } else {
        // The system's words are about this computer; a paired one is named as such.
        t.unknown = in.otherComputer ? QStringLiteral("That computer did not report the available space.")
                                     : QStringLiteral("Linux did not report the available space.");
    }
    // Zero bytes to check give no row, unlike a reclaimable figure of zero, which is still
    // written. This row does not depend on the volume's space being known.
    if (in.reviewBytes && *in.reviewBytes > 0) {
        const QString b = text(Display::bytesToOneDecimal(*in.reviewBytes));
        t.review = in.partial ? QStringLiteral("At least ") + b + QStringLiteral(" to check first")
                              : QStringLiteral("Up to ") + b + QStringLiteral(" more to check first");
    }
    if (in.partial) t.partial = QStringLiteral("Some locations were not measured.");
    if (in.stale) t.stale = QStringLiteral("Old numbers. Scan again.");
    return t;
}

// The threshold counts free space, which lies at the right end of the bar, so the line is measured
// from there. With a capacity of 500, an alert at 50 and a width of 200, r is 0.1 and x is 180.
std::optional<double> StorageGauge::alertX(const Inputs& in, double width) {
    if (!in.alertAt || *in.alertAt <= 0) return std::nullopt;
    double r = static_cast<double>(*in.alertAt) / static_cast<double>(in.volume.capacity);
    r = std::min(r, 1.0);
    double x = (1 - r) * width;
    // Room is kept for the line's two pixels at the right edge. The lower bound comes last, so a
    // bar narrower than two pixels yields 0 rather than a negative x.
    x = std::min(x, width - 2);
    x = std::max(x, 0.0);
    return x;
}

// Incomplete or old figures turn the hatch muted, so it does not look as definite as a current,
// full measurement.
QColor StorageGauge::hatchPaint(const Inputs& in, Appearance appearance) {
    if (in.partial || in.stale) return Theme::muted.in(appearance);
    return markerColor(appearance);
}

void StorageGauge::paintBar(QPainter& painter, const QRectF& rect, const Inputs& in, Appearance a) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    const double w = rect.width(), h = rect.height();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), barRadius, barRadius);
    const GaugeSegments g = segmentsOf(in);
    if (g.isKnown) {
        painter.save();
        // The fills below are plain rectangles; the clip rounds their corners. The inner restore()
        // removes it before the border is stroked.
        painter.setClipPath(outline);
        painter.fillRect(QRectF(0, 0, w, h), Theme::background.in(a));
        // With used = 0.5, occupied = 0.7 and a width of 300, the solid part runs from 0 to 150,
        // the hatch from 150 to 210, and the marker stands at 210. The alert line is painted last
        // and so covers the marker where they meet.
        const double u = g.used * w;
        const double base = painter.opacity();
        painter.setOpacity(base * usedOpacity(a));
        painter.fillRect(QRectF(0, 0, u, h), Theme::primary.in(a));
        painter.setOpacity(base);
        const double o = g.occupied * w;
        if (o > u) drawHatch(painter, QRectF(u, 0, o - u, h), hatchPaint(in, a));
        if (o < w) painter.fillRect(QRectF(o, 0, 1, h), markerColor(a));
        if (const auto x = alertX(in, w)) painter.fillRect(QRectF(*x, 0, 2, h), Theme::alertRed);
        painter.restore();
    }
    // The border lies inside the outline.
    painter.setPen(QPen(Theme::line.in(a), 1));
    // The border is drawn for an unknown volume too, which then shows as an empty frame.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), barRadius - 0.5, barRadius - 0.5);
    painter.restore();
}

// Each row advances y whether or not it is drawn, so the height reported to the layout matches the
// painted rows. A new row has to follow the same pattern: measure always, paint only with a
// painter.
double StorageGauge::layOut(double width, QPainter* painter) const {
    const Appearance a = appearance();
    const Texts t = texts(inputs_);
    const TextFont numbers = Theme::number();
    const TextFont caption(captionFont());
    double y = 0;
    const double barHeight = inputs_.compact ? barHeightCompact : barHeightFull;
    if (painter) paintBar(*painter, QRectF(0, 0, width, barHeight), inputs_, a);
    y += barHeight;

    auto textRow = [&](const TextFont& font, const QString& s) {
        y += rowSpacing;
        const double height = ThemeText::size(font, s, width).height();
        if (painter) ThemeText::draw(*painter, font, QRectF(0, y, width, height), Qt::AlignLeft | Qt::AlignTop, s);
        y += height;
    };
    // A swatch and its label, centred on one line; returns the x after it.
    const double numberHeight = QFontMetricsF(numbers.font).height();
    auto key = [&](double x, double top, Swatch kind, const QString& label) {
        if (painter) {
            const QRectF swatch(QPointF(x, top + std::round((numberHeight - swatchSize.height()) / 2)), swatchSize);
            drawSwatch(*painter, swatch, kind, inputs_, a);
            ThemeText::draw(*painter, numbers, QRectF(x + swatchSize.width() + swatchGap, top, width, numberHeight),
                            Qt::AlignLeft | Qt::AlignTop, label);
        }
        return x + swatchSize.width() + swatchGap + ThemeText::width(numbers, label);
    };

    // One pen serves all the texts below: drawSwatch() saves and restores the painter, so its own
    // border pen does not leak into the labels.
    if (painter) painter->setPen(Theme::muted.in(a));
    if (t.unknown) {
        textRow(caption, *t.unknown);
    } else {
        y += rowSpacing;
        if (!t.keys.isEmpty()) {
            // Paired with t.keys by index, so this order has to match the order in which texts()
            // appends. The alert key is the optional one and therefore stands last.
            const Swatch kinds[] = {Swatch::used, Swatch::available, Swatch::alert};
            double x = 0;
            for (int i = 0; i < t.keys.size(); ++i) x = key(x, y, kinds[i], t.keys[i]) + keySpacing;
            y += numberHeight + legendSpacing;
        }
        key(0, y, Swatch::reclaimable, *t.reclaimable);
        y += numberHeight;
    }
    if (t.review) textRow(numbers, *t.review);
    if (t.partial) textRow(caption, *t.partial);
    if (t.stale) textRow(caption, *t.stale);
    return y;
}

QSize StorageGauge::sizeHint() const { return {320, heightForWidth(320)}; }

QSize StorageGauge::minimumSizeHint() const { return {120, heightForWidth(120)}; }

// Rounded up, since a height cut down to whole pixels could clip the last row.
int StorageGauge::heightForWidth(int width) const { return static_cast<int>(std::ceil(layOut(width, nullptr))); }

void StorageGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(inputs_.opacity);
    layOut(width(), &painter);
}

} // namespace bw
