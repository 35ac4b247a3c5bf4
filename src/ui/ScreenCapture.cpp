#include "ui/ScreenCapture.hpp"

#include "ui/ApplicationLook.hpp"
#include "ui/Themed.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace bw::ScreenCapture {

QString fileName(const QString& stem, Appearance appearance, int scale) {
    return QStringLiteral("%1-%2@%3x.png")
        .arg(stem, appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(scale);
}

int fitHeight(QWidget& widget, int width) {
    if (QLayout* layout = widget.layout()) {
        layout->activate();
        if (layout->hasHeightForWidth()) return std::max(1, layout->totalHeightForWidth(width));
        return std::max(1, layout->totalSizeHint().height());
    }
    if (widget.hasHeightForWidth()) return std::max(1, widget.heightForWidth(width));
    return std::max(1, widget.sizeHint().height());
}

QImage capture(QWidget& widget, QSize size, Appearance appearance, int scale) {
    widget.setPalette(ApplicationLook::palette(appearance));
    applyAppearance(&widget, appearance);
    // Laid out and polished as on screen, never put on a screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.resize(size.width(), size.height() > 0 ? size.height() : 1);
    widget.show();
    QCoreApplication::processEvents();
    if (size.height() <= 0) {
        widget.resize(size.width(), fitHeight(widget, size.width()));
        QCoreApplication::processEvents();
    }
    if (QLayout* layout = widget.layout()) layout->activate();
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Theme::background.in(appearance));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

std::optional<QString> write(const QString& folder, const Target& target) {
    if (!QDir().mkpath(folder)) return QStringLiteral("Cannot make %1.").arg(folder);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        std::unique_ptr<QWidget> widget = target.make(appearance);
        if (!widget) return QStringLiteral("No view for %1.").arg(target.stem);
        for (const int scale : {1, 2}) {
            const QImage image = capture(*widget, target.size, appearance, scale);
            const QString path = QDir(folder).filePath(fileName(target.stem, appearance, scale));
            if (!image.save(path, "PNG")) return QStringLiteral("Cannot write %1.").arg(path);
        }
    }
    return std::nullopt;
}

} // namespace bw::ScreenCapture
