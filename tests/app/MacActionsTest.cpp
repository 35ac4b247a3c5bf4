/*
 * Checks how the app reaches the desktop: showing items and the Trash, opening files, starting a
 * terminal and registering itself to start at login. The first test answers over a private D-Bus
 * with a fake file manager and records what would have been started. The second lets the real
 * starter run stub scripts from a temporary PATH and reads back their log. The last works on an
 * autostart entry in a temporary configuration folder. HOME, PATH and the XDG variables are
 * replaced for the length of a test, so paths are resolved inside temporary folders.
 */
#include "app/MacActions.hpp"

#include "PrivateBus.hpp"
#include "QtTestApp.hpp"
#include "app/CLIInstaller.hpp"
#include "support/TempDir.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

using namespace std::chrono_literals;

// A file manager that records what it was asked to show. It lives on a thread
// of its own, so that the caller's blocking call can be answered.
class FakeFileManager final : public QDBusVirtualObject {
public:
    // Guards shown, which the message handler fills while the test thread reads it through
    // calls().
    std::mutex mutex;
    std::vector<QStringList> shown;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves other methods unhandled, so a call to a wrong method is not
        // recorded as a success.
        if (message.member() != QLatin1String("ShowItems") && message.member() != QLatin1String("ShowFolders"))
            return false;
        {
            std::lock_guard lock(mutex);
            // The first argument of both methods is the list of URIs; a missing one gives an empty
            // list.
            shown.push_back(message.arguments().value(0).toStringList());
        }
        // The call is recorded before the reply goes out, so once the blocking caller returns,
        // calls() already includes it.
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<QStringList> calls() {
        std::lock_guard lock(mutex);
        return shown;
    }
};

struct Recorded {
    std::string program;
    std::vector<std::string> arguments;
};

TEST(MacActions, RevealAndTrashAskTheFileManagerElseOpenTheFolder) {
    test::QtTestApp app;
    test::PrivateBus bus;
    ASSERT_TRUE(bus.ready()) << "no private bus";
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path().c_str());

    QDBusConnection client = bus.connect(QStringLiteral("reveal-client"));
    QDBusConnection server = bus.connect(QStringLiteral("reveal-server"));
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(server.isConnected());
    QThread thread;
    // It gets no parent, because an object with a parent cannot be moved to another thread; the
    // test deletes it at the end.
    auto* manager = new FakeFileManager;
    manager->moveToThread(&thread);
    thread.start();
    // The object is in place before the name is claimed, so a caller that finds the service also
    // finds the object.
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), manager));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::vector<Recorded> started;
    // This starter launches nothing: it notes program and arguments and reports success, so an
    // empty list shows that the file manager was enough.
    const MacActions::Desktop desktop{client, [&](const std::string& program, const std::vector<std::string>& args) {
                                          started.push_back({program, args});
                                          return true;
                                      }};
    // The tilde becomes HOME, and the path is percent-encoded: the blank turns into %20 and # into
    // %23, since a bare # would begin the fragment of the URI.
    MacActions::reveal("~/Projects/a b#c.txt", desktop);
    ASSERT_EQ(manager->calls().size(), 1u);
    EXPECT_EQ(manager->calls()[0], QStringList{QStringLiteral("file://") + QString::fromStdString(home.path()) +
                                               QStringLiteral("/Projects/a%20b%23c.txt")});
    EXPECT_TRUE(started.empty());
    // The Trash: the file manager's own Trash view.
    MacActions::openTrash(desktop);
    ASSERT_EQ(manager->calls().size(), 2u);
    EXPECT_EQ(manager->calls()[1], QStringList{QStringLiteral("trash:///")});
    EXPECT_TRUE(started.empty());

    // Without a file manager on the bus: the item's folder, as one argument.
    server.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    // The text after the last slash, shell characters included, is just the item's name. What
    // remains is "/srv/some folder", which must arrive as one argument despite its blank.
    MacActions::reveal("/srv/some folder/item; rm -rf ~", desktop);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "xdg-open");
    EXPECT_EQ(started[0].arguments, std::vector<std::string>{"/srv/some folder"});

    // Without a bus at all, the same.
    MacActions::reveal("~", MacActions::Desktop{QDBusConnection(QStringLiteral("none")), desktop.start});
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].arguments, std::vector<std::string>{home.path().substr(0, home.path().rfind('/'))});

    // The object leaves the bus and its thread has ended before the delete, so no message can
    // reach it while it is destroyed from this thread.
    server.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    thread.quit();
    thread.wait();
    delete manager;
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-server"));
}

// The real starter finds programs on PATH and hands them their arguments
// unchanged, without a shell; Trash and terminal go the same way.
TEST(MacActions, StartsDesktopProgramsFromPathWithArgumentLists) {
    test::QtTestApp app;
    test::TempDir tmp;
    const std::string bin = tmp.mkdir("bin");
    const std::string log = tmp.path() + "/log";
    for (const char* name : {"xdg-open", "x-terminal-emulator"}) {
        // The stub logs its own path and each argument, all followed by a bar, and then a newline.
        // An argument with a blank therefore stays in one field, while a split one would show an
        // extra bar.
        const std::string stub = tmp.write(std::string("bin/") + name,
                                           "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s|' \"$a\"; done >> '" +
                                               log + "'\necho >> '" + log + "'\n");
        ::chmod(stub.c_str(), 0755);
    }
    // The stubs' folder comes first, so they win over real programs of the same name.
    const std::string path = bin + ":/usr/bin:/bin";
    test::ScopedEnv pathVar("PATH", path.c_str());
    test::ScopedEnv home("HOME", tmp.path().c_str());
    // Without this variable the Trash is looked for under HOME, in .local/share.
    test::ScopedEnv data("XDG_DATA_HOME", nullptr);
    // The programs run on their own, so the log is polled every 10 ms, 500 times or about 5 s at
    // most. On a timeout the text so far is returned, and the caller's expectation fails with it.
    const auto waitLines = [&](std::size_t lines) {
        for (int i = 0; i < 500; ++i) {
            const std::string text = test::slurp(log);
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
            std::this_thread::sleep_for(10ms);
        }
        return test::slurp(log);
    };

    // With no start function given, the real starter is used.
    const MacActions::Desktop desktop{QDBusConnection(QStringLiteral("none"))};
    MacActions::reveal("/tmp/a folder/$(x) `y`", desktop);
    EXPECT_EQ(waitLines(1), bin + "/xdg-open|/tmp/a folder|\n");

    // No Trash folder yet: nothing is opened. Once it exists, its files folder.
    MacActions::openTrash(desktop);
    tmp.mkdir(".local/share/Trash/files");
    MacActions::openTrash(desktop);
    MacActions::startTerminal(desktop);
    // A file opens with its default application; only an absolute path, so
    // nothing reads as an option of xdg-open.
    MacActions::open("-x", desktop);
    MacActions::open("~/Apps/Larkspur Notes.app", desktop);
    const std::string text = waitLines(4);
    EXPECT_NE(text.find(bin + "/xdg-open|" + tmp.path() + "/.local/share/Trash/files|\n"), std::string::npos) << text;
    EXPECT_NE(text.find(bin + "/x-terminal-emulator|\n"), std::string::npos) << text;
    EXPECT_NE(text.find(bin + "/xdg-open|" + tmp.path() + "/Apps/Larkspur Notes.app|\n"), std::string::npos) << text;
    // One line each for reveal, the second openTrash, the terminal and the last open. A line from
    // the first openTrash or from "-x" would make it five.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

    EXPECT_FALSE(MacActions::startProgram("no-such-program-here", {}));
    EXPECT_EQ(MacActions::fullDiskAccess(), "Unknown");
    EXPECT_FALSE(MacActions::openFullDiskAccess());
}

TEST(MacActions, LoginItemIsAnAutostartEntryWithItsExecQuoted) {
    struct Row {
        std::string argument;
        std::string written;
    };
    // Two layers of escaping add up here. Quoting puts a backslash before a quote, dollar,
    // backtick or backslash, and the string rules of desktop entries then double every backslash.
    // So a quote ends up behind two backslashes, and a single backslash becomes four. A percent
    // sign is doubled because it would otherwise begin a field code.
    const std::vector<Row> rows = {
        {"/opt/Brimwell/Brimwell", R"("/opt/Brimwell/Brimwell")"},
        {"/opt/my apps/Brimwell", R"("/opt/my apps/Brimwell")"},
        {"/x/100%/B", R"("/x/100%%/B")"},
        {"/x/\"q\"/$HOME/`id`", R"("/x/\\"q\\"/\\$HOME/\\`id\\`")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
    };
    for (const auto& row : rows) EXPECT_EQ(MacActions::quoteExecArgument(row.argument), row.written) << row.argument;

    test::TempDir tmp;
    // Keeps the test away from the user's own autostart folder.
    test::ScopedEnv config("XDG_CONFIG_HOME", (tmp.path() + "/config").c_str());
    EXPECT_EQ(MacActions::autostartPath(), tmp.path() + "/config/autostart/brimwell.desktop");
    EXPECT_EQ(MacActions::loginStatus(), MacActions::LoginStatus::notRegistered);
    ASSERT_TRUE(MacActions::setLogin(true));
    EXPECT_EQ(MacActions::loginStatus(), MacActions::LoginStatus::enabled);
    const std::string entry = test::slurp(MacActions::autostartPath());
    // The newlines on both sides make this match the whole Exec line, not a part of it.
    EXPECT_NE(entry.find("\nExec=" + MacActions::quoteExecArgument(*MacActions::executablePath()) + "\n"),
              std::string::npos);
    ASSERT_TRUE(MacActions::setLogin(false));
    EXPECT_FALSE(std::filesystem::exists(MacActions::autostartPath()));
    // Turning it off when there is no entry counts as success.
    EXPECT_TRUE(MacActions::setLogin(false));
}

} // namespace
} // namespace bw
