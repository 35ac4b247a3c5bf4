#include "ui/MacActionsGui.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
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
    clipboard->setMimeData(data); // takes ownership; replaces the whole previous entry
}

void openTerminal(const std::string& command, const Desktop& desktop) {
    copy(command, false);
    startTerminal(desktop);
}

namespace {

// Qt's own chooser (the desktop's cannot take a file or a folder in one
// dialog): in file mode "Add" on a selected folder opens it, so here it takes
// the folder instead; double-clicking a folder still opens it.
class PathChooser final : public QFileDialog {
public:
    PathChooser(bool directoriesOnly, const std::string& startFolder) : directoriesOnly_(directoriesOnly) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setDirectory(QString::fromStdString(startFolder));
        setFileMode(directoriesOnly ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (directoriesOnly) setOption(QFileDialog::ShowDirsOnly, true);
        setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    }

protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!directoriesOnly_ && chosen.size() == 1 && QFileInfo(chosen.front()).isDir()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    bool directoriesOnly_;
};

} // namespace

std::optional<std::string> choosePath(bool directoriesOnly, const std::string& startFolder) {
    PathChooser dialog(directoriesOnly, startFolder);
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
