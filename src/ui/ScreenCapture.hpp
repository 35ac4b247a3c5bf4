#pragma once
// Offscreen pictures of a screen, a panel or a card: the widget is laid out
// at a fixed size (or at its width and the height it needs), drawn with
// QWidget::render over the window background into an image of pixel ratio 1
// or 2, and written as "<stem>-<light|dark>@<n>x.png". The screen gallery
// (a ctest) and the review renderer both go through here. A screen that wants
// its pictures adds a Target to the gallery (tests/gallery): a stem, a size
// and a function that builds the widget for one appearance:
//
//     {"cleanup-review", {600, 0}, [&](Appearance) { return std::make_unique<CleanupReview>(...); }}
//
// Nothing is ever shown on a screen (Qt::WA_DontShowOnScreen) and no window
// is activated: `active` draws the standard controls with the palette's
// Active colours as in the focused window, otherwise with its Inactive ones.
// Main thread; needs a QApplication (the offscreen platform will do).

#include "ui/Theme.hpp"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace bw::ScreenCapture {

// A height of 0 means "fit": the height the widget needs at the width.
struct Target {
    QString stem;
    QSize size;
    std::function<std::unique_ptr<QWidget>(Appearance)> make;
    bool active = false;
};

inline constexpr const char* bitmapFailure = "The view could not be rendered to PNG.";

// "<stem>-<light|dark>@<scale>x.png"
QString fileName(const QString& stem, Appearance appearance, int scale);

// The height a fit target takes at `width`: its height for that width, else
// its size hint's height; 0 or less when it has none.
int fitHeight(QWidget& widget, int width);

// Lays `widget` out at `size` (height 0: fit), in `appearance` (theme and
// standard-widget palette), and draws it at `scale` (1 or 2). A null image
// when a fit widget has no height.
QImage capture(QWidget& widget, QSize size, Appearance appearance, int scale, bool active = false);

// Puts `bytes` at `path`: a new temporary file in the same folder, synced and
// renamed over the name, so a reader sees the old file or the whole new one,
// and a symbolic link at `path` is replaced, never written through. On
// failure the temporary file is removed; the failure's sentence, or nothing.
std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes);

// Writes `image` as a PNG to `path` with replaceFile; the failure's sentence,
// or nothing.
std::optional<QString> save(const QImage& image, const QString& path);

// Writes the four pictures of `target` into the existing or new `folder`
// (light then dark, 1x then 2x); the first failure's sentence, or nothing.
std::optional<QString> write(const QString& folder, const Target& target);

} // namespace bw::ScreenCapture
