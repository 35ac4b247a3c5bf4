// Standard widgets follow the dark palette.

#include "ui/ApplicationLook.hpp"

#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Confirmation.hpp"
#include "ui/PlainText.hpp"
#include "ui/ScreenCapture.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/Sheet.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace bw {
namespace {

// The standard widgets drawn in the dark palette: a menu bar, an open menu
// and a confirmation's message box.
TEST(ApplicationLook, StandardWidgetsFollowTheDarkPalette) {
    test::WidgetTestApp app;
    ApplicationLook::apply(Appearance::dark);
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::asphalt);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), Theme::lineWhite);

    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("File"));
    menu->addAction(QStringLiteral("Settings..."));
    window.resize(400, 300);
    window.show();
    QCoreApplication::processEvents();
    const QImage bar = window.menuBar()->grab().toImage();
    EXPECT_TRUE(test::near(test::pixel(bar, bar.width() - 3, bar.height() / 2), Theme::asphalt, 12))
        << test::pixel(bar, bar.width() - 3, bar.height() / 2).name().toStdString();
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QImage open = menu->grab().toImage();
    const QColor inside = test::pixel(open, open.width() / 2, open.height() - 3);
    EXPECT_LT(inside.lightness(), 80) << inside.name().toStdString();
    menu->hide();

    QPointer<QMessageBox> box =
        confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")}, [] {});
    QCoreApplication::processEvents();
    const QImage boxImage = box->grab().toImage();
    const QColor corner = test::pixel(boxImage, 2, 2);
    EXPECT_TRUE(test::near(corner, Theme::asphalt, 12)) << corner.name().toStdString();
    // The title is drawn in the light text colour somewhere.
    bool lightText = false;
    for (int y = 0; y < boxImage.height() && !lightText; ++y)
        for (int x = 0; x < boxImage.width(); ++x)
            if (test::pixel(boxImage, x, y).lightness() > 200) {
                lightText = true;
                break;
            }
    EXPECT_TRUE(lightText);
    ApplicationLook::apply(Appearance::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::concrete);
    delete box.data();
}

} // namespace
} // namespace bw
