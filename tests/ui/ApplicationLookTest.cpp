// Standard widgets follow the dark palette, and their marks stand out from
// the surfaces they sit on in both appearances.

#include "ui/ApplicationLook.hpp"

#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Confirmation.hpp"
#include "ui/PlainText.hpp"
#include "ui/ScreenCapture.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/SettingsParts.hpp"
#include "ui/Sheet.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// The standard widgets drawn in the dark palette: a menu bar, an open menu
// and a confirmation's message box.
TEST(ApplicationLook, StandardWidgetsFollowTheDarkPalette) {
    test::WidgetTestApp app;
    ApplicationLook::apply(Appearance::dark);
    // apply() installs a proxy style around Fusion. The cast gives null for any other kind of
    // style, and the assertion must stop the test there because the next line dereferences the
    // pointer.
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
    // Three pixels in from the right edge lies beyond the only entry, File, so the sample is bare
    // background.
    EXPECT_TRUE(test::near(test::pixel(bar, bar.width() - 3, bar.height() / 2), Theme::asphalt, 12))
        << test::pixel(bar, bar.width() - 3, bar.height() / 2).name().toStdString();
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QImage open = menu->grab().toImage();
    // Taken from the bottom middle, below the text of the only entry. The check asks for a dark
    // tone, lightness under 80 of 255, and not for one exact colour.
    const QColor inside = test::pixel(open, open.width() / 2, open.height() - 3);
    EXPECT_LT(inside.lightness(), 80) << inside.name().toStdString();
    menu->hide();

    // The QPointer turns null if the box deletes itself. The delete at the end of the test then
    // does nothing instead of freeing it twice.
    QPointer<QMessageBox> box =
        confirm(&window, {QStringLiteral("Quit Mail?"), QStringLiteral("Sure."), QStringLiteral("Quit")}, [] {});
    QCoreApplication::processEvents();
    const QImage boxImage = box->grab().toImage();
    const QColor corner = test::pixel(boxImage, 2, 2);
    EXPECT_TRUE(test::near(corner, Theme::asphalt, 12)) << corner.name().toStdString();
    // The title is drawn in the light text colour somewhere.
    bool lightText = false;
    // The scan ends at the first pixel over 200: the break leaves the row and the loop condition
    // leaves the picture.
    for (int y = 0; y < boxImage.height() && !lightText; ++y)
        for (int x = 0; x < boxImage.width(); ++x)
            if (test::pixel(boxImage, x, y).lightness() > 200) {
                lightText = true;
                break;
            }
    EXPECT_TRUE(lightText);
    // Style and palette belong to the whole application, so the test goes back to light. That also
    // shows that a second apply() replaces the dark palette.
    ApplicationLook::apply(Appearance::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::concrete);
    delete box.data();
}

// Unchecked check boxes and radio rings on a card, the scroll bar handle on
// its groove and a prominent button that cannot be pressed: each one's
// strongest pixel reaches 3:1 against the surface under it, in both
// appearances, and the disabled prominent button's title is the muted ink,
// not the ink of a button that can be pressed.
TEST(ApplicationLook, MarksStandOutFromTheirSurfaceInBothAppearances) {
    test::WidgetTestApp app;
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        const char* name = a == Appearance::dark ? "dark" : "light";
        ApplicationLook::apply(a);
        const QColor card = Theme::raised.in(a);

        QCheckBox box(QStringLiteral("Show in panel"));
        QRadioButton radio(QStringLiteral("Ask each time"));
        for (QAbstractButton* button : std::vector<QAbstractButton*>{&box, &radio}) {
            // The widget is not shown and no layout sizes it, so it takes its size hint to have
            // room for indicator and label.
            button->resize(button->sizeHint());
            const QImage image = test::render(*button, 2, card);
            QStyleOptionButton option;
            option.initFrom(button);
            const bool isBox = button == &box;
            const QRect indicator = button->style()->subElementRect(
                isBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
            // The style answers in widget coordinates while the picture is drawn at scale 2, so
            // position and size are both doubled. An indicator of 16 by 16 at (0, 2) becomes 32 by
            // 32 at (0, 4).
            const QRect device(indicator.topLeft() * 2, indicator.size() * 2);
            const QColor ring = test::strongestAgainst(image, device, card);
            EXPECT_GE(test::contrast(ring, card), 3.0)
                << name << (isBox ? " box " : " radio ") << ring.name().toStdString();
        }

        // The handle against its groove and against the window behind.
        QScrollBar bar(Qt::Vertical);
        // At value 0 the handle sits at the top. Its share of the groove is the page step over
        // range plus page step, 100 / 500 or a fifth: at most 48 of the 240 pixels, unless the
        // style sets a longer minimum. That leaves bare groove for the sample 40 pixels below it.
        bar.setRange(0, 400);
        bar.setPageStep(100);
        bar.resize(bar.sizeHint().width(), 240);
        const QImage image = test::render(bar, 1, Theme::background.in(a));
        // initStyleOption() is protected, so the option is filled by hand. The style places the
        // handle from range, position and page step; left at their defaults, they would give a
        // rectangle that does not match the picture.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.subControls = QStyle::SC_All;
        const QRect slider =
            bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        // An empty rectangle would make the sample points below meaningless, so the test stops
        // here.
        ASSERT_FALSE(slider.isEmpty());
        const QColor handle = test::pixel(image, slider.center().x(), slider.center().y());
        const QColor groove = test::pixel(image, slider.center().x(), slider.bottom() + 40);
        EXPECT_GE(test::contrast(handle, groove), 3.0)
            << name << " handle " << handle.name().toStdString() << " groove " << groove.name().toStdString();
        EXPECT_GE(test::contrast(handle, Theme::background.in(a)), 3.0) << name;
        EXPECT_GE(test::contrast(handle, card), 3.0) << name;

        ActionButton checkNow(QStringLiteral("Check now"), true);
        checkNow.setAppearance(a);
        checkNow.setEnabled(false);
        checkNow.resize(checkNow.sizeHint());
        const QImage button = test::render(checkNow, 2, Theme::background.in(a));
        // At scale 2, x = 8 is 4 pixels into the button, in the padding before the title, so the
        // sample is plain fill.
        const QColor fill = test::pixel(button, 8, button.height() / 2);
        // The rectangle leaves out the padding on both sides, doubled for the scale, and 4 picture
        // pixels at top and bottom, so that the button's edge is not taken for the title. With a
        // padding of 10 and a picture 200 wide it would start at 20 and be 160 wide.
        const QColor title = test::strongestAgainst(
            button,
            QRect(2 * ActionButton::paddingX, 4, button.width() - 4 * ActionButton::paddingX, button.height() - 8),
            fill);
        EXPECT_GE(test::contrast(title, fill), 3.0) << name << " " << title.name().toStdString();
        // Contrast alone could also be met by the ink of a button that can be pressed, so the
        // colour itself is compared. The 24 leaves room for smoothed glyph edges.
        EXPECT_TRUE(test::near(title, Theme::muted.in(a), 24)) << name << " " << title.name().toStdString();
    }
    ApplicationLook::apply(Appearance::light);
}

// A check box or radio that cannot be changed reads as such in both
// appearances: unchosen, its edge is the faint line colour where one that can
// be changed reaches 3:1; chosen, its mark is the muted ink, never the accent.
// A settings toggle's label is muted as well.
TEST(ApplicationLook, MarksThatCannotBeChangedReadAsDisabled) {
    test::WidgetTestApp app;
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        const char* name = a == Appearance::dark ? "dark" : "light";
        ApplicationLook::apply(a);
        const QColor card = Theme::raised.in(a);
        for (const bool isBox : {true, false}) {
            for (const bool chosen : {false, true}) {
                QCheckBox box(QStringLiteral("Check for updates automatically"));
                QRadioButton radio(QStringLiteral("Status and plans"));
                QAbstractButton& button = isBox ? static_cast<QAbstractButton&>(box) : radio;
                button.setChecked(chosen);
                button.resize(button.sizeHint());
                QStyleOptionButton option;
                option.initFrom(&button);
                // Measured once and used for both pictures, so the enabled and the disabled colour
                // come from the same area.
                const QRect indicator = button.style()->subElementRect(
                    isBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, &button);
                const QRect device(indicator.topLeft() * 2, indicator.size() * 2);
                // The enabled picture has to come before setEnabled(false), because the same
                // widget is drawn again for the disabled one.
                const QColor enabled = test::strongestAgainst(test::render(button, 2, card), device, card);
                button.setEnabled(false);
                const QColor disabled = test::strongestAgainst(test::render(button, 2, card), device, card);
                const std::string what = std::string(name) + (isBox ? " box" : " radio") + (chosen ? " chosen " : " ");
                // A chosen mark is compared by colour, an unchosen edge by contrast, which runs
                // from 1 for equal colours to 21 for black on white. Under 1.6 the edge is close
                // to the card's own colour, and the gap up to 3.0 keeps the two states clearly
                // apart.
                if (chosen) {
                    EXPECT_TRUE(test::near(enabled, Theme::buttonEdge.in(a), 24))
                        << what << enabled.name().toStdString();
                    EXPECT_TRUE(test::near(disabled, Theme::muted.in(a), 24)) << what << disabled.name().toStdString();
                } else {
                    EXPECT_GE(test::contrast(enabled, card), 3.0) << what << enabled.name().toStdString();
                    EXPECT_LT(test::contrast(disabled, card), 1.6) << what << disabled.name().toStdString();
                }
            }
        }

        SettingsToggle toggle(QStringLiteral("Check for updates automatically"));
        toggle.setAppearance(a);
        toggle.setEnabled(false);
        toggle.resize(toggle.sizeHint());
        const QImage image = test::render(toggle, 2, card);
        QStyleOptionButton option;
        option.initFrom(&toggle);
        // The contents rectangle holds the label without the indicator, so the strongest pixel is
        // text and not the edge of the box.
        const QRect label = toggle.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &toggle);
        const QColor ink = test::strongestAgainst(image, QRect(label.topLeft() * 2, label.size() * 2), card);
        EXPECT_TRUE(test::near(ink, Theme::muted.in(a), 24)) << name << " label " << ink.name().toStdString();
    }
    ApplicationLook::apply(Appearance::light);
}

} // namespace
} // namespace bw
