/*
 * Runs AppearanceWatcher on a private D-Bus daemon against a fake settings portal. Each watcher
 * gets a connection of its own, asks for the colour scheme, and the test spins the event loop
 * until it has answered. One test checks the first answer and its delay for several kinds of
 * reply, one sends change signals afterwards, and one hands over a connection that could not open.
 * The portal lives on the test's own thread, so it can reply only while the event loop runs.
 */
#include "ui/AppearanceWatcher.hpp"

#include "../app/PrivateBus.hpp"
#include "WidgetTestApp.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <optional>

namespace bw {
namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");

using test::PrivateBus;
using test::WidgetTestApp;

// The settings portal as far as appearance goes: ReadOne (when it has it),
// Read (one variant deeper), or no answer at all.
class FakePortal : public QDBusVirtualObject {
public:
    enum class Shape { readOne, readOnly, silent };
    FakePortal(QVariant value, Shape shape) : value_(std::move(value)), shape_(shape) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != settings) return false;
        // Returning true claims the message, so Qt sends no error reply of its own and the caller
        // is left to its own time limit. Returning false would count as an answer.
        if (shape_ == Shape::silent) return true; // never answers
        const bool readOne = message.member() == QLatin1String("ReadOne");
        // UnknownMethod goes out for ReadOne on a portal that only has Read, and for any member
        // other than these two. A portal of shape readOne also answers Read.
        if ((readOne && shape_ == Shape::readOnly) || (!readOne && message.member() != QLatin1String("Read"))) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("no such method")));
            return true;
        }
        // QDBusVariant makes the value travel as a D-Bus variant. For 1u, ReadOne returns
        // variant(1), while Read wraps that once more and returns variant(variant(1)).
        const QVariant inner = QVariant::fromValue(QDBusVariant(value_));
        connection.send(message.createReply(readOne ? inner : QVariant::fromValue(QDBusVariant(inner))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QVariant value_;
    Shape shape_;
};

struct Portal {
    QDBusConnection connection;
    FakePortal object;

    Portal(PrivateBus& bus, const QString& name, QVariant value, FakePortal::Shape shape)
        : connection(bus.connect(name)), object(std::move(value), shape) {
        // The object is registered before the service name, so a caller that finds the name finds
        // the object too.
        connection.registerVirtualObject(path, &object);
        connection.registerService(service);
    }
    ~Portal() {
        connection.unregisterObject(path);
        QDBusConnection::disconnectFromBus(connection.name());
    }
    void change(QVariant value) {
        QDBusMessage signal = QDBusMessage::createSignal(path, settings, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(std::move(value)));
        connection.send(signal);
    }
};

// The appearance a new watcher settles on, and how long that took.
std::pair<Appearance, qint64> firstAnswer(PrivateBus& bus, const QString& name) {
    QDBusConnection connection = bus.connect(name);
    QElapsedTimer timer;
    timer.start();
    std::optional<Appearance> result;
    {
        // The inner block destroys the watcher before its connection is closed by name.
        AppearanceWatcher watcher(connection);
        WidgetTestApp::runUntil([&] { return watcher.answered(); }, 3000);
        if (watcher.answered()) result = watcher.appearance();
    }
    QDBusConnection::disconnectFromBus(name);
    // No answer counts as dark, which fails the cases that expect light. Where dark is expected
    // the time limit catches it instead: a wait that ran its full 3000 ms is over the 1500
    // allowed.
    return {result.value_or(Appearance::dark), timer.elapsed()};
}

TEST(AppearanceWatcher, ReadsTheColorSchemeFromThePortal) {
    test::WidgetTestApp app;
    PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
    struct Case {
        const char* what;
        QVariant value;
        FakePortal::Shape shape;
        Appearance expected;
    };
    const std::vector<Case> cases = {
        {"1 is dark", QVariant::fromValue(1u), FakePortal::Shape::readOne, Appearance::dark},
        {"0 is light", QVariant::fromValue(0u), FakePortal::Shape::readOne, Appearance::light},
        {"2 is light", QVariant::fromValue(2u), FakePortal::Shape::readOne, Appearance::light},
        {"7 is light", QVariant::fromValue(7u), FakePortal::Shape::readOne, Appearance::light},
        {"a text is light", QVariant::fromValue(QStringLiteral("1")), FakePortal::Shape::readOne, Appearance::light},
        {"an older portal: Read, one variant deeper", QVariant::fromValue(1u), FakePortal::Shape::readOnly,
         Appearance::dark},
        {"a portal that never answers", QVariant::fromValue(1u), FakePortal::Shape::silent, Appearance::light},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Qt keeps connections by name for the whole process, so each round uses a fresh pair:
        // portal-0 with watcher-0, then portal-1 with watcher-1.
        Portal portal(bus, QStringLiteral("portal-%1").arg(n), c.value, c.shape);
        const auto [appearance, took] = firstAnswer(bus, QStringLiteral("watcher-%1").arg(n++));
        EXPECT_EQ(appearance, c.expected) << c.what;
        EXPECT_LT(took, 1500) << c.what; // within a second, whatever the portal does
    }
    // No portal on the bus at all.
    const auto [appearance, took] = firstAnswer(bus, QStringLiteral("watcher-none"));
    EXPECT_EQ(appearance, Appearance::light);
    EXPECT_LT(took, 1500);
}

TEST(AppearanceWatcher, FollowsChanges) {
    test::WidgetTestApp app;
    PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
    Portal portal(bus, QStringLiteral("portal"), QVariant::fromValue(0u), FakePortal::Shape::readOne);
    QDBusConnection connection = bus.connect(QStringLiteral("watcher"));
    AppearanceWatcher watcher(connection);
    std::vector<Appearance> seen;
    // Connected before the event loop runs, so the list would also catch a signal sent as the
    // first answer comes in. The comparison at the end shows there was none.
    QObject::connect(&watcher, &AppearanceWatcher::changed, [&](Appearance a) { seen.push_back(a); });
    ASSERT_TRUE(WidgetTestApp::runUntil([&] { return watcher.answered(); }, 3000));
    EXPECT_EQ(watcher.appearance(), Appearance::light);

    portal.change(QVariant::fromValue(1u));
    EXPECT_TRUE(WidgetTestApp::runUntil([&] { return watcher.appearance() == Appearance::dark; }, 3000));
    portal.change(QVariant::fromValue(1u)); // no change, no signal
    // Messages from one connection arrive in order. Once this 0 has turned the watcher light, the
    // repeated 1 has been handled too, and a second dark would already be in the list.
    portal.change(QVariant::fromValue(0u));
    EXPECT_TRUE(WidgetTestApp::runUntil([&] { return watcher.appearance() == Appearance::light; }, 3000));
    EXPECT_EQ(seen, (std::vector<Appearance>{Appearance::dark, Appearance::light}));
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

TEST(AppearanceWatcher, WithoutABusItIsLightAtOnce) {
    test::WidgetTestApp app;
    AppearanceWatcher watcher(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobus")));
    // No event loop runs between construction and this check, so the watcher has to settle in its
    // constructor when the connection is not open.
    EXPECT_TRUE(watcher.answered());
    EXPECT_EQ(watcher.appearance(), Appearance::light);
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

} // namespace
} // namespace bw
