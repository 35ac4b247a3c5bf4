#pragma once
// A private session bus (dbus-daemon in a temporary folder, starting only the
// services of its own folder) and a stand-in desktop Notifications service on
// it that records what it is asked and can refuse posts and the capabilities
// question, or never answer. The user's own session bus is never touched.

#include "support/BusDaemon.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw::test {

class PrivateBus {
public:
    bool ready() const { return daemon_.ready(); }
    const std::string& address() const { return daemon_.address(); }
    // An activation file in the bus's own service folder.
    void addService(const std::string& name, const std::string& exec) const { daemon_.addService(name, exec); }
    // A new connection under its own name.
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(QString::fromStdString(address()), name);
    }

private:
    BusDaemon daemon_;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications.
class FakeNotifications final : public QDBusVirtualObject {
public:
    struct Post {
        QString appName;
        std::uint32_t replaces = 0;
        QString icon;
        QString summary;
        QString body;
        int timeout = 0;
    };

    QStringList capabilities{QStringLiteral("body")};
    // Refuse every Notify with this error name.
    std::optional<QString> refuse;
    // Refuse every GetCapabilities with this error name.
    std::optional<QString> refuseCapabilities;
    // Take every call and answer none.
    bool silent = false;
    std::vector<Post> posts;
    int capabilityCalls = 0;

    // Serves on its own connection of `bus`; false when the name is taken.
    bool serve(const PrivateBus& bus, const QString& connectionName) {
        connection_ = std::make_unique<QDBusConnection>(bus.connect(connectionName));
        return connection_->isConnected() &&
               connection_->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
               connection_->registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotifications() override {
        if (connection_) {
            connection_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            connection_->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (silent) return true;
        if (message.member() == QStringLiteral("GetCapabilities")) {
            ++capabilityCalls;
            if (refuseCapabilities)
                return connection.send(
                    message.createErrorReply(*refuseCapabilities, QStringLiteral("refused by the test")));
            return connection.send(message.createReply(QVariant(capabilities)));
        }
        if (message.member() != QStringLiteral("Notify")) return false;
        const auto args = message.arguments();
        if (args.size() != 8) return false;
        if (refuse) return connection.send(message.createErrorReply(*refuse, QStringLiteral("refused by the test")));
        posts.push_back({args[0].toString(), args[1].toUInt(), args[2].toString(), args[3].toString(),
                         args[4].toString(), args[7].toInt()});
        return connection.send(message.createReply(QVariant::fromValue(std::uint32_t(100 + posts.size()))));
    }

private:
    std::unique_ptr<QDBusConnection> connection_;
};

} // namespace bw::test
