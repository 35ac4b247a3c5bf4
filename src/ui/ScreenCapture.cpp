/*
 * Draws a widget offscreen and stores the result as PNG files. write asks the target for one
 * widget per appearance and passes it twice through capture, which styles it, lays it out and
 * renders it into an image; save encodes that image in memory and replaceFile puts the bytes in
 * place. Failures travel up as a null image or a sentence, and write stops at the first one,
 * leaving the pictures already written in the folder.
 */
#include "ui/ScreenCapture.hpp"

#include "platform/AtomicFile.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/Themed.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLayout>
#include <QWidget>

#include <cstring>

namespace bw::ScreenCapture {
namespace {

// Light zlib compression: large flat images compress almost as well, in a
// fraction of the default level's time.
constexpr int pngQuality = 80;

// Posted layout requests and polish run now, so the widget is drawn as laid out.
void settleLayout(QWidget& widget) {
    widget.ensurePolished();
    if (QLayout* layout = widget.layout()) layout->activate();
    // A null receiver means the events of all objects, so requests posted by nested children are
    // handled too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::processEvents();
    // The events just handled may have invalidated the layout again, so it is activated a second
    // time.
    if (QLayout* layout = widget.layout()) layout->activate();
}

// Both colour groups of the standard widgets set to the one a window in
// that state would use.
QPalette capturePalette(Appearance appearance, bool active) {
    QPalette palette = ApplicationLook::palette(appearance);
    const auto from = active ? QPalette::Active : QPalette::Inactive;
    const auto to = active ? QPalette::Inactive : QPalette::Active;
    // Copies one group's brushes over the other's, so a control looks the same whichever of the
    // two Qt picks for it. With active false the Inactive brushes replace the Active ones; the
    // Disabled group stays as it was.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(to, r, palette.brush(from, r));
    }
    return palette;
}

} // namespace

QString fileName(const QString& stem, Appearance appearance, int scale) {
    return QStringLiteral("%1-%2@%3x.png")
        .arg(stem, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(scale);
}

int fitHeight(QWidget& widget, int width) {
    if (QLayout* layout = widget.layout()) {
        layout->activate();
        if (layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
        return layout->totalSizeHint().height();
    }
    if (widget.hasHeightForWidth()) return widget.heightForWidth(width);
    return widget.sizeHint().height();
}

QImage capture(QWidget& widget, QSize size, Appearance appearance, int scale, bool active) {
    // The standard widgets drawn as in the application: its style, and the
    // palette of the appearance captured.
    ApplicationLook::useStyle();
    widget.setPalette(capturePalette(appearance, active));
    applyAppearance(&widget, appearance);
    // Laid out and polished as on screen, never put on a screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    // A fit target starts at height 1, because its real height is measured only after it has been
    // shown and laid out at its width.
    widget.resize(size.width(), size.height() > 0 ? size.height() : 1);
    widget.show();
    settleLayout(widget);
    if (size.height() <= 0) {
        const int height = fitHeight(widget, size.width());
        if (height <= 0) return {};
        widget.resize(size.width(), height);
        settleLayout(widget);
    }
    // A 600 by 400 widget at scale 2 gets 1200 by 800 pixels; the pixel ratio set below lets it
    // still paint in its own 600 by 400 units.
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(scale);
    image.fill(Theme::background.in(appearance));
    // Without the DrawWindowBackground flag the widget's own window background is left out, and
    // the fill above stands behind the children.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

std::optional<QString> replaceFile(const QString& path, const QByteArray& bytes) {
    const std::string name = QFile::encodeName(path).toStdString();
    auto replaced =
        AtomicFile::replace(name, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0644);
    if (!replaced)
        return QStringLiteral("Cannot write %1: %2.")
            .arg(path, QString::fromLocal8Bit(std::strerror(replaced.error())));
    return std::nullopt;
}

std::optional<QString> save(const QImage& image, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", pngQuality))
        return QString::fromUtf8(bitmapFailure);
    return replaceFile(path, bytes);
}

std::optional<QString> write(const QString& folder, const Target& target) {
    if (!QDir().mkpath(folder)) return QStringLiteral("Cannot make %1.").arg(folder);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        std::unique_ptr<QWidget> widget = target.make(appearance);
        if (!widget) return QStringLiteral("No view for %1.").arg(target.stem);
        // One widget serves both scales: capture sets its size afresh each time, so a fit target
        // is measured again for 2x.
        for (const int scale : {1, 2}) {
            const QImage image = capture(*widget, target.size, appearance, scale, target.active);
            if (image.isNull()) return QString::fromUtf8(bitmapFailure);
            if (auto failure = save(image, QDir(folder).filePath(fileName(target.stem, appearance, scale))))
                return failure;
        }
    }
    return std::nullopt;
}

} // namespace bw::ScreenCapture
