/*
 * Sets one line of text in the width it is given. fit() measures the full size, then smaller whole
 * pixel sizes, then shorter texts at the smallest size, and returns the first that fits as a scale
 * and a string. Painting calls it again with the current width, so a resize needs no stored result
 * to be renewed, while the size hints stay those of the full text.
 */
#include "ui/FittedText.hpp"

#include "ui/ThemeText.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace bw {
namespace {

TextFont scaledFont(const TextFont& font, double scale) {
    TextFont out = font;
    // Never below 1, because QFont does not accept a pixel size of zero.
    out.font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.font.pixelSize() * scale))));
    return out;
}

} // namespace

FittedText::FittedText(QString text, TextFont font, double minimumScale, QWidget* parent)
    : ThemedWidget(parent), text_(std::move(text)), font_(std::move(font)), minimumScale_(minimumScale) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

FittedText::Fit FittedText::fit(const TextFont& font, const QString& text, double minimumScale, double width) {
    const double full = ThemeText::width(font, text);
    // A text without any width, such as an empty one, counts as fitting whatever the width.
    if (full <= width || full <= 0) return {1, text};
    const int size = font.font.pixelSize();
    // Whole pixel sizes, largest first, down to the smallest allowed.
    const int smallest = static_cast<int>(std::ceil(size * minimumScale));
    // Rounding the lower bound up keeps it from passing the minimum: at 35 pixels and 0.5 the
    // bound 17.5 becomes 18, and the sizes 34 to 18 are tried.
    for (int px = size - 1; px >= smallest; --px) {
        const double scale = static_cast<double>(px) / size;
        if (ThemeText::width(scaledFont(font, scale), text) <= width) return {scale, text};
    }
    const double scale = static_cast<double>(smallest) / size;
    const TextFont small = scaledFont(font, scale);
    const QString dots = QStringLiteral("...");
    // Trimming avoids a gap before the dots: "Hello world" kept to 6 characters gives "Hello...".
    // If one character with dots is still too wide, the dots are returned alone, even when they do
    // not fit either.
    for (qsizetype keep = text.size() - 1; keep > 0; --keep) {
        const QString cut = text.left(keep).trimmed() + dots;
        if (ThemeText::width(small, cut) <= width) return {scale, cut};
    }
    return {scale, dots};
}

QSize FittedText::sizeHint() const {
    const QSizeF size = ThemeText::size(font_, text_, 0);
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

// Zero width lets a layout squeeze the line; the height stays that of the full size, so shrinking
// the text does not move what is below.
QSize FittedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FittedText::paintEvent(QPaintEvent*) {
    const Fit f = fitted();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color(Theme::primary));
    // Baseline kept where the full size would put it: a smaller figure sits
    // on the same line as the words beside it.
    const TextFont small = scaledFont(font_, f.scale);
    // With ascents of 38 and 29 the smaller text starts 9 lower, which puts its baseline at 38
    // again.
    const double drop = QFontMetricsF(font_.font).ascent() - QFontMetricsF(small.font).ascent();
    ThemeText::draw(painter, small, QRectF(0, drop, width(), height() - drop), Qt::AlignLeft | Qt::AlignTop, f.shown);
}

} // namespace bw
