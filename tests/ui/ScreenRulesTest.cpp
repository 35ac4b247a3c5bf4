// Rules every screen shares: the preview lock, plain texts, the one
// confirmation, the sheet's keys, capture names and the standard widgets'
// palette.

#include "WidgetTestApp.hpp"

#include "ui/ActionButton.hpp"
#include "ui/ApplicationLook.hpp"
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

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

TEST(ScreenRules, PreviewLocksUnlessMarketing) {
    EXPECT_FALSE(locked(false, false));
    EXPECT_TRUE(locked(true, false));
    EXPECT_FALSE(locked(true, true));
    EXPECT_FALSE(locked(false, true));
}

TEST(PlainText, MarkupFromOutsideIsShownAsWritten) {
    test::WidgetTestApp app;
    const QString name = QStringLiteral("<b>build</b> & <img src=x>");
    QLabel* label = plainLabel(name);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), name);
    delete label;
    const QString tip = plainTooltip(name);
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;build&lt;/b&gt; &amp; &lt;img src=x&gt;")));
    EXPECT_TRUE(plainTooltip(QString()).isEmpty());
}

TEST(Confirmation, CancelIsDefaultAndEscapeConfirmIsLastAndClosesFirst) {
    test::WidgetTestApp app;
    ApplicationLook::apply(Appearance::light);
    QWidget window;
    window.resize(600, 400);
    window.show();
    int confirmed = 0;
    bool closedFirst = false;
    QPointer<QMessageBox> box = confirm(&window, {QStringLiteral("Quit <b>Mail</b>?"), QStringLiteral("It <i>may</i> lose work."), QStringLiteral("Quit")},
                                        [&] {
                                            ++confirmed;
                                            closedFirst = box == nullptr || !box->isVisible();
                                        });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("Quit <b>Mail</b>?"));
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    QAbstractButton* cancel = cancelButton(*box);
    QAbstractButton* accept = confirmButton(*box);
    ASSERT_TRUE(cancel && accept);
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);
    EXPECT_EQ(accept->text(), QStringLiteral("Quit"));
    QCoreApplication::processEvents();
    EXPECT_GT(accept->mapTo(box, QPoint()).x(), cancel->mapTo(box, QPoint()).x());

    pressKey(box, Qt::Key_Escape);
    test::WidgetTestApp::drain();
    EXPECT_FALSE(box);
    EXPECT_EQ(confirmed, 0);

    box = confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")},
                  [&] {
                      ++confirmed;
                      closedFirst = box == nullptr || !box->isVisible();
                  });
    pressKey(box, Qt::Key_Return);  // the default: Cancel
    test::WidgetTestApp::drain();
    EXPECT_EQ(confirmed, 0);

    box = confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")},
                  [&] {
                      ++confirmed;
                      closedFirst = box == nullptr || !box->isVisible();
                  });
    confirmButton(*box)->click();
    test::WidgetTestApp::drain();
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(closedFirst);
}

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
    pressKey(plain, Qt::Key_Return);
    pressKey(plain, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pushed, 0);
    EXPECT_EQ(doneClicks, 0);

    sheet->setDefaultButton(done);
    pressKey(plain, Qt::Key_Return);
    EXPECT_EQ(doneClicks, 1);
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
    EXPECT_FALSE(sheet);
}

TEST(ScreenCapture, NamesFilesByStemAppearanceAndScaleAndDrawsAtTheScale) {
    test::WidgetTestApp app;
    EXPECT_EQ(ScreenCapture::fileName(QStringLiteral("cleanup-review"), Appearance::light, 1),
              QStringLiteral("cleanup-review-light@1x.png"));
    EXPECT_EQ(ScreenCapture::fileName(QStringLiteral("approval-unarmed"), Appearance::dark, 2),
              QStringLiteral("approval-unarmed-dark@2x.png"));
    QWidget fit;
    auto* column = new QVBoxLayout(&fit);
    column->setContentsMargins(0, 0, 0, 0);
    auto* child = new QWidget(&fit);
    child->setFixedHeight(37);
    column->addWidget(child);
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

    QPointer<QMessageBox> box = confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")}, [] {});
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
