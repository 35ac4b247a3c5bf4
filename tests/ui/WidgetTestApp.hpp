#pragma once
// A QApplication for one test (the offscreen platform, set by the test's
// environment) with the theme's fonts registered, and helpers that render a
// widget into an image at a given scale and read its pixels.

#include "../app/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/Themed.hpp"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bw::test {

// A QApplication for one test, with the theme's fonts registered.
class WidgetTestApp : public BasicQtTestApp<QApplication> {
public:
    WidgetTestApp() { fontsRegistered_ = Theme::registerFonts(); }
    bool fontsRegistered() const { return fontsRegistered_; }

private:
    bool fontsRegistered_ = false;
};

// The widget at its current size drawn over `backdrop`, `scale` device pixels
// per pixel.
inline QImage render(QWidget& widget, double scale = 1, QColor backdrop = Qt::transparent) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A pixel in device pixels as an opaque colour (for images drawn over an
// opaque backdrop).
inline QColor pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Whether two colours differ by at most `tolerance` in every channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 1) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` at `opacity` on top of `under`, rounded to 8 bits.
inline QColor blend(const QColor& over, double opacity, const QColor& under) {
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * opacity + b * (1 - opacity))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// The WCAG contrast ratio of two opaque colours (1 to 21).
inline double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel inside `area` (device pixels) that stands out most from `surface`.
inline QColor strongestAgainst(const QImage& image, const QRect& area, const QColor& surface) {
    QColor best = surface;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (contrast(pixel(image, x, y), surface) > contrast(best, surface)) best = pixel(image, x, y);
    return best;
}

} // namespace bw::test
