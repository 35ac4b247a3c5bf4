#pragma once
// The frame of a main screen's scrolling content: a vertical scroll area
// (indicators shown) holding one column, `padding` in from every edge, its
// rows `spacing` apart, at most `maxWidth` wide and centred in the width of
// the screen. The screen fills the column; the page paints the window
// background behind it.
//
//     ScreenPage* page = new ScreenPage(this);
//     page->column()->addWidget(new PageHeader("Overview"));

#include "ui/Themed.hpp"

class QScrollArea;
class QVBoxLayout;

namespace bw {

class ScreenPage final : public ThemedWidget {
public:
    static constexpr int maxWidth = 1320;
    static constexpr int padding = 24;
    static constexpr int spacing = 15;

    explicit ScreenPage(QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }
    QWidget* columnWidget() const { return columnWidget_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Removes every row of the column (deleted later: a row's own button may
    // be what asked for a new set of rows). The page keeps its scroll
    // position; a row that had the focus leaves it with the page.
    void clear();
    // Before `leaving` (a row or a widget in one) is hidden: when it holds
    // the focus, the page takes it, so the page does not scroll.
    void parkFocus(QWidget* leaving);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* columnWidget_;
    QVBoxLayout* column_;
};

} // namespace bw
