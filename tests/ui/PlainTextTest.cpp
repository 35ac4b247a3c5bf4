/*
 * Checks that a name containing markup reaches the user as literal text, both in a label and in a
 * tooltip.
 */
#include "ui/PlainText.hpp"

#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApplicationLook.hpp"
#include "ui/Confirmation.hpp"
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

TEST(PlainText, MarkupFromOutsideIsShownAsWritten) {
    test::WidgetTestApp app;
    const QString name = QStringLiteral("<b>build</b> & <img src=x>");
    QLabel* label = plainLabel(name);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), name);
    // The label was given no parent, so the test has to delete it.
    delete label;
    const QString tip = plainTooltip(name);
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    // Qt guesses from its content whether a tooltip is rich text, so the markup characters must
    // arrive as entities to show as written.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;build&lt;/b&gt; &amp; &lt;img src=x&gt;")));
    EXPECT_TRUE(plainTooltip(QString()).isEmpty());
}

} // namespace
} // namespace bw
