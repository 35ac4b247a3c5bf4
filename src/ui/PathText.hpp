#pragma once
// A path, command, file name or remote label the user can select and copy, in
// Overpass Mono 12, muted. It wraps in the column it is given: at blanks where
// it can, anywhere inside a run wider than a line, so a long name never sets
// a screen's width. Where a row has room for a fixed number of lines,
// setMaximumLines() cuts a longer text in the middle with "…" and shows it
// whole as the tooltip. The text is drawn, and shown in the tooltip, as
// Display::visible shows it (a line break as "\n", a bidirectional control as
// "\u202E"), while selecting, copying and the accessible name give the text
// itself: a selection across a mark or the "…" copies what it stands for.
//
//     row->addWidget(new PathText(path), 1);
//     auto* name = new PathText(processName);
//     name->setMaximumLines(1);

#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace bw {

class PathText : public ThemedWidget, public AccessibleElement {
    Q_OBJECT
public:
    explicit PathText(QString path, QWidget* parent = nullptr);
    ~PathText() override;

    const QString& text() const { return text_; }
    void setText(QString text);
    // At most `lines` lines at any width, cut in the middle when longer;
    // 0 (the default) for no limit.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }

    // The text as drawn at the current width (marks and "…" included), and
    // whether it is cut.
    QString shownText() const;
    bool isElided() const;

    // The selection, in characters of the text (not of the shown text).
    QString selectedText() const;
    bool hasSelectedText() const { return anchor_ != position_; }
    void clearSelection();
    // The Edit menu's Select All and Copy call these on the focus widget,
    // as do their keys here. Copy puts the selected text on the clipboard;
    // nothing when none is selected.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void copy() const;

    static QFont font();
    // The height `text` takes in `width`, wrapped as this view wraps it.
    static int heightFor(const QString& text, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The text as set at one width: the shown text, its lines, and where the
    // cut lies (shown[cutAt] is the "…"; text[cutAt, resumeAt) is hidden).
    struct Layout;
    std::unique_ptr<Layout> layoutAt(int width) const;
    // At the current width, kept until the width or the text changes.
    const Layout& layout() const;
    void invalidate();
    // Positions in the shown text and in the text, across the cut.
    int toText(int shownPosition) const;
    int toShown(int textPosition) const;
    int hit(const QPoint& point) const;
    void select(int anchor, int position);
    void toPrimarySelection() const;

    QString text_;
    // Where each character of text_ begins in visible_, Display::visible(text_).
    std::vector<qsizetype> starts_;
    QString visible_;
    int maximumLines_ = 0;
    // Selection ends, as positions in text_.
    int anchor_ = 0;
    int position_ = 0;
    bool selecting_ = false;
    mutable std::unique_ptr<Layout> layout_;
    // Lines at widths other than the current one, last asked last.
    mutable std::vector<std::pair<int, int>> linesAt_;
};

} // namespace bw
