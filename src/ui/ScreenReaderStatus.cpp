/*
 * Follows one D-Bus property and republishes it as a Qt signal. The constructor subscribes to
 * PropertiesChanged and then sends an asynchronous Get; the reply and later notifications both end
 * in set, which stores the value and emits only when it differs. Without a connected bus neither
 * is started and enabled_ stays false.
 */
#include "ui/ScreenReaderStatus.hpp"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace bw {
namespace {
const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("ScreenReaderEnabled");
constexpr int answerMs = 1000;
} // namespace

ScreenReaderStatus::ScreenReaderStatus(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Subscribed before the first read, so a change made while the Get is under way is not missed.
    bus_.connect(a11yService, a11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    read();
}

ScreenReaderStatus& ScreenReaderStatus::shared() {
    // Owned by the application object and made again for a later one.
    static QPointer<ScreenReaderStatus> status;
    if (!status) status = new ScreenReaderStatus(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *status;
}

void ScreenReaderStatus::read() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        a11yService, a11yPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << statusInterface << enabledProperty;
    // The watcher is a child of this object, so an answer still pending when the object goes is
    // dropped with it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, answerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // No accessibility bus (or no answer in time): no screen reader.
        if (!reply.isError()) set(reply.value().variant().toBool());
    });
}

void ScreenReaderStatus::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                           const QStringList& invalidated) {
    if (interface != statusInterface) return;
    // A notification may carry the new value or only name the property as invalidated; the second
    // case needs a fresh Get.
    if (changed.contains(enabledProperty)) set(changed.value(enabledProperty).toBool());
    else if (invalidated.contains(enabledProperty)) read();
}

void ScreenReaderStatus::set(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT changed(enabled);
}

} // namespace bw
