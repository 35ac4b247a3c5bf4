#pragma once
// What assistive technologies read of the theme's painted widgets. A widget
// that draws several parts itself (a gauge with its legend, a badge with its
// mark) is one element named by its texts; its drawn parts are not elements
// of their own. A widget that is an AccessibleElement gets its role, value
// and states from itself; its name and tooltip are the widget's own.

#include <QAccessible>
#include <QString>

namespace bw {

class AccessibleElement {
public:
    AccessibleElement();
    virtual ~AccessibleElement() = default;

    virtual QAccessible::Role accessibleRole() const = 0;
    virtual QString accessibleValue() const { return {}; }
    // Adds the element's own states (checked, mixed, …) to `state`.
    virtual void addAccessibleStates(QAccessible::State& state) const { (void)state; }
};

} // namespace bw
