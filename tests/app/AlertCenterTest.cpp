#include "app/AlertCenter.hpp"

#include "PrivateBus.hpp"
#include "QtTestApp.hpp"
#include "platform/UserDefaults.hpp"
#include "support/PrivateMount.hpp"

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw {
namespace {

constexpr double sixHours = 21'600;

// One test's world: an application object, a private bus, the stand-in
// service (not yet serving) and an alert center on a fake clock.
struct World {
    // Members are destroyed in reverse order, so the center goes before the defaults, service and
    // bus it works with, and the application object goes last.
    test::QtTestApp app;
    test::PrivateBus bus;
    test::FakeNotifications service;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    Date now = Date::fromReference(800'000'000);
    std::vector<std::string> logged;
    std::unique_ptr<AlertCenter> center;

    // The center is made before the service serves, so a World without one differs from the others
    // in this last step alone.
    explicit World(bool serving = true) {
        makeCenter(2'000);
        if (serving) serve();
    }
    void makeCenter(int timeoutMilliseconds) {
        // Qt keeps D-Bus connections by name for the whole process, so a counter gives each center
        // a fresh name instead of an earlier World's connection.
        static int connections = 0;
        const QString name = QStringLiteral("alert-center-%1").arg(++connections);
        AlertCenter::Options options;
        options.bus = [this, name] { return bus.connect(name); };
        options.clock = [this] { return now; };
        options.log = [this](const std::string& line) { logged.push_back(line); };
        options.timeoutMilliseconds = timeoutMilliseconds;
        center = std::make_unique<AlertCenter>(defaults, options);
    }
    void serve() {
        static int services = 0;
        ASSERT_TRUE(bus.ready());
        ASSERT_TRUE(service.serve(bus, QStringLiteral("notifications-%1").arg(++services)));
    }
    // Sends and waits until the post has finished one way or the other.
    void send(const std::string& id, const std::string& body = "Body", bool limited = true) {
        // Finished also covers a send that was held back, so callers count the posts to learn
        // whether one went out.
        center->send(id, "Title", body, limited);
        ASSERT_TRUE(test::QtTestApp::runUntil([&] { return !center->isSending(id); }));
    }
    std::string stored() {
        // The read may fail, the key may be absent, or there is a text; the first two both give an
        // empty text here.
        auto value = defaults->value(AlertCenter::notificationTimesKey);
        return value && *value ? **value : "";
    }
};

TEST(AlertCenter, SixHourLimitPerIdAndUnlimitedApprovals) {
    World w;
    const Date first = w.now;
    w.send("lowSpace");
    ASSERT_EQ(w.service.posts.size(), 1u);
    // The reference is used up before the next send, which may grow the list and move its
    // elements.
    const auto& post = w.service.posts[0];
    EXPECT_EQ(post.appName, QStringLiteral("Brimwell"));
    // In the notification protocol a replaced id of 0 means a new notification, and a timeout of
    // -1 leaves the duration to the service.
    EXPECT_EQ(post.replaces, 0u);
    EXPECT_EQ(post.icon, QString());
    EXPECT_EQ(post.summary, QStringLiteral("Title"));
    EXPECT_EQ(post.timeout, -1);
    EXPECT_EQ(w.center->storedTimes(), (std::map<std::string, Date>{{"lowSpace", first}}));

    struct Row {
        double after;
        bool posts;
    };
    // Both offsets count from the first post: at 21,599 s the send is held back, at 21,600 s it
    // goes out. The held-back try must not restart the limit, or the second row would fail one
    // second later.
    for (const Row& row : {Row{sixHours - 1, false}, Row{sixHours, true}}) {
        SCOPED_TRACE(row.after);
        const size_t before = w.service.posts.size();
        w.now = first.adding(row.after);
        w.send("lowSpace");
        EXPECT_EQ(w.service.posts.size(), before + (row.posts ? 1 : 0));
    }
    EXPECT_EQ(w.center->storedTimes().at("lowSpace"), first.adding(sixHours));
    // The second post replaces the first on screen.
    EXPECT_EQ(w.service.posts.back().replaces, 101u);

    // An approval ignores the stored times and stores nothing.
    const std::string before = w.stored();
    w.send("approval.p1", "Body", false);
    w.send("approval.p1", "Body", false);
    EXPECT_EQ(w.service.posts.size(), 4u);
    EXPECT_EQ(w.stored(), before);
}

TEST(AlertCenter, TwoSendsBeforeTheAnswerPostOnce) {
    World w;
    // Nothing runs the event loop between these calls, so the second comes while the first still
    // waits for its answer.
    w.center->send("runaway.node", "Runaway process", "first");
    w.center->send("runaway.node", "Runaway process", "second");
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return !w.center->isSending("runaway.node"); }));
    // Gives a wrongly queued second post the chance to arrive before the count.
    test::QtTestApp::drain();
    ASSERT_EQ(w.service.posts.size(), 1u);
    EXPECT_EQ(w.service.posts[0].body, QStringLiteral("first"));
    EXPECT_EQ(w.service.capabilityCalls, 1);
}

TEST(AlertCenter, NothingWithoutTheServiceAndNoHoldBackOnceItAppears) {
    World w(false);
    std::optional<NotificationAccess> access;
    w.center->hasAccess(w.center.get(), [&](NotificationAccess answer) { access = answer; });
    // No post can go out, so no time may be stored; otherwise the send after the service appears
    // would be held back for six hours.
    w.send("offline.p1");
    EXPECT_TRUE(test::QtTestApp::runUntil([&] { return access.has_value(); }));
    EXPECT_EQ(access, NotificationAccess::noService);
    EXPECT_EQ(w.stored(), "");
    EXPECT_TRUE(w.logged.empty());

    w.serve();
    w.send("offline.p1");
    EXPECT_EQ(w.service.posts.size(), 1u);
    EXPECT_EQ(w.center->storedTimes().count("offline.p1"), 1u);
    std::optional<NotificationAccess> granted;
    w.center->requestAccess(w.center.get(), [&](NotificationAccess answer) { granted = answer; });
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return granted.has_value(); }));
    EXPECT_EQ(granted, NotificationAccess::allowed);
}

// The tests' bus starts only what a test puts in its own service folder: a
// notification service of the machine that cannot start (on XDG_DATA_DIRS
// and, where this process may mount, in a data folder the standard session
// bus reads) is neither listed nor started.
TEST(AlertCenter, TheTestBusReadsNoServiceFileOfTheMachine) {
    test::TempDir machine;
    test::writeBusService(machine.mkdir("dbus-1/services"), "org.freedesktop.Notifications", "/bin/false");
    // Set before the World starts its bus, since a process takes its environment at the start.
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", (machine.path() + ":/usr/local/share:/usr/share").c_str());
    std::string why;
    // Mounting needs rights the process may lack; without them the test goes on with the variable
    // alone.
    auto mounted = test::PrivateMount::bind(machine.path(), "/usr/local/share", true, why);
    if (!mounted) std::printf("the machine's data folder is left as it is: %s\n", why.c_str());

    World w(false);
    ASSERT_TRUE(w.bus.ready());
    QDBusConnection listing = w.bus.connect(QStringLiteral("listing"));
    QDBusReply<QStringList> names = listing.interface()->activatableServiceNames();
    ASSERT_TRUE(names.isValid()) << names.error().message().toStdString();
    // The bus lists itself as startable, so this one name means that no service file was found.
    EXPECT_EQ(names.value().join(QLatin1Char(' ')).toStdString(), "org.freedesktop.DBus");

    std::optional<NotificationAccess> access;
    w.center->hasAccess(w.center.get(), [&](NotificationAccess answer) { access = answer; });
    ASSERT_TRUE(test::QtTestApp::runUntil([&] { return access.has_value(); }));
    EXPECT_EQ(access, NotificationAccess::noService);
    w.serve();
    w.send("lowSpace");
    EXPECT_EQ(w.service.posts.size(), 1u);
}

// Settings tells a service that refuses from a desktop that has none: only
// where a running service answers is there a setting to change. A service
// the bus cannot start, or one that never answers, is none.
TEST(AlertCenter, AccessTellsARefusingServiceFromNone) {
    struct Row {
        const char* what;
        bool serving;
        // Runs on a finished World before access is asked, so it may replace the center.
        std::function<void(World&)> setup;
        NotificationAccess access;
        std::string_view text;
    };
    const std::vector<Row> rows = {
        {"a service that answers", true, [](World&) {}, NotificationAccess::allowed, "Notifications are allowed."},
        {"a service that refuses", true,
         [](World& w) { w.service.refuseCapabilities = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"); },
         NotificationAccess::refused, "Allow Brimwell notifications in Settings."},
        {"no service on the bus", false, [](World&) {}, NotificationAccess::noService,
         "No notification service is running on this desktop."},
        {"a service whose program fails", false,
         [](World& w) { w.bus.addService("org.freedesktop.Notifications", "/bin/false"); },
         NotificationAccess::noService, "No notification service is running on this desktop."},
        {"a service that kills itself", false,
         [](World& w) { w.bus.addService("org.freedesktop.Notifications", "/bin/sh -c 'kill -KILL $$'"); },
         NotificationAccess::noService, "No notification service is running on this desktop."},
        {"a service whose program is missing", false,
         [](World& w) { w.bus.addService("org.freedesktop.Notifications", "/nonexistent/notification-daemon"); },
         NotificationAccess::noService, "No notification service is running on this desktop."},
        {"a service that starts and never takes the name", false,
         [](World& w) {
             // /bin/true exits without taking the name, so the answer hangs on the center's time
             // limit; 300 ms instead of the usual 2,000 keeps the row short.
             w.bus.addService("org.freedesktop.Notifications", "/bin/true");
             w.makeCenter(300);
         },
         NotificationAccess::noService, "No notification service is running on this desktop."},
        {"a service that never answers", true,
         [](World& w) {
             w.service.silent = true;
             w.makeCenter(300);
         },
         NotificationAccess::noService, "No notification service is running on this desktop."},
        {"no session bus", false,
         [](World& w) {
             AlertCenter::Options options;
             options.bus = [] {
                 return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                      QStringLiteral("alert-center-no-bus"));
             };
             w.center = std::make_unique<AlertCenter>(w.defaults, options);
         },
         NotificationAccess::noService, "No notification service is running on this desktop."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        World w(row.serving);
        row.setup(w);
        std::optional<NotificationAccess> has, requested;
        w.center->hasAccess(w.center.get(), [&](NotificationAccess answer) { has = answer; });
        // Asked without waiting for the first answer; both must come to the same one.
        w.center->requestAccess(w.center.get(), [&](NotificationAccess answer) { requested = answer; });
        ASSERT_TRUE(test::QtTestApp::runUntil([&] { return has && requested; }));
        EXPECT_EQ(*has, row.access);
        EXPECT_EQ(*requested, row.access);
        EXPECT_EQ(notificationAccessText(*has), row.text);
    }
}

TEST(AlertCenter, OutsideTextArrivesCleanedAndEscaped) {
    World w;
    // Markup and an escape sequence as a process might name itself: the ESC byte turns into a
    // space, while the tags stay for a service that shows plain text and are escaped for one that
    // reads markup.
    const std::string name = "<b>x</b>\x1b[2J";
    const std::string body = name + " is running above your CPU limit.";
    struct Row {
        QStringList capabilities;
        QString body;
    };
    const std::vector<Row> rows = {
        {{QStringLiteral("body")}, QStringLiteral("<b>x</b> [2J is running above your CPU limit.")},
        {{QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("&lt;b&gt;x&lt;/b&gt; [2J is running above your CPU limit.")},
    };
    for (const auto& row : rows) {
        w.service.capabilities = row.capabilities;
        // Sent without the limit, as both rows use the same id at the same time of the clock.
        w.send("runaway." + name, body, false);
        ASSERT_FALSE(w.service.posts.empty());
        EXPECT_EQ(w.service.posts.back().body, row.body);
    }
    // Cut after 160 user-perceived characters; a combined character stays whole.
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += "e\xcc\x81"; // e + combining acute
    const std::string cut = AlertCenter::cleanText(longText, true);
    // A character here is one byte for e and two for the accent: 600 bytes go in and 160
    // characters, 480 bytes, come out.
    EXPECT_EQ(cut.size(), 160u * 3);
    EXPECT_EQ(AlertCenter::cleanText("a & b\nc", true), "a &amp; b c");
}

TEST(AlertCenter, RefusedPostIsLoggedAndNotRecorded) {
    World w;
    w.service.refuse = QStringLiteral("org.freedesktop.DBus.Error.Failed");
    w.send("lowSpace");
    ASSERT_EQ(w.logged.size(), 1u);
    EXPECT_EQ(w.logged[0], "Brimwell could not post a notification: refused by the test");
    EXPECT_EQ(w.stored(), "");
    // The limit did not start: the next send posts.
    w.service.refuse.reset();
    // The clock has not moved since the refusal, so a post here shows that a refused one does not
    // start the six hours.
    w.send("lowSpace");
    EXPECT_EQ(w.service.posts.size(), 1u);
}

TEST(AlertCenter, StoredTimesArePrunedAndMalformedOnesReplaced) {
    World w;
    const auto at = [&](double secondsBefore) { return std::to_string(w.now.adding(-secondsBefore).sinceReference()); };
    ASSERT_TRUE(w.defaults->setValue(AlertCenter::notificationTimesKey,
                                     "{\"old\":" + at(sixHours) + ",\"young\":" + at(sixHours - 1) + "}"));
    w.send("lowSpace");
    auto times = w.center->storedTimes();
    // The send prunes: an entry of exactly 21,600 s is dropped and one of 21,599 s kept, the same
    // edge as the limit itself.
    EXPECT_EQ(times.count("old"), 0u);
    EXPECT_EQ(times.count("young"), 1u);
    EXPECT_EQ(times.count("lowSpace"), 1u);

    // A list, an object with one bad value, and a bare text. In the second, a well-formed entry is
    // dropped along with the bad one.
    for (const char* malformed : {"[1,2]", "{\"a\":\"yesterday\",\"lowSpace\":1}", "\"x\""}) {
        SCOPED_TRACE(malformed);
        ASSERT_TRUE(w.defaults->setValue(AlertCenter::notificationTimesKey, malformed));
        EXPECT_TRUE(w.center->storedTimes().empty());
        const size_t before = w.service.posts.size();
        w.send("lowSpace"); // read as no earlier post
        EXPECT_EQ(w.service.posts.size(), before + 1);
        EXPECT_EQ(w.center->storedTimes(), (std::map<std::string, Date>{{"lowSpace", w.now}}));
    }
}

TEST(AlertCenter, FirstAccessOnlySetsItsKeyAndConstructionAsksNothing) {
    World w;
    test::QtTestApp::drain();
    // Checked after a drain, since a call made by the constructor would reach the service through
    // the event loop.
    EXPECT_EQ(w.service.capabilityCalls, 0);
    w.center->requestFirstAccess();
    // The second call must be as quiet as the first.
    w.center->requestFirstAccess();
    test::QtTestApp::drain();
    EXPECT_EQ(w.service.capabilityCalls, 0);
    auto value = w.defaults->value(AlertCenter::requestedPermissionKey);
    ASSERT_TRUE(value && *value);
    EXPECT_EQ(**value, "true");
}

} // namespace
} // namespace bw
