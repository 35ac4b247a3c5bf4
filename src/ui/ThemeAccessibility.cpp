/*
 * Lets a painted widget answer screen readers for itself. The first AccessibleElement constructed
 * installs one factory for the whole process; when Qt asks for an object's interface, the factory
 * wraps those that are both a QWidget and an AccessibleElement and returns null for others, which
 * leaves them to Qt's other factories.
 */
#include "ui/ThemeAccessibility.hpp"

#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

namespace bw {
namespace {

class ElementInterface : public QAccessibleWidget {
public:
    ElementInterface(QWidget* widget, const AccessibleElement* element)
        : QAccessibleWidget(widget, element->accessibleRole()), element_(element) {}

    // Asked each time: the interface may be made while the widget is still
    // being constructed, before a subclass has its own role.
    QAccessible::Role role() const override { return element_->accessibleRole(); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return element_->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        element_->addAccessibleStates(s);
        return s;
    }

private:
    const AccessibleElement* element_;
};

QAccessibleInterface* elementFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // AccessibleElement is no QObject, so qobject_cast cannot find it; the cross-cast works from
    // the widget's dynamic type.
    auto* element = dynamic_cast<const AccessibleElement*>(widget);
    if (!element) return nullptr;
    return new ElementInterface(widget, element);
}

} // namespace

AccessibleElement::AccessibleElement() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(elementFactory); });
}

} // namespace bw
