/*
 * Checks how a Sheet handles keys, closing and placement over its parent window. A test makes the
 * sheet, gives it a panel and only then opens it. Return goes to the button named by
 * setDefaultButton, while Escape and close() both go through the close request, whose answer
 * decides whether the sheet may go.
 */
#include "ui/Sheet.hpp"

#include "KeyPresses.hpp"
#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace bw {
namespace {

using test::pressKey;

TEST(Sheet, ReturnClicksOnlyTheDefaultAndEscapeAsksTheHost) {
    test::WidgetTestApp app;
    QWidget window;
    window.show();
    QPointer<Sheet> sheet = new Sheet(&window);
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    auto* plain = new QPushButton(QStringLiteral("Cancel"), panel);
    auto* done = new ActionButton(QStringLiteral("Done"), true, panel);
    column->addWidget(plain);
    column->addWidget(done);
    sheet->setPanel(panel);
    int pushed = 0, doneClicks = 0;
    QObject::connect(plain, &QPushButton::clicked, [&] { ++pushed; });
    QObject::connect(done, &ActionButton::clicked, [&] { ++doneClicks; });
    bool allow = false;
    int asked = 0;
    sheet->setCloseRequest([&] {
        ++asked;
        return allow;
    });
    sheet->open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(plain->autoDefault());

    plain->setFocus();
    // No default button is set yet, so neither Return nor the keypad's Enter may click anything,
    // not even the focused button.
    pressKey(plain, Qt::Key_Return);
    pressKey(plain, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pushed, 0);
    EXPECT_EQ(doneClicks, 0);

    sheet->setDefaultButton(done);
    pressKey(plain, Qt::Key_Return);
    EXPECT_EQ(doneClicks, 1);
    // A disabled default swallows Return: the count stays at 1 and the focused button is not
    // clicked in its place.
    done->setEnabled(false);
    pressKey(plain, Qt::Key_Return);
    EXPECT_EQ(doneClicks, 1);

    pressKey(plain, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(sheet->isVisible());
    allow = true;
    pressKey(plain, Qt::Key_Escape);
    test::WidgetTestApp::drain();
    // The QPointer turns null only when its object is destroyed, so an allowed close has to delete
    // the sheet, not just hide it.
    EXPECT_FALSE(sheet);
}

// The sheet opens centred over its window, sized by its panel, wherever
// that window stands.
TEST(Sheet, OpensCentredOverItsWindow) {
    test::WidgetTestApp app;
    QWidget window;
    window.setGeometry(220, 140, 520, 420);
    window.show();
    QPointer<Sheet> sheet = new Sheet(&window);
    auto* panel = new QWidget;
    panel->setFixedSize(300, 160);
    sheet->setPanel(panel);
    sheet->open();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->size(), QSize(300, 160));
    const QPoint centre = window.frameGeometry().center();
    // Without a window frame the centre lies near (480, 350), which puts the sheet's corner near
    // (330, 270). The 2 pixels of slack absorb the rounding of halved whole numbers.
    EXPECT_LE(std::abs(sheet->geometry().center().x() - centre.x()), 2) << sheet->geometry().x();
    EXPECT_LE(std::abs(sheet->geometry().center().y() - centre.y()), 2) << sheet->geometry().y();
    delete sheet.data();
}

} // namespace
} // namespace bw
