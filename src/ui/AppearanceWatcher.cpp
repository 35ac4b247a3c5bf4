/*
 * Asks the desktop portal for its colour scheme over D-Bus and turns the reply and later signals
 * into one light-or-dark value. The constructor subscribes, then starts an asynchronous read; the
 * reply and the signal handler both pass through set(), which emits only when the value differs.
 * finishFirstAnswer() ends the first reading on success, on error and without a bus.
 */
#include "ui/AppearanceWatcher.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>

namespace bw {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
constexpr int preferDark = 1;

} // namespace

AppearanceWatcher::AppearanceWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    sinceStart_.start();
    // Without a bus the first answer is emitted inside the constructor, before a caller can
    // connect, so callers must also look at answered().
    if (!bus_.isConnected()) {
        finishFirstAnswer();
        return;
    }
    // Subscribed before reading, so no change between the two is missed. The
    // slot's argument type must be known by name before QtDBus can match it.
    qRegisterMetaType<QDBusVariant>();
    // A failed subscription costs only the later changes; the reading below still goes ahead.
    if (!bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)))) {
        qWarning("Appearance changes cannot be followed: %s", qPrintable(bus_.lastError().message()));
    }
    read(QStringLiteral("ReadOne"), answerMilliseconds);
}

Appearance AppearanceWatcher::fromColorScheme(const QVariant& value) {
    QVariant inner = value;
    // A portal's variant may arrive wrapped; a few levels at most.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    switch (inner.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: return inner.toLongLong() == preferDark ? Appearance::dark : Appearance::light;
    default: return Appearance::light;
    }
}

void AppearanceWatcher::read(const QString& method, int milliseconds) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << appearanceNamespace << colorSchemeKey;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, milliseconds), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // The fallback gets only what is left of the one second: an error after 300 ms leaves
            // Read 700 ms. Since only ReadOne falls back, a failing Read ends the reading instead
            // of asking again.
            const int left = answerMilliseconds - static_cast<int>(sinceStart_.elapsed());
            if (method == QLatin1String("ReadOne") &&
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") && left > 0) {
                read(QStringLiteral("Read"), left);
                return;
            }
            finishFirstAnswer();
            return;
        }
        // A change signalled while the read was under way is newer.
        if (!changedSinceRead_ && !reply.arguments().isEmpty()) set(fromColorScheme(reply.arguments().constFirst()));
        // Comes after set(), so a slot on firstAnswer() already finds the new value in
        // appearance().
        finishFirstAnswer();
    });
}

void AppearanceWatcher::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) return;
    // Set even if the value turns out equal to the current one, because a reply still on its way
    // is outdated either way.
    changedSinceRead_ = true;
    set(fromColorScheme(value.variant()));
}

void AppearanceWatcher::finishFirstAnswer() {
    if (answered_) return;
    answered_ = true;
    Q_EMIT firstAnswer();
}

void AppearanceWatcher::set(Appearance appearance) {
    // The value starts as light, so a first reading of light emits firstAnswer() but not
    // changed().
    if (appearance == appearance_) return;
    appearance_ = appearance;
    Q_EMIT changed(appearance);
}

} // namespace bw
