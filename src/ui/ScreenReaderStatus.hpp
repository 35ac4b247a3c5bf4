#pragma once
// Whether a screen reader runs: the accessibility bus's
// org.a11y.Status.ScreenReaderEnabled (on org.a11y.Bus at /org/a11y/bus of
// the session bus), read once without blocking and followed through its
// PropertiesChanged signal; off until the answer is in and off without a
// bus. Qt itself only tells whether some assistive client is attached.
// Main thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace bw {

class ScreenReaderStatus final : public QObject {
    Q_OBJECT
public:
    explicit ScreenReaderStatus(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The one status of the application (made at its first use).
    static ScreenReaderStatus& shared();

    bool enabled() const { return enabled_; }

Q_SIGNALS:
    void changed(bool enabled);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void read();
    void set(bool enabled);

    QDBusConnection bus_;
    bool enabled_ = false;
};

} // namespace bw
