#pragma once
// Speaks a new message to screen readers. Qt 6.4 has no spoken announcement
// of its own, so the accessible announcer marks the message's widget as an
// alert and sends the alert event that screen readers read out; tests pass a
// recorder instead.

class QString;
class QWidget;

namespace bw {

class Announcer {
public:
    virtual ~Announcer() = default;
    // `source` shows `text`.
    virtual void announce(QWidget* source, const QString& text) = 0;

    // The alert event through Qt's accessibility.
    static Announcer& accessible();
};

} // namespace bw
