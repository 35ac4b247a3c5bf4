#pragma once
// The body of a screen that scrolls as a whole (Fixes, Apps, …): a
// frameless vertical scroll area filling the screen, over the window
// background, holding one column padded 24 on every side. The screen adds
// its parts to the returned column, top to bottom. With a maximum width the
// column (its padding included) is at most that wide and centred.
//
//     QVBoxLayout* column = scrollingPage(this, 14);

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace bw {

inline constexpr int screenPadding = 24;

// Fills `screen` (which must have no layout yet) and answers the page's column.
QVBoxLayout* scrollingPage(QWidget* screen, int spacing, int maximumWidth = 0);

// The scroll area alone: frameless, resizing what it holds, over the window
// background, filling `screen` (which must have no layout yet). The caller
// gives it what it scrolls.
QScrollArea* fillWithScrollArea(QWidget* screen);

} // namespace bw
