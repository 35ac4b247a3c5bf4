// The screen-reader flag from the accessibility bus's status, on a private
// session bus with a stand-in for org.a11y.Bus.

#include "ui/ScreenReaderStatus.hpp"

#include "WidgetTestApp.hpp"
#include "app/PrivateBus.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Answers Properties.Get of ScreenReaderEnabled with `enabled`.
class A11yStatusObject final : public QDBusVirtualObject {
public:
    bool enabled = true;
    // A false return leaves the call to Qt, which answers it with an error, so only a Get with
    // exactly these two arguments receives a value. Reading arguments with value(i) yields an
    // empty string when the call carries too few, so a short call fails the comparison instead of
    // indexing past the list.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Get")) return false;
        const QStringList args{message.arguments().value(0).toString(), message.arguments().value(1).toString()};
        if (args != QStringList{QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled")}) return false;
        // Properties.Get is declared to return a variant, so the bool has to travel inside a
        // QDBusVariant; sent bare, the reply would have signature b instead of v.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(enabled))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

TEST(ScreenReaderStatus, ReadsTheBusAndFollowsItsChanges) {
    test::WidgetTestApp app;
    test::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "no private bus";
    QDBusConnection client = bus.connect(QStringLiteral("a11y-client"));
    QDBusConnection server = bus.connect(QStringLiteral("a11y-server"));
    A11yStatusObject object;
    // The object is registered before the name is claimed, so no caller can find the name while
    // the path is still empty.
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &object));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.a11y.Bus")));

    ScreenReaderStatus status(client);
    EXPECT_FALSE(status.enabled()); // off until the answer is in
    ASSERT_TRUE(test::WidgetTestApp::runUntil([&] { return status.enabled(); }));

    QDBusMessage changed =
        QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.a11y.Status") << QVariantMap{{QStringLiteral("ScreenReaderEnabled"), false}}
            << QStringList{};
    server.send(changed);
    ASSERT_TRUE(test::WidgetTestApp::runUntil([&] { return !status.enabled(); }));

    // Without a bus: off, and no call is made.
    ScreenReaderStatus none(QDBusConnection(QStringLiteral("none")));
    EXPECT_FALSE(none.enabled());

    server.unregisterService(QStringLiteral("org.a11y.Bus"));
    server.unregisterObject(QStringLiteral("/org/a11y/bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-server"));
}

} // namespace
} // namespace bw
