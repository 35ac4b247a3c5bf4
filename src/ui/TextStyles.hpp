#pragma once
// The shared text pieces every screen is built from, so that a label, a
// caption, a path, a size column and an inline issue look the same wherever
// they appear. Each shows its text unchanged, but for the label's upper case.

#include "ui/PathText.hpp"
#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QLabel>

#include <utility>
#include <vector>

namespace bw {

// How a text piece sets its text.
struct TextStyle {
    TextFont font;
    AdaptiveColor color;
    bool upperCase = false;

    static TextStyle label();   // Overpass Mono 11, muted, tracked 0.88, upper case
    static TextStyle caption(); // Theme::number 11, muted
    static TextStyle path();    // Overpass Mono 12, muted
    static TextStyle rowSize(); // Theme::number 13 medium, primary
    // Any font in a colour: TextStyle::of(Theme::callout(), Theme::muted).
    static TextStyle of(QFont font, AdaptiveColor color = Theme::primary) {
        return {TextFont(std::move(font)), color, false};
    }
    static TextStyle of(TextFont font, AdaptiveColor color = Theme::primary) { return {std::move(font), color, false}; }
};

// A text in one style, wrapped to the width it is given.
class StyledText : public ThemedWidget, public AccessibleElement {
public:
    StyledText(QString text, TextStyle style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(QString text);
    const TextStyle& style() const { return style_; }
    // The text as drawn at the current width.
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment);
    // At most `lines` lines at any width: a longer text is cut in the middle
    // with "…" and shown whole as the tooltip. 0 (the default) for no limit.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    bool isElided() const { return shownText() != wholeText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text in its case, and as set within `width` and the line limit.
    QString wholeText() const;
    QString shownAt(int width) const;
    void refreshTooltip();

    QString text_;
    TextStyle style_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
    int maximumLines_ = 0;
    // Heights at the widths last asked for.
    mutable std::vector<std::pair<int, int>> heights_;
    // The cut text at the width last asked for.
    mutable std::pair<int, QString> cut_{-1, {}};
};

// A small upper-case kicker; a text of three words or more is shown as a
// caption instead, unchanged.
class LabelText : public StyledText {
public:
    explicit LabelText(const QString& text, QWidget* parent = nullptr);
    // Words between white space; leading, trailing and doubled blanks add none.
    static int wordCount(const QString& text);
    static bool isKicker(const QString& text) { return wordCount(text) <= 2; }
};

// A title in Theme::heading at `size`, primary, read by screen readers as a
// heading (the title of a screen or a panel).
class HeadingText : public StyledText {
public:
    HeadingText(const QString& text, int size, QWidget* parent = nullptr);
    QAccessible::Role accessibleRole() const override { return QAccessible::Heading; }
};

class CaptionText : public StyledText {
public:
    explicit CaptionText(const QString& text, QWidget* parent = nullptr);
};

// An already formatted size, in a column exactly Theme::sizeWidth wide, its
// lines at the trailing edge; wraps inside the column, never widens it.
class RowSize : public StyledText {
public:
    explicit RowSize(const QString& text, QWidget* parent = nullptr);
};

// A message after a circled "!" (an error) or "i" (information), in the
// desktop font at callout size; symbol and text both in the primary colour.
class IssueLabel : public ThemedWidget, public AccessibleElement {
public:
    IssueLabel(QString message, bool isError, QWidget* parent = nullptr);

    const QString& message() const { return message_; }
    bool isError() const { return isError_; }
    // Symbol and text drawn at this alpha (old figures); 1 by default.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    static QFont font();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double symbolSize() const;

    QString message_;
    bool isError_;
    double opacity_ = 1;
};

} // namespace bw
