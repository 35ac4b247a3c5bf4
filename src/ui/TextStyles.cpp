/*
 * Text widgets that wrap to their width, and can be held to a number of lines by cutting out the
 * middle. StyledText does the work: shownAt() decides the text for a width, and both
 * heightForWidth() and painting go through it, so the measured and the drawn text agree. Its two
 * caches depend on the text and the line limit, and the setters for these clear them before
 * anything is measured again. The derived classes mostly choose a style; IssueLabel stands apart
 * and pairs its message with a drawn symbol.
 */
#include "ui/TextStyles.hpp"

#include "ui/Glyphs.hpp"
#include "ui/MiddleCut.hpp"
#include "ui/PlainText.hpp"
#include "ui/ThemeText.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

int ceilOf(double v) { return static_cast<int>(std::ceil(v - 1e-6)); }

} // namespace

TextStyle TextStyle::label() {
    QFont font = Theme::mono(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.88);
    return {TextFont(font), Theme::muted, true};
}

TextStyle TextStyle::caption() { return {Theme::number(11), Theme::muted, false}; }

TextStyle TextStyle::path() { return {TextFont(Theme::mono(12)), Theme::muted, false}; }

TextStyle TextStyle::rowSize() {
    TextFont font = Theme::number(13);
    font.font.setWeight(QFont::Medium);
    return {font, Theme::primary, false};
}

StyledText::StyledText(QString text, TextStyle style, QWidget* parent)
    : ThemedWidget(parent), text_(std::move(text)), style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

void StyledText::setText(QString text) {
    text_ = std::move(text);
    heights_.clear();
    // A width of -1 marks the cache as empty; shownAt() returns before the lookup for widths of 0
    // or less, so it cannot match.
    cut_ = {-1, {}};
    setAccessibleName(text_);
    refreshTooltip();
    updateGeometry();
    update();
}

void StyledText::setMaximumLines(int lines) {
    // Zero means no limit, and negative values are treated the same.
    maximumLines_ = std::max(lines, 0);
    heights_.clear();
    cut_ = {-1, {}};
    refreshTooltip();
    updateGeometry();
    update();
}

QString StyledText::wholeText() const { return style_.upperCase ? text_.toUpper() : text_; }

QString StyledText::shownText() const { return shownAt(width()); }

// Remembers the result for one width only, so asking about another width replaces it. The text is
// cut only when it wraps to more lines than allowed; otherwise it is returned whole.
QString StyledText::shownAt(int width) const {
    const QString whole = wholeText();
    if (maximumLines_ == 0 || width <= 0) return whole;
    if (cut_.first == width) return cut_.second;
    QString shown = whole;
    if (ThemeText::lines(style_.font, whole, width).size() > maximumLines_) {
        // Tests a candidate cut by wrapping the shortened text as it would be drawn, so the room
        // taken by the cut itself is counted.
        const auto fits = [&](qsizetype cutAt, qsizetype resumeAt) {
            return ThemeText::lines(style_.font, withMiddleCut(whole, {cutAt, resumeAt}), width).size() <=
                   maximumLines_;
        };
        shown = withMiddleCut(whole, middleCut(whole, fits));
    }
    cut_ = {width, shown};
    return shown;
}

void StyledText::refreshTooltip() {
    // Only a limited text owns its tooltip; others keep what the screen set.
    if (maximumLines_ > 0) setToolTip(isElided() ? plainTooltip(text_) : QString());
}

void StyledText::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    refreshTooltip();
}

void StyledText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Measured on the whole text even when lines are limited, so the widget asks for the room that
// would make a cut unnecessary.
QSize StyledText::sizeHint() const {
    const QSizeF size = ThemeText::size(style_.font, wholeText(), 0);
    return {ceilOf(size.width()), ceilOf(size.height())};
}

QSize StyledText::minimumSizeHint() const {
    const QFontMetricsF metrics(style_.font.font);
    // A minimum width of zero lets a layout squeeze the text as far as it needs; one line's height
    // is still kept.
    return {0, ceilOf(metrics.height())};
}

int StyledText::heightForWidth(int width) const {
    // A layout may ask for more width than a fixed column will ever take.
    width = std::min(width, maximumWidth());
    // Layouts ask again and again for the same few widths.
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const int height = ceilOf(ThemeText::size(style_.font, shownAt(width), width).height());
    // Holds at most eight widths and drops the one added first.
    if (heights_.size() >= 8) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

void StyledText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color(style_.color));
    ThemeText::draw(painter, style_.font, rect(), alignment_, shownText());
}

// Counts the steps from blank to non-blank, so leading, trailing and repeated spaces add nothing:
// "  two  words " gives 2.
int LabelText::wordCount(const QString& text) {
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool blank = c.isSpace();
        if (!blank && !inWord) ++count;
        inWord = !blank;
    }
    return count;
}

// The style is chosen once, from the initial text; a later setText() does not choose again.
LabelText::LabelText(const QString& text, QWidget* parent)
    : StyledText(text, isKicker(text) ? TextStyle::label() : TextStyle::caption(), parent) {}

HeadingText::HeadingText(const QString& text, int size, QWidget* parent)
    : StyledText(text, TextStyle::of(Theme::heading(size)), parent) {}

CaptionText::CaptionText(const QString& text, QWidget* parent) : StyledText(text, TextStyle::caption(), parent) {}

RowSize::RowSize(const QString& text, QWidget* parent) : StyledText(text, TextStyle::rowSize(), parent) {
    // A fixed width with right alignment lets the sizes of stacked rows line up at their right
    // edge.
    setFixedWidth(static_cast<int>(Theme::sizeWidth));
    setAlignment(Qt::AlignRight | Qt::AlignTop);
}

IssueLabel::IssueLabel(QString message, bool isError, QWidget* parent)
    : ThemedWidget(parent), message_(std::move(message)), isError_(isError) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(message_);
}

QFont IssueLabel::font() { return Theme::systemFont(12); }

void IssueLabel::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

double IssueLabel::symbolSize() const { return std::round(QFontMetricsF(font()).height() * 0.85); }

namespace {
// Measuring and painting both subtract this gap and the symbol's size from the width. If they
// differed, the message could wrap to more lines than its height allows.
constexpr double issueGap = 5;
}

QSize IssueLabel::sizeHint() const {
    const QSizeF text = ThemeText::size(font(), message_, 0);
    return {ceilOf(symbolSize() + issueGap + text.width()), ceilOf(text.height())};
}

int IssueLabel::heightForWidth(int width) const {
    return ceilOf(ThemeText::size(font(), message_, width - symbolSize() - issueGap).height());
}

void IssueLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QColor ink = color(Theme::primary);
    const QFontMetricsF metrics(font());
    const double s = symbolSize();
    // The symbol sits on the first line, centred on its height.
    Glyphs::circledMark(painter, QRectF(0, (metrics.height() - s) / 2, s, s), ink, isError_);
    painter.setPen(ink);
    ThemeText::draw(painter, font(), QRectF(s + issueGap, 0, width() - s - issueGap, height()),
                    Qt::AlignLeft | Qt::AlignTop, message_);
}

} // namespace bw
