#pragma once
// The mark and badge of a spot's class: a hatched yellow square for space
// that rebuilds itself, a dashed yellow one for review, a filled grey one for
// the owner's own tools and a thin grey outline for report-only spots. The
// yellow is the fixed marking yellow in both modes; grey follows the mode.

#include "model/SpotScan.hpp"
#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

class QPainter;

namespace bw {

// Draws the mark of `kind` in `frame` (its outline inset by 0.75 on every
// side).
void drawClassMark(QPainter& painter, const QRectF& frame, SpotClass kind, Appearance appearance);

// A mark filling the widget; not an accessibility element.
class ClassMark : public ThemedWidget {
public:
    explicit ClassMark(SpotClass kind, QWidget* parent = nullptr);
    SpotClass kind() const { return kind_; }
    QSize sizeHint() const override { return {13, 13}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpotClass kind_;
};

// The mark in a 13 × 13 frame, 7 apart from the class's short name; one
// accessibility element named by that name.
class ClassBadge : public ThemedWidget, public AccessibleElement {
public:
    static constexpr int markSize = 13;
    static constexpr int gap = 7;

    explicit ClassBadge(SpotClass kind, QWidget* parent = nullptr);
    SpotClass kind() const { return kind_; }
    QString name() const;
    static QFont font();

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpotClass kind_;
};

} // namespace bw
