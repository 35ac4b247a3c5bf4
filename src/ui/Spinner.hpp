#pragma once
// The small indeterminate progress indicator of the theme: eight spokes
// around a centre, the brightest one turning. A screen adds one where a Part
// asks for "a small progress indicator" and shows or hides it with the work;
// it turns only while visible (a hidden or never-shown spinner runs no timer)
// and is drawn still in captures.

#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

class QTimer;

namespace bw {

class Spinner final : public ThemedWidget, public AccessibleElement {
public:
    static constexpr int size = 16;
    static constexpr int spokes = 8;
    static constexpr int stepMs = 80;

    explicit Spinner(QWidget* parent = nullptr);

    bool turning() const;
    int step() const { return step_; }

    QSize sizeHint() const override { return {size, size}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Animation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

} // namespace bw
