#pragma once
// Long unbroken names and paths, and a check that a window holding them keeps
// its width: shown at a given (minimum) size, it stays that wide, no scroll
// area's content is wider than its viewport, and every visible button lies
// inside the window and inside each widget around it.
//
//     EXPECT_TRUE(test::fitsWithin(window, window.minimumSize()));

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace bw::test {

// `length` characters with no blank, hyphen or slash: nothing a line could
// break at. Letters of different widths and digits, so a proportional font
// measures it as it would a real name.
inline std::string unbrokenName(std::size_t length = 1000) {
    static const std::string pattern = "Wm0iLongName9";
    std::string out;
    out.reserve(length);
    while (out.size() < length) out += pattern[out.size() % pattern.size()];
    return out;
}

// A path whose last component is `length` unbroken characters.
inline std::string unbrokenPath(const std::string& folder = "/home/tester/Downloads", std::size_t length = 1000) {
    return folder + "/" + unbrokenName(length);
}

namespace detail {

inline QString describe(const QWidget* w) {
    QString name = w->accessibleName();
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && name.isEmpty()) name = b->text();
    if (name.size() > 40) name = name.left(40) + QStringLiteral("…");
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), name);
}

inline bool isViewport(const QWidget* w) {
    auto* area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

} // namespace detail

// Resizes `window` to `size`, shows it and lets its layouts settle, then
// checks what the header says. Buttons scrolled out of a viewport vertically
// are fine (the user scrolls to them); sideways nothing may stick out.
inline ::testing::AssertionResult fitsWithin(QWidget& window, QSize size) {
    window.resize(size);
    window.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QStringList faults;
    if (window.width() > size.width())
        faults << QStringLiteral("the window is %1 px wide, not %2 (minimum width %3)")
                      .arg(window.width())
                      .arg(size.width())
                      .arg(window.minimumSizeHint().width());
    for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(&window)) continue;
        const int viewport = area->viewport()->width();
        auto* scroll = qobject_cast<QScrollArea*>(area);
        if (scroll && scroll->widget() && scroll->widget()->width() > viewport)
            faults << QStringLiteral("%1: content %2 px wide in a %3 px viewport")
                          .arg(detail::describe(area))
                          .arg(scroll->widget()->width())
                          .arg(viewport);
        else if (area->horizontalScrollBar()->maximum() > 0)
            faults << QStringLiteral("%1: scrolls sideways by %2 px")
                          .arg(detail::describe(area))
                          .arg(area->horizontalScrollBar()->maximum());
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window)) continue;
        // Scroll bars' own arrows are none of ours.
        if (qobject_cast<QScrollBar*>(button->parentWidget())) continue;
        QRect r = button->rect();
        for (QWidget* w = button; w != &window; w = w->parentWidget()) {
            r.translate(w->pos());
            const QWidget* around = w->parentWidget();
            const bool outside = r.left() < 0 || r.right() > around->width() - 1 ||
                                 (!detail::isViewport(around) && (r.top() < 0 || r.bottom() > around->height() - 1));
            if (outside) {
                faults << QStringLiteral("%1 at (%2,%3 %4x%5) sticks out of %6 (%7x%8)")
                              .arg(detail::describe(button))
                              .arg(r.x())
                              .arg(r.y())
                              .arg(r.width())
                              .arg(r.height())
                              .arg(detail::describe(around))
                              .arg(around->width())
                              .arg(around->height());
                break;
            }
            if (detail::isViewport(around)) {
                // Only the part scrolled into view goes on up.
                r.setTop(std::max(r.top(), 0));
                r.setBottom(std::min(r.bottom(), around->height() - 1));
                if (r.isEmpty()) break;
            }
        }
    }
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(QStringLiteral("\n")).toStdString();
}

} // namespace bw::test
