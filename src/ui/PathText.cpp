/*
 * Draws a selectable text that exists in two forms: text_, which selecting and copying use, and
 * visible_, which is drawn. starts_ maps positions of the first to the second, and toText and
 * toShown also bridge the hidden middle of a cut text. Mouse points go through hit to positions in
 * text_, and painting turns these back into places in the shown text. The layout for the current
 * width is built on demand and kept, with a small list of line counts for other widths. A change
 * of text or line limit has to go through invalidate, which drops both.
 */
#include "ui/PathText.hpp"

#include "app/Display.hpp"
#include "ui/MiddleCut.hpp"
#include "ui/PlainText.hpp"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bw {
namespace {

// A width no text reaches: one line per paragraph.
constexpr double unbounded = 1e7;

// Rounds up but forgives floating-point noise: 30.0000004 gives 30 and 30.2 gives 31.
int ceilOf(double v) { return static_cast<int>(std::ceil(v - 1e-6)); }

// Lays `layout` out in `width` (0 or less: unbounded) and returns its lines.
int layOut(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Lines are placed by the font's own spacing, not by their measured heights, so a line with
    // taller glyphs does not push down those below it and heightOfLines can work from the count
    // alone.
    const double lineSpacing = QFontMetricsF(layout.font()).lineSpacing();
    int count = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width > 0 ? width : unbounded);
        line.setPosition(QPointF(0, count * lineSpacing));
        ++count;
    }
    layout.endLayout();
    // At least one line is reported, so heightOfLines gives an empty text the height of one line.
    return std::max(count, 1);
}

// The first line takes the full font height and the rest one spacing apiece: with a height of 15
// and a spacing of 16, three lines take 15 + 2 * 16 = 47.
int heightOfLines(int lines) {
    const QFontMetricsF metrics(PathText::font());
    return ceilOf(metrics.height() + (lines - 1) * metrics.lineSpacing());
}

} // namespace

// Handled through a pointer because a QTextLayout can be neither copied nor moved. Without marks,
// a 20-character text with cutAt 8 and resumeAt 15 is shown as 8 + 1 + 5 = 14 characters, with the
// "…" at 8.
struct PathText::Layout {
    int width = -1;
    QString shown;
    // The cut in the text (text[cutAt, resumeAt) is hidden) and where its
    // "…" lies in `shown`; all -1 when nothing is cut.
    int cutAt = -1;
    int resumeAt = -1;
    int shownCut = -1;
    int lines = 1;
    QTextLayout text;
};

// Filling visible_ also fills starts_, so starts_ has to stay declared before visible_ in the
// class: members are initialised in that order, and a later starts_ would be constructed after it
// had been written to.
PathText::PathText(QString path, QWidget* parent)
    : ThemedWidget(parent), text_(std::move(path)), visible_(Display::visible(text_, &starts_)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setAccessibleName(text_);
}

// Defined here because the unique_ptr to Layout needs the complete type to destroy it, and the
// header only declares it.
PathText::~PathText() = default;

QFont PathText::font() { return Theme::mono(12); }

int PathText::heightFor(const QString& text, int width) {
    QTextLayout wrapped(Display::visible(text), font());
    return heightOfLines(layOut(wrapped, width));
}

// The selection returns to 0 because old positions may lie beyond the new text, and toShown uses
// them as indexes into starts_.
void PathText::setText(QString text) {
    text_ = std::move(text);
    visible_ = Display::visible(text_, &starts_);
    anchor_ = position_ = 0;
    setAccessibleName(text_);
    invalidate();
}

void PathText::setMaximumLines(int lines) {
    maximumLines_ = std::max(lines, 0);
    invalidate();
}

// The caches go first: isElided lays the text out again, and with the old layout in place it would
// decide the tooltip from the former text or limit.
void PathText::invalidate() {
    layout_.reset();
    linesAt_.clear();
    setToolTip(isElided() ? plainTooltip(visible_) : QString());
    updateGeometry();
    update();
}

// The returned reference holds until the next invalidate, resize or rebuild, so it should not be
// kept across a change.
const PathText::Layout& PathText::layout() const {
    if (!layout_ || layout_->width != width()) layout_ = layoutAt(width());
    return *layout_;
}

// Lays out the whole text first and looks for a cut only if that exceeds the limit. A width of 0
// or less is laid out unbounded and is not cut.
std::unique_ptr<PathText::Layout> PathText::layoutAt(int width) const {
    auto l = std::make_unique<Layout>();
    l->width = width;
    l->text.setFont(font());
    auto setShown = [&](QString shown) {
        l->shown = std::move(shown);
        l->text.setText(l->shown);
        l->lines = layOut(l->text, width);
    };
    // The cut falls between characters of the text, never inside a mark.
    auto shownCut = [&](MiddleCut cut) {
        return MiddleCut{starts_[static_cast<std::size_t>(cut.cutAt)], starts_[static_cast<std::size_t>(cut.resumeAt)]};
    };
    setShown(visible_);
    if (maximumLines_ > 0 && width > 0 && l->lines > maximumLines_) {
        // Each cut tried is laid out in full to count its lines, so a trial overwrites the shown
        // text and lines in `l`.
        const MiddleCut cut = middleCut(text_, [&](qsizetype cutAt, qsizetype resumeAt) {
            setShown(withMiddleCut(visible_, shownCut({cutAt, resumeAt})));
            return l->lines <= maximumLines_;
        });
        l->cutAt = static_cast<int>(cut.cutAt);
        l->resumeAt = static_cast<int>(cut.resumeAt);
        l->shownCut = static_cast<int>(starts_[static_cast<std::size_t>(cut.cutAt)]);
        // Set once more, since the last cut tried need not be the one chosen.
        setShown(withMiddleCut(visible_, shownCut(cut)));
    }
    return l;
}

QString PathText::shownText() const { return layout().shown; }

bool PathText::isElided() const { return layout().cutAt >= 0; }

int PathText::toText(int shownPosition) const {
    const Layout& l = layout();
    // A place in the whole shown text; after the "…", the text resumes.
    qsizetype at = shownPosition;
    // With cutAt 8, resumeAt 15 and no marks, the "…" is at 8: place 8 stays 8, while place 9,
    // just after it, becomes 15 + 9 - 8 - 1 = 15.
    if (l.cutAt >= 0 && shownPosition > l.shownCut)
        at = starts_[static_cast<std::size_t>(l.resumeAt)] + shownPosition - l.shownCut - 1;
    // Inside a mark: the nearer end of the character it stands for.
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
    if (next == starts_.begin()) return 0;
    if (next == starts_.end()) return static_cast<int>(text_.size());
    const auto index = static_cast<int>(next - starts_.begin()) - 1;
    // For a mark six places wide that begins at 1, place 3 goes to its start (2 * 2 < 6) and place
    // 4 to its end (2 * 3 is not below 6).
    return 2 * (at - *(next - 1)) < *next - *(next - 1) ? index : index + 1;
}

// The inverse of toText, except that hidden positions share one place. With cutAt 8 and resumeAt
// 15, a selection from 5 to 10 is drawn from 5 to 9 and covers the "…"; one from 10 to 18 is drawn
// from 9 to 12. A position at the end of the text is looked up too, so starts_ needs an entry for
// it.
int PathText::toShown(int textPosition) const {
    const Layout& l = layout();
    const auto at = static_cast<int>(starts_[static_cast<std::size_t>(textPosition)]);
    if (l.cutAt < 0 || textPosition <= l.cutAt) return at;
    if (textPosition < l.resumeAt) return l.shownCut + 1; // hidden: the "…" stands for it
    return l.shownCut + 1 + at - static_cast<int>(starts_[static_cast<std::size_t>(l.resumeAt)]);
}

// The anchor lies after the position when the selection was dragged backwards, hence the minimum
// and maximum.
QString PathText::selectedText() const {
    const int from = std::min(anchor_, position_);
    return text_.mid(from, std::max(anchor_, position_) - from);
}

// Clamping keeps both ends valid as indexes for toShown, whatever the caller passes.
void PathText::select(int anchor, int position) {
    const int size = static_cast<int>(text_.size());
    anchor_ = std::clamp(anchor, 0, size);
    position_ = std::clamp(position, 0, size);
    update();
}

void PathText::selectAll() { select(0, static_cast<int>(text_.size())); }

void PathText::clearSelection() { select(position_, position_); }

void PathText::copy() const {
    if (hasSelectedText()) QGuiApplication::clipboard()->setText(selectedText());
}

// Platforms without a primary selection report no support and are left alone. The mouse gestures
// call this; Select All does not.
void PathText::toPrimarySelection() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

// A point above the text falls on the first line, and one below it stays on the last, since the
// loop then ends without a break.
int PathText::hit(const QPoint& point) const {
    const Layout& l = layout();
    QTextLine line;
    for (int i = 0; i < l.text.lineCount(); ++i) {
        line = l.text.lineAt(i);
        if (point.y() < line.y() + line.height()) break;
    }
    if (!line.isValid()) return 0;
    // A point on the "…" goes to the nearer end of what it hides.
    return toText(line.xToCursor(point.x()));
}

// The preferred size is that of the unwrapped text; the line limit lowers the height but not the
// width.
QSize PathText::sizeHint() const {
    QTextLayout oneLine(visible_, font());
    const int lines = layOut(oneLine, 0);
    return {ceilOf(oneLine.maximumWidth()), heightOfLines(maximumLines_ > 0 ? std::min(lines, maximumLines_) : lines)};
}

// A minimum width of 0 lets a layout narrow the view below its longest line, which then wraps or
// is cut.
QSize PathText::minimumSizeHint() const { return {0, heightOfLines(1)}; }

int PathText::heightForWidth(int width) const {
    if (layout_ && layout_->width == width) return heightOfLines(layout_->lines);
    // Layouts ask again and again for the same few widths.
    for (const auto& [w, lines] : linesAt_)
        if (w == width) return heightOfLines(lines);
    const int lines = layoutAt(width)->lines;
    // Drops the width stored earliest, so that at most eight are kept and the search above stays
    // short.
    if (linesAt_.size() >= 8) linesAt_.erase(linesAt_.begin());
    linesAt_.emplace_back(width, lines);
    return heightOfLines(lines);
}

bool PathText::event(QEvent* event) {
    // Copy and Select All are this text's own while it has the focus, before
    // any shortcut of a menu.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key on as an ordinary key press, which
        // keyPressEvent then handles.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            key->accept();
            return true;
        }
    }
    return ThemedWidget::event(event);
}

void PathText::paintEvent(QPaintEvent*) {
    const Layout& l = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color(Theme::muted));
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextLayout::FormatRange range;
        // Selection ends are positions in text_, while the format range counts places in the shown
        // text, marks and "…" included.
        range.start = toShown(std::min(anchor_, position_));
        range.length = toShown(std::max(anchor_, position_)) - range.start;
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections << range;
    }
    // Line by line, each within its own band (down to where the next line
    // begins): marks stacked on a letter stay on its line and never cover
    // the lines around it.
    const int count = l.text.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = l.text.lineAt(i);
        // With lines at 0, 16 and 32, the first two bands end at 16 and 32; the last reaches the
        // bottom of the widget, or of the line if that is lower.
        const double bottom =
            i + 1 < count ? l.text.lineAt(i + 1).y() : std::max<double>(height(), line.y() + line.height());
        painter.save();
        painter.setClipRect(QRectF(-width(), line.y(), 3.0 * width(), bottom - line.y()));
        // The layout draws the lines that meet this rectangle: only this
        // one meets its baseline (a line may be taller than its spacing).
        const double baseline = line.y() + line.ascent();
        l.text.draw(&painter, QPointF(0, 0), selections, QRectF(0, baseline - 0.5, width(), 1));
        painter.restore();
    }
}

void PathText::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    // A new width can add or remove the cut, so the tooltip is decided again. linesAt_ stays, as
    // its counts are stored by width.
    layout_.reset();
    setToolTip(isElided() ? plainTooltip(visible_) : QString());
}

void PathText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ThemedWidget::mousePressEvent(event);
    const int at = hit(event->position().toPoint());
    // Shift extends from the existing anchor; a plain press puts both ends at one place, which
    // drops the old selection.
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
    selecting_ = true;
    event->accept();
}

void PathText::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return ThemedWidget::mouseMoveEvent(event);
    select(anchor_, hit(event->position().toPoint()));
    event->accept();
}

void PathText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return ThemedWidget::mouseReleaseEvent(event);
    selecting_ = false;
    toPrimarySelection();
    event->accept();
}

void PathText::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release of the first click has already cleared selecting_, and it is not set here, so
    // moving before the second release leaves the chosen word as it is.
    if (event->button() != Qt::LeftButton) return ThemedWidget::mouseDoubleClickEvent(event);
    // The word under the pointer, as the desktop's texts select one.
    const int at = hit(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
    words.setPosition(at);
    // At the very start of a word, stepping back would reach the text before it. In "usr local",
    // positions 4 and 6 both select from 4 to 9.
    const bool startsHere = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
    const qsizetype start = startsHere ? at : words.toPreviousBoundary();
    // Stepping back moved the finder, so it returns to the pointer before looking for the end. A
    // result of -1 means no boundary and becomes the matching end of the text.
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    select(start < 0 ? 0 : static_cast<int>(start), end < 0 ? static_cast<int>(text_.size()) : static_cast<int>(end));
    toPrimarySelection();
    event->accept();
}

void PathText::keyPressEvent(QKeyEvent* event) {
    // The key is accepted even when nothing is selected, so it does not travel on to a parent.
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
    } else {
        ThemedWidget::keyPressEvent(event);
    }
}

void PathText::contextMenuEvent(QContextMenuEvent* event) {
    // The menu lives on the stack because exec returns only once it has closed. focusOutEvent
    // spares the selection when a popup takes the focus, so Copy still has something to copy.
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copyAction->setEnabled(hasSelectedText());
    menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void PathText::focusOutEvent(QFocusEvent* event) {
    // A selection stays while its own menu or another window has the focus.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) clearSelection();
    ThemedWidget::focusOutEvent(event);
}

} // namespace bw
