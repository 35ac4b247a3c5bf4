#include "ui/PathText.hpp"

#include "KeyPresses.hpp"
#include "LongText.hpp"
#include "OutsideNames.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/PlainText.hpp"
#include "ui/TextStyles.hpp"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace bw {
namespace {

int lineHeight() { return static_cast<int>(std::ceil(QFontMetricsF(PathText::font()).height() - 1e-6)); }

// Drags with the left button from `from` to `to`.
void drag(QWidget& widget, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), widget.mapToGlobal(QPointF(from)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), widget.mapToGlobal(QPointF(to)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &move);
    QCoreApplication::sendEvent(&widget, &release);
}

TEST(PathText, LongUnbrokenTextsWrapInTheirColumnAndSetNoWidth) {
    test::WidgetTestApp app;
    const QString path = QString::fromStdString(test::unbrokenPath());
    const QString name = QString::fromStdString(test::unbrokenName());
    // A scrolling column of every shared text with a long text, and a row
    // where a path stands beside a button.
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* pathText = new PathText(path);
    column->addWidget(pathText);
    column->addWidget(new CaptionText(name));
    column->addWidget(new LabelText(name));
    column->addWidget(new StyledText(name, TextStyle::path()));
    auto* row = new QHBoxLayout;
    row->addWidget(new PathText(path), 1);
    row->addWidget(new ActionButton(QStringLiteral("Remove")));
    column->addLayout(row);
    window.setWidget(content);
    EXPECT_TRUE(test::fitsWithin(window, {320, 300}));
    EXPECT_EQ(pathText->minimumSizeHint().width(), 0);
    EXPECT_LE(pathText->width(), 320);
    // Wrapped over many lines, as tall as the text needs and no taller.
    EXPECT_GT(pathText->height(), 10 * lineHeight());
    EXPECT_EQ(pathText->height(), PathText::heightFor(path, pathText->width()));
    EXPECT_EQ(pathText->shownText(), path);
    EXPECT_FALSE(pathText->isElided());
    EXPECT_TRUE(pathText->toolTip().isEmpty());
    EXPECT_EQ(pathText->accessibleName(), path);
}

TEST(PathText, SelectionAndCopyGiveTheTextExactly) {
    test::WidgetTestApp app;
    const QString path = QString::fromStdString(test::unbrokenPath());
    PathText text(path);
    text.resize(300, text.heightForWidth(300));
    text.show();
    ASSERT_GT(text.height(), 3 * lineHeight());

    // Dragged from the first character over the break into the third line:
    // the characters of those lines, nothing added at the breaks.
    drag(text, {1, lineHeight() / 2}, {150, 2 * lineHeight() + lineHeight() / 2});
    const QString selected = text.selectedText();
    EXPECT_GT(selected.size(), 60);
    EXPECT_TRUE(path.startsWith(selected)) << selected.toStdString();
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), selected);
    }

    // Its keys come before a menu's shortcuts for the same keys.
    for (const int key : {Qt::Key_A, Qt::Key_C}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ControlModifier);
        override.ignore(); // as the shortcut map sends it
        QCoreApplication::sendEvent(&text, &override);
        EXPECT_TRUE(override.isAccepted());
    }
    test::pressKey(&text, Qt::Key_A, Qt::ControlModifier);
    test::pressKey(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    // The Edit menu calls the focus widget's selectAll and copy by name.
    text.clearSelection();
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(QMetaObject::invokeMethod(&text, "selectAll"));
    EXPECT_TRUE(QMetaObject::invokeMethod(&text, "copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

    // Line breaks of the text are kept as they are.
    text.setText(QStringLiteral("brimwell agent \\\n  --serve"));
    text.selectAll();
    text.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("brimwell agent \\\n  --serve"));
}

TEST(PathText, ALimitedNumberOfLinesCutsTheMiddleAndKeepsTheWholeText) {
    test::WidgetTestApp app;
    const QString path = QString::fromStdString(test::unbrokenPath());
    for (const int lines : {1, 2}) {
        SCOPED_TRACE(lines);
        PathText text(path);
        text.setMaximumLines(lines);
        text.resize(240, text.heightForWidth(240));
        text.show();
        const QFontMetricsF metrics(PathText::font());
        EXPECT_EQ(text.height(), static_cast<int>(std::ceil(metrics.height() + (lines - 1) * metrics.lineSpacing())));
        EXPECT_EQ(PathText::heightFor(text.shownText(), 240), text.height());
        ASSERT_TRUE(text.isElided());
        const QString shown = text.shownText();
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 10);
        // Both ends shown, about as much of each.
        EXPECT_TRUE(path.startsWith(shown.left(cut)));
        EXPECT_TRUE(path.endsWith(shown.mid(cut + 1)));
        EXPECT_LE(std::abs((shown.size() - cut - 1) - cut), 1);
        EXPECT_TRUE(text.toolTip().contains(path));
        EXPECT_EQ(text.accessibleName(), path);

        // A selection across the "…" copies what it hides.
        drag(text, {0, lineHeight() / 2}, {239, text.height() - lineHeight() / 2});
        EXPECT_EQ(text.selectedText(), path);
        text.clearSelection();
        text.selectAll();
        text.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

        // Wide enough for the whole text: nothing cut, no tooltip.
        text.resize(text.sizeHint().width() + 1, text.sizeHint().height());
        EXPECT_FALSE(text.isElided());
        EXPECT_EQ(text.shownText(), path);
        EXPECT_TRUE(text.toolTip().isEmpty());
    }
}

// A name with line breaks, bidirectional or other format characters shows
// them as marks on its line, whole or cut, and in its tooltip; selecting,
// copying and the accessible name give the name itself, and a selection
// ending on a mark takes the whole character it stands for.
TEST(PathText, ControlsShowAsMarksAndCopyAsThemselves) {
    test::WidgetTestApp app;
    for (const std::string& name : test::outsideNames()) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral("/tmp/") + Display::fromUTF8(name);
        PathText text(path);
        text.resize(text.sizeHint());
        text.show();
        EXPECT_EQ(text.height(), lineHeight());
        EXPECT_FALSE(test::breaksOrReorders(text.shownText())) << text.shownText().toStdString();
        EXPECT_GT(text.shownText().size(), path.size());
        EXPECT_EQ(text.accessibleName(), path);
        drag(text, {0, lineHeight() / 2}, {text.width() - 1, lineHeight() / 2});
        EXPECT_EQ(text.selectedText(), path);
        text.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), path);

        // Cut in the middle: both ends as marks, the tooltip whole with its
        // marks, and a selection across the "…" the name itself.
        const QString tail = path + QString(200, QLatin1Char('x')) + path;
        text.setText(tail);
        text.setMaximumLines(1);
        text.resize(240, text.heightForWidth(240));
        ASSERT_TRUE(text.isElided());
        EXPECT_FALSE(test::breaksOrReorders(text.shownText())) << text.shownText().toStdString();
        EXPECT_EQ(text.toolTip(), plainTooltip(Display::visible(tail)));
        drag(text, {0, lineHeight() / 2}, {239, lineHeight() / 2});
        EXPECT_EQ(text.selectedText(), tail);
    }
    // A drag ending inside a mark ("\\u202E") takes the nearer end of it.
    PathText text(QStringLiteral("ab\u202Ecd"));
    text.resize(text.sizeHint());
    text.show();
    ASSERT_EQ(text.shownText(), QStringLiteral("ab\\u202Ecd"));
    const double character = QFontMetricsF(PathText::font()).horizontalAdvance(QLatin1Char('x'));
    drag(text, {0, lineHeight() / 2}, {static_cast<int>(3.6 * character), lineHeight() / 2});
    EXPECT_EQ(text.selectedText(), QStringLiteral("ab"));
    drag(text, {0, lineHeight() / 2}, {static_cast<int>(6.6 * character), lineHeight() / 2});
    EXPECT_EQ(text.selectedText(), QStringLiteral("ab\u202E"));
}

// Marks stacked on the last letter of a wrapped path stay on its line: the
// lines above look as they do with the bare letter.
TEST(PathText, MarksStackedOnALetterStayOnItsLine) {
    test::WidgetTestApp app;
    const QString start = QString::fromStdString(test::unbrokenPath("/home/tester", 40));
    auto drawn = [&](const QString& letter) {
        PathText path(start + letter);
        path.resize(200, path.heightForWidth(200));
        return test::render(path, 1, Qt::white);
    };
    const QImage bare = drawn(QStringLiteral("a"));
    const QImage marks = drawn(QStringLiteral("a") + QString(120, QChar(0x0301)));
    ASSERT_EQ(bare.size(), marks.size());
    const int lineHeight = PathText::heightFor(QStringLiteral("a"), 200);
    ASSERT_GE(bare.height(), 2 * lineHeight);
    int changed = 0, below = 0;
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            (y < bare.height() - lineHeight ? changed : below) += bare.pixel(x, y) != marks.pixel(x, y);
    EXPECT_EQ(changed, 0);
    EXPECT_GT(below, 0);
}

} // namespace
} // namespace bw
