#include "ui/SingleInstance.hpp"

#include "model/AppInfo.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace bw {

namespace {
constexpr int showTimeoutMs = 2000;
}

QString SingleInstance::serviceName() { return QString::fromUtf8(AppInfo::bundleID.data(), AppInfo::bundleID.size()); }

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (!registered_) return;
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    bus_.unregisterService(serviceName());
}

SingleInstance::Claim SingleInstance::claim(bool hidden) {
    if (!bus_.isConnected() || !bus_.interface()) return Claim::noBus;
    // Exported before the name is taken, so no Show can find the name without it.
    if (!bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAllSlots))
        return Claim::noBus;
    const auto reply = bus_.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Claim::first;
    }
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    if (!reply.isValid()) return Claim::noBus;
    // A hidden start only asks whether the holder is there; its window stays
    // as it is, shown or not.
    const QDBusMessage call =
        hidden
            ? QDBusMessage::createMethodCall(serviceName(), QString::fromLatin1(objectPath),
                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))
            : QDBusMessage::createMethodCall(serviceName(), QString::fromLatin1(objectPath),
                                             QStringLiteral("org.brimwell.Brimwell.Instance"), QStringLiteral("Show"));
    const QDBusMessage answer = bus_.call(call, QDBus::Block, showTimeoutMs);
    // A holder that does not answer is hung or gone: this start goes on alone.
    if (answer.type() != QDBusMessage::ReplyMessage) return Claim::noBus;
    return hidden ? Claim::running : Claim::shown;
}

void SingleInstance::Show() {
    if (show_) show_();
}

} // namespace bw
