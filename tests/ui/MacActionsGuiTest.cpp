/*
 * Runs the desktop helpers of MacActions under a real QApplication and reads the outcome back
 * through Qt: the clipboard's mime data, the folder of an open file dialog, the pixels of a
 * rendered icon. Each test constructs its own GuiApp first, because the clipboard, dialogs and
 * pixmaps need a live application object. The chooser test also changes HOME and the working
 * directory, which belong to the whole process.
 */
#include "ui/MacActionsGui.hpp"

#include "support/TempDir.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace bw {
namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// members declared before app: they are built before it and destroyed after it.
struct GuiApp {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

TEST(MacActionsGui, ConcealedCopiesCarryTheMarkersAndReplaceTheWholeEntry) {
    GuiApp gui;
    QClipboard* clipboard = QGuiApplication::clipboard();
    MacActions::copy("bw1:secret-code", true, clipboard);
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("bw1:secret-code"));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("org.nspasteboard.ConcealedType")));
    EXPECT_TRUE(data->data(QStringLiteral("org.nspasteboard.ConcealedType")).isEmpty());
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));

    MacActions::copy("brew upgrade", false, clipboard);
    // Fetched again because the second copy replaced the clipboard's contents, so the earlier
    // pointer may no longer be valid.
    data = clipboard->mimeData();
    EXPECT_EQ(data->text(), QStringLiteral("brew upgrade"));
    EXPECT_FALSE(data->hasFormat(QStringLiteral("org.nspasteboard.ConcealedType")));
    EXPECT_FALSE(data->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

// The chooser opens in the home folder, whatever folder the process was
// started from; cancelled, it answers nothing.
TEST(MacActionsGui, TheChooserOpensInTheHomeFolder) {
    GuiApp gui;
    test::TempDir home;
    test::TempDir started;
    test::ScopedEnv homeVar("HOME", home.path().c_str());
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(started.path());
    for (const bool directoriesOnly : {true, false}) {
        QString opened;
        // choosePath returns only when its dialog closes, so the timer is queued beforehand and
        // fires inside the dialog's event loop. Without the reject the call would wait for a user.
        QTimer::singleShot(0, [&opened] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
                    opened = dialog->directory().absolutePath();
                    dialog->reject();
                }
        });
        EXPECT_EQ(MacActions::choosePath(directoriesOnly), std::nullopt);
        EXPECT_EQ(opened, QDir(QString::fromStdString(home.path())).absolutePath()) << directoriesOnly;
    }
    // The working directory is process-wide; left changed, it would carry over into later tests.
    std::filesystem::current_path(was);
}

// The figure uses only the label colour; the dot only the dot colour.
TEST(MacActionsGui, StatusIconPaintsInTheLabelColour) {
    GuiApp gui;
    const QImage plain = MacActions::statusIcon({Qt::white, Qt::red, false, 1.0}).pixmap(22, 22).toImage();
    ASSERT_EQ(plain.size(), QSize(22, 22));
    int painted = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            const QColor c = plain.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++painted;
            EXPECT_TRUE(c.red() == 255 && c.green() == 255 && c.blue() == 255) << x << "," << y;
        }
    // The loop above judges painted pixels only, so a blank icon would pass it; this count rules
    // that out.
    EXPECT_GT(painted, 40);
    EXPECT_EQ(plain.pixelColor(9, 9).alpha(), 255) << "the diagonals cross in the middle";

    const QImage dotted = MacActions::statusIcon({Qt::white, Qt::red, true, 0.76}).pixmap(22, 22).toImage();
    const QColor dot = dotted.pixelColor(18, 17);
    EXPECT_EQ(dot.red(), 255);
    EXPECT_EQ(dot.green(), 0);
    // 0.76 * 255 = 193.8, which rounds to 194; the margin allows for rounding while blending.
    EXPECT_NEAR(dot.alpha(), 194, 3); // 0.76 of full
}

} // namespace
} // namespace bw
