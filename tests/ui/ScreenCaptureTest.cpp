/*
 * Checks the file name pattern of captures and the pixel size, scale and background of the images,
 * for targets of fixed height and for targets whose height is fitted to the content.
 */
#include "ui/ScreenCapture.hpp"

#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/Confirmation.hpp"
#include "ui/PlainText.hpp"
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

TEST(ScreenCapture, NamesFilesByStemAppearanceAndScaleAndDrawsAtTheScale) {
    test::WidgetTestApp app;
    EXPECT_EQ(ScreenCapture::fileName(QStringLiteral("cleanup-review"), Appearance::light, 1),
              QStringLiteral("cleanup-review-light@1x.png"));
    EXPECT_EQ(ScreenCapture::fileName(QStringLiteral("approval-unarmed"), Appearance::dark, 2),
              QStringLiteral("approval-unarmed-dark@2x.png"));
    QWidget fit;
    auto* column = new QVBoxLayout(&fit);
    // Default layout margins would add to the fitted height and upset the 37 expected from the
    // child alone.
    column->setContentsMargins(0, 0, 0, 0);
    auto* child = new QWidget(&fit);
    child->setFixedHeight(37);
    column->addWidget(child);
    // A height of 0 asks for a fit: the child makes it 120 by 37, and scale 2 doubles that to 240
    // by 74 pixels.
    const QImage fitted = ScreenCapture::capture(fit, {120, 0}, Appearance::dark, 2);
    EXPECT_EQ(fitted.size(), QSize(240, 74));
    EXPECT_EQ(fitted.devicePixelRatio(), 2.0);
    EXPECT_EQ(QColor(fitted.pixel(1, 1)), Theme::asphalt);
    QWidget fixed;
    EXPECT_EQ(ScreenCapture::capture(fixed, {100, 50}, Appearance::light, 1).size(), QSize(100, 50));
    // A fit target without any height cannot be drawn.
    QWidget empty;
    EXPECT_TRUE(ScreenCapture::capture(empty, {100, 0}, Appearance::light, 1).isNull());
}

} // namespace
} // namespace bw
