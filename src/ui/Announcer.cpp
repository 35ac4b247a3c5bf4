/*
 * Sends a Qt alert event for the widget that shows the message; the text argument is unused, and a
 * null source is ignored.
 */
#include "ui/Announcer.hpp"

#include <QAccessible>
#include <QWidget>

namespace bw {
namespace {

class AccessibleAnnouncer final : public Announcer {
public:
    void announce(QWidget* source, const QString&) override {
        if (!source) return;
        QAccessibleEvent event(source, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
};

} // namespace

Announcer& Announcer::accessible() {
    static AccessibleAnnouncer announcer;
    return announcer;
}

} // namespace bw
