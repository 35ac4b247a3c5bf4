/*
 * Opens confirmation boxes over a window, answers them by key or click, and checks which button
 * acts and how it is painted. The first test uses one pointer and one counter for three boxes in
 * turn: Escape, Return, then a click on the confirming button, which alone may raise the count.
 * Events are drained after each answer so that closing has finished before the checks. The second
 * test reads pixels from the button in both appearances, then puts the light look back.
 */
#include "ui/Confirmation.hpp"

#include "KeyPresses.hpp"
#include "WidgetTestApp.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/PlainText.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::pressKey;

TEST(Confirmation, CancelIsDefaultAndEscapeConfirmIsLastAndClosesFirst) {
    test::WidgetTestApp app;
    ApplicationLook::apply(Appearance::light);
    QWidget window;
    window.resize(600, 400);
    window.show();
    int confirmed = 0;
    bool closedFirst = false;
    QPointer<QMessageBox> box = confirm(
        &window,
        {QStringLiteral("Quit <b>Mail</b>?"), QStringLiteral("It <i>may</i> lose work."), QStringLiteral("Quit")}, [&] {
            ++confirmed;
            // The callback captures the pointer by reference, so it sees the box assigned after
            // confirm returned. A box that is deleted or merely hidden counts as closed.
            closedFirst = box == nullptr || !box->isVisible();
        });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("Quit <b>Mail</b>?"));
    // The labels inside the box are checked as well, since one that took rich text would turn the
    // tags into formatting.
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    QAbstractButton* cancel = cancelButton(*box);
    QAbstractButton* accept = confirmButton(*box);
    ASSERT_TRUE(cancel && accept);
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);
    EXPECT_EQ(accept->text(), QStringLiteral("Quit"));
    // The buttons have their final places only after layout, so events run before positions are
    // compared.
    QCoreApplication::processEvents();
    // Both corners are mapped into the box's coordinates, so they compare correctly even if the
    // buttons have different parents.
    EXPECT_GT(accept->mapTo(box, QPoint()).x(), cancel->mapTo(box, QPoint()).x());

    pressKey(box, Qt::Key_Escape);
    test::WidgetTestApp::drain();
    EXPECT_FALSE(box);
    EXPECT_EQ(confirmed, 0);

    box = confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")}, [&] {
        ++confirmed;
        closedFirst = box == nullptr || !box->isVisible();
    });
    pressKey(box, Qt::Key_Return); // the default: Cancel
    test::WidgetTestApp::drain();
    EXPECT_EQ(confirmed, 0);

    box = confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")}, [&] {
        ++confirmed;
        closedFirst = box == nullptr || !box->isVisible();
    });
    // The click is the one answer that confirms, so the count goes from 0 to 1 here.
    confirmButton(*box)->click();
    test::WidgetTestApp::drain();
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(closedFirst);
}

// A destructive confirmation's button is red with white text in both
// appearances; a plain one keeps the raised fill.
TEST(Confirmation, ADestructiveButtonIsRed) {
    test::WidgetTestApp app;
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        ApplicationLook::apply(a);
        QWidget window;
        window.resize(600, 400);
        window.show();
        for (const bool destructive : {true, false}) {
            QPointer<QMessageBox> box = confirm(&window,
                                                {QStringLiteral("Force quit Mail?"), QStringLiteral("Sure."),
                                                 QStringLiteral("Force Quit"), destructive},
                                                [] {});
            QCoreApplication::processEvents();
            QAbstractButton* accept = confirmButton(*box);
            EXPECT_EQ(isDestructive(*accept), destructive);
            EXPECT_FALSE(isDestructive(*cancelButton(*box)));
            const QImage image = accept->grab().toImage();
            // Five pixels in at half height is meant to hit the fill, left of the label.
            const QColor fill = test::pixel(image, 5, image.height() / 2);
            // The comparison works both ways: a plain button that came out close to the red would
            // fail too.
            EXPECT_EQ(test::near(fill, Theme::alertRed, 40), destructive) << fill.name().toStdString();
            if (destructive) {
                // The text colour is taken as the pixel that stands out most from the fill. The
                // area is drawn in by 6 and 4 pixels so that the button's edge is not mistaken for
                // text.
                EXPECT_GE(
                    test::contrast(test::strongestAgainst(image, image.rect().adjusted(6, 4, -6, -4), fill), fill),
                    3.0);
            }
            // The box was never answered, so it is deleted here before the next one opens over the
            // same window.
            delete box.data();
        }
    }
    ApplicationLook::apply(Appearance::light);
}

} // namespace
} // namespace bw
