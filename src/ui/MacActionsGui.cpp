#include "ui/MacActionsGui.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace bw::MacActions {

void copy(const std::string& text, bool concealed, QClipboard* clipboard) {
    if (!clipboard) clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (concealed) {
        data->setData(QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray());
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    clipboard->setMimeData(data);  // takes ownership; replaces the whole previous entry
}

void openTerminal(const std::string& command, const Desktop& desktop) {
    copy(command, false);
    startTerminal(desktop);
}

std::optional<std::string> choosePath(bool directoriesOnly) {
    QFileDialog dialog;
    dialog.setFileMode(directoriesOnly ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (directoriesOnly) dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front().toStdString();
}

QIcon statusIcon(const StatusIconLook& look) {
    QIcon icon;
    // Drawn at the sizes trays ask for; the figure is laid out on a 22-point grid.
    for (const int size : {16, 22, 32, 44, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(look.opacity);
        painter.scale(size / 22.0, size / 22.0);
        QPainterPath figure;
        figure.addRect(QRectF(3.5, 3.5, 12, 12));
        figure.moveTo(3.5, 3.5);
        figure.lineTo(15.5, 15.5);
        figure.moveTo(3.5, 15.5);
        figure.lineTo(15.5, 3.5);
        painter.setPen(QPen(look.label, 1.25));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(figure);
        if (look.dot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(look.dotColour);
            painter.drawEllipse(QRectF(15.5, 14.5, 5, 5));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace bw::MacActions
