/*
 * Puts SafetyGate's rules to work on a real directory tree built by the fixture. A test writes
 * files, sets the never-touch paths in BWSettings, builds a Policy from settings, paths, running
 * applications, open files and probes, and hands it to a gate. Whole items then go through
 * check(), single entries of a walk through entry(), and restores through checkRestore().
 * Identities are saved when the never-touch paths are set, so a test moves a pinned folder only
 * afterwards. Where two rules would refuse the same item, the expected reason shows which one
 * decides.
 */
#include "scan/SafetyGate.hpp"

#include "GateFixture.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Subprocess.hpp"
#include "platform/UniqueFd.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/AsNobody.hpp"
#include "system/RunningApps.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

using Verdict = SafetyGate::Verdict;
using test::GateFixture;

std::string describe(const Verdict& v) {
    return v.isAllowed() ? "allowed" : "refused " + std::string(enumText(*v.reason()));
}

std::string describe(const std::optional<SkipReason>& r) { return r ? std::string(enumText(*r)) : "none"; }

// The gate's verdicts over one real tree, printed as a table. Rows that two
// rules would refuse show that the earlier rule decides.
TEST(SafetyGateTest, VerdictTableOnFixtureTree) {
    GateFixture fx;
    const std::string c = fx.caches;
    fx.root.write("home/.cache/app/data.bin", "cache");
    fx.root.write("home/.cache/repo/.git/objects/ab", "x");
    fx.root.write("home/.cache/pinned/keep.txt", "keep");
    fx.root.write("home/.cache/original/inner/file", "x");
    fx.root.write("home/.cache/holder/keep/file", "x");
    fx.root.write("home/.cache/mnt/data", "x");
    fx.root.write("home/.cache/keys/server.pem", "-----BEGIN");
    // The lone byte 0xE9 is no valid UTF-8, though Linux takes it as part of a file name.
    fx.root.write("home/.cache/caf\xe9/data", "x");
    fx.root.write("tmp/old-build/lock", "");
    fx.root.write("tmp/unswept/file", "");
    fx.root.write("home/.local/share/Trash/files/old.txt", "x");
    fx.root.write("home/.local/share/Trash/info/old.txt.trashinfo", "[Trash Info]");
    fx.root.write("home/.cache/disk/.Trash-1000/files/x", "x");
    fx.root.write("home/.local/share/Brimwell/journal.jsonl", "");
    ASSERT_EQ(::symlink((c + "/app").c_str(), (c + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((c + "/fifo").c_str(), 0644), 0);

    BWSettings settings;
    // Must come before the rename below, as the identity of a path can only be saved while the
    // path exists.
    settings.setNeverTouch({c + "/pinned", c + "/original", c + "/holder/keep", c + "/mnt"});
    ASSERT_TRUE(settings.cleanupPolicyAvailable());
    // The user moves a pinned folder: it is found by its saved identity.
    ASSERT_EQ(::rename((c + "/original").c_str(), (c + "/moved").c_str()), 0);

    const EnginePaths paths = fx.paths();
    // Nothing is really mounted: this set tells check() of the mount, and the rows for entry()
    // pass a flag instead.
    const auto mounts = FSPath::mountPaths({MountedVolume{c + "/mnt", true}});
    // The open lock file makes the whole folder old-build busy. The next two gates know no open
    // files but carry a reason why the sweep is incomplete, and that reason must come back for a
    // temporary item.
    SafetyGate gate(SafetyGate::Policy(settings, paths, {}, {fx.temp + "/old-build/lock"}));
    SafetyGate unswept(SafetyGate::Policy(settings, paths, {}, {}, SkipReason::timeout));
    SafetyGate unreadSweep(SafetyGate::Policy(settings, paths, {}, {}, SkipReason::inUseUnknown));

    // The path is pinned as well, so this row shows that the other volume is reported before the
    // pin.
    ScanRecord otherVolume = GateFixture::record(c + "/pinned", "app.caches");
    otherVolume.parent.device += 1; // its parent on another device

    struct Row {
        std::string what;
        const SafetyGate* gate;
        ScanRecord record;
        std::string spot;
        Verdict expected;
    };
    // mnt is both pinned and a mount point, and the mount decides. moved and moved/inner are no
    // longer at a pinned path and are caught by the saved identity, the second through its parent
    // folder. holder is not pinned itself but contains a pin, hence vetoedChild. For a temporary
    // item an incomplete sweep is enough to refuse.
    const Row rows[] = {
        {"plain cache folder", &gate, GateFixture::record(c + "/app", "app.caches"), "app.caches", Verdict::allowed()},
        {"symbolic link", &gate, GateFixture::record(c + "/link", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::denied)},
        {"named pipe", &gate, GateFixture::record(c + "/fifo", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::denied)},
        {".git component", &gate, GateFixture::record(c + "/repo/.git", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::denied)},
        {"pinned folder", &gate, GateFixture::record(c + "/pinned", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::pinned)},
        {"moved pinned folder", &gate, GateFixture::record(c + "/moved", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::pinned)},
        {"inside moved pinned folder", &gate, GateFixture::record(c + "/moved/inner", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::pinned)},
        {"folder holding a pin", &gate, GateFixture::record(c + "/holder", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::vetoedChild)},
        {"pinned mount point", &gate, GateFixture::record(c + "/mnt", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::mountPoint)},
        {"inside a mount point", &gate, GateFixture::record(c + "/mnt/data", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::mountPoint)},
        {"pinned, parent on other volume", &gate, otherVolume, "app.caches", Verdict::refused(SkipReason::otherVolume)},
        {"credential file", &gate, GateFixture::record(c + "/keys/server.pem", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::denied)},
        {"name not UTF-8", &gate, GateFixture::record(c + "/caf\xe9", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::nameNotUTF8)},
        {"protected system path", &gate, GateFixture::record("/usr/lib", "app.caches"), "app.caches",
         Verdict::refused(SkipReason::denied)},
        {"busy temporary item", &gate,
         GateFixture::record(fx.temp + "/old-build", "tmp.user", CandidateRule::temporary), "tmp.user",
         Verdict::refused(SkipReason::inUse)},
        {"idle temporary item", &gate, GateFixture::record(fx.temp + "/unswept", "tmp.user", CandidateRule::temporary),
         "tmp.user", Verdict::allowed()},
        {"temporary, open files unknown", &unswept,
         GateFixture::record(fx.temp + "/unswept", "tmp.user", CandidateRule::temporary), "tmp.user",
         Verdict::refused(SkipReason::timeout)},
        {"temporary, a process unread", &unreadSweep,
         GateFixture::record(fx.temp + "/unswept", "tmp.user", CandidateRule::temporary), "tmp.user",
         Verdict::refused(SkipReason::inUseUnknown)},
    };
    std::printf("%-32s %s\n", "item", "verdict");
    for (const auto& row : rows) {
        Verdict v = row.gate->check(row.record, GateFixture::spot(row.spot), settings, mounts);
        std::printf("%-32s %s\n", row.what.c_str(), describe(v).c_str());
        EXPECT_EQ(v, row.expected) << row.what << ": " << describe(v);
    }

    // The same tree entry by entry, as a walk asks.
    struct EntryRow {
        std::string path;
        bool isMount;
        bool allowSymlink;
        std::optional<SkipReason> expected;
    };
    // The link passes once links are allowed, but not when it is a mount point; the pipe is
    // refused even then. Below the pinned folder an entry is refused by its path, and moved by its
    // identity.
    const EntryRow entries[] = {
        {c + "/app/data.bin", false, false, std::nullopt},
        {c + "/link", false, false, SkipReason::denied},
        {c + "/link", false, true, std::nullopt},
        {c + "/link", true, true, SkipReason::mountPoint},
        {c + "/fifo", false, true, SkipReason::denied},
        {c + "/mnt", true, false, SkipReason::mountPoint},
        {c + "/repo/.git/objects/ab", false, false, SkipReason::denied},
        {c + "/keys/server.pem", false, false, SkipReason::denied},
        {c + "/pinned/keep.txt", false, false, SkipReason::pinned},
        {c + "/moved", false, false, SkipReason::pinned},
        {"/usr/bin", false, false, SkipReason::denied},
        // The desktop's Trash folders and Brimwell's own support folder.
        {fx.home + "/.local/share/Trash/files/old.txt", false, false, SkipReason::denied},
        {fx.home + "/.local/share/Trash/info/old.txt.trashinfo", false, false, SkipReason::denied},
        {c + "/disk/.Trash-1000/files/x", false, false, SkipReason::denied},
        {fx.home + "/.local/share/Brimwell/journal.jsonl", false, false, SkipReason::denied},
    };
    for (const auto& e : entries) {
        auto file = FileMetadata::at(e.path);
        ASSERT_TRUE(file.ok()) << e.path;
        auto reason = gate.entry(e.path, *file, e.isMount, "app.caches", e.allowSymlink);
        EXPECT_EQ(reason, e.expected) << e.path << " gave " << describe(reason);
    }
}

TEST(SafetyGateTest, SelectabilityRulesComeFirst) {
    GateFixture fx;
    fx.root.write("home/.cache/app/x", "x");
    BWSettings settings;
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths()));
    const FSPath::MountSet none;
    // Each case below changes one field of a copy, the spot or the settings, and leaves this item
    // as it is; the last line shows that unchanged it is allowed.
    ScanRecord item = GateFixture::record(fx.caches + "/app", "app.caches");

    ScanRecord review = item;
    review.classOverride = SpotClass::review; // an owner spot's item made reviewable
    // Past rule 1 (else notSelectable), then outside the owner spot's roots.
    EXPECT_EQ(gate.check(review, GateFixture::spot("npm.cache"), settings, none), Verdict::refused(SkipReason::denied));
    // Without the class override the same item is refused one rule earlier.
    EXPECT_EQ(gate.check(item, GateFixture::spot("npm.cache"), settings, none),
              Verdict::refused(SkipReason::notSelectable));
    ScanRecord report = item;
    report.classOverride = SpotClass::report;
    EXPECT_EQ(gate.check(report, GateFixture::spot("app.caches"), settings, none),
              Verdict::refused(SkipReason::notSelectable));
    EXPECT_EQ(gate.check(item, GateFixture::spot("trash"), settings, none),
              Verdict::refused(SkipReason::notSelectable));
    ScanRecord worktree = item;
    worktree.rule = CandidateRule::worktree;
    EXPECT_EQ(gate.check(worktree, GateFixture::spot("app.caches"), settings, none),
              Verdict::refused(SkipReason::notSelectable));

    // A never-touch path without its saved identity blocks every cleanup.
    BWSettings unpinned;
    // The path does not exist, so there is no identity to save. check() goes by the settings
    // passed to it here: the gate's own policy was built from others that have no such gap.
    unpinned.setNeverTouch({fx.home + "/does-not-exist"});
    ASSERT_FALSE(unpinned.cleanupPolicyAvailable());
    EXPECT_EQ(gate.check(item, GateFixture::spot("app.caches"), unpinned, none),
              Verdict::refused(SkipReason::notSelectable));

    // Roots compare exactly: another letter case is outside them.
    ScanRecord shouted = item;
    // Unlike pins, whose paths are matched without regard to letter case.
    shouted.path = fx.home + "/.CACHE/app";
    EXPECT_EQ(gate.check(shouted, GateFixture::spot("app.caches"), settings, none),
              Verdict::refused(SkipReason::denied));
    EXPECT_TRUE(gate.check(item, GateFixture::spot("app.caches"), settings, none).isAllowed());
}

// An application launched in a unit runs while any process is in its unit:
// its cache is in use while a script that started a helper and the program
// waits for both, and once the script ended and both run on.
TEST(SafetyGateTest, ARunningLauncherApplicationsCacheIsInUse) {
    GateFixture fx;
    fx.root.write("home/.cache/viewer/x", "x");
    // Application entries are looked up under these two variables. The second names a folder that
    // the test never creates, which keeps the machine's own applications out.
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (fx.root / "data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (fx.root / "none").c_str()};
    // Both become copies of sleep, so they run from paths inside the tree and do nothing until
    // their time is up.
    const std::string helperd = fx.root.path() + "/opt/helperd", viewer = fx.root.path() + "/opt/viewer";
    std::filesystem::create_directories(fx.root.path() + "/opt");
    for (const auto& program : {helperd, viewer}) std::filesystem::copy_file("/bin/sleep", program);
    // Both programs go to the background and wait keeps the script alive, so three processes
    // belong to the application at once.
    const std::string script =
        fx.root.write("opt/start.sh", "#!/bin/sh\n'" + helperd + "' 30 &\n'" + viewer + "' 30 &\nwait\n");
    ::chmod(script.c_str(), 0755);
    fx.root.write("data/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + script + "\n");
    auto started = Subprocess::spawn({script, {}, {"PATH=/usr/bin:/bin"}, "/"});
    ASSERT_TRUE(started);
    // The script and what it starts are in the unit the desktop made.
    WorkspaceApps::UnitProbes probes;
    // Answers with the application's unit for the script and each process below it, found by
    // climbing the parent links; others get a session scope. For viewer the climb is viewer, then
    // the script, whose pid is the launcher's. It ends at pid 1 or when a process has gone in the
    // meantime.
    probes.cgroups = [launcher = started->pid()](const SeenProcess& p) -> std::string {
        for (int32_t at = p.pid; at > 1;) {
            if (at == launcher)
                return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                       "app-gnome-viewer-4.scope\n";
            auto up = ProcFs::readStat(at);
            if (!up) break;
            at = up->fields.ppid;
        }
        return "0::/user.slice/user-1000.slice/session-2.scope\n";
    };
    std::set<std::string> running;
    // The script needs time to start its programs, so this asks up to 500 times with 10 ms before
    // each, at least five seconds in all before it gives up.
    for (int i = 0; i < 500 && !running.count("viewer"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = WorkspaceApps(::getpid(), probes).runningBundleIDs();
    }
    BWSettings settings;
    ScanRecord cache = GateFixture::record(fx.caches + "/viewer", "app.caches");
    // Ties the cache to the entry viewer.desktop, whose name without the ending is the id found
    // running.
    cache.appOwner = "viewer";
    // The policy gets the set as it stands now, so it has to be built after the wait.
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths(), running));
    EXPECT_EQ(gate.check(cache, GateFixture::spot("app.caches"), settings, FSPath::MountSet{}),
              Verdict::refused(SkipReason::inUse));
    // The script would otherwise wait on for its two sleeps of 30 seconds.
    started->terminate(1.0);
}

// A Snap's files are its applications': its cache is in use while any
// entry <snap>_<app> of that snap runs, and only then.
TEST(SafetyGateTest, ASnapsCacheIsInUseWhileAnyOfItsApplicationsRuns) {
    GateFixture fx;
    fx.root.write("home/snap/webby/common/.cache/x", "x");
    BWSettings settings;
    ScanRecord cache = GateFixture::record(fx.home + "/snap/webby/common/.cache", "app.caches");
    // The owner is the snap's name alone, while running entries carry an application name after
    // the underscore.
    cache.appOwner = "webby";
    // The part before the underscore must match whole: webby2_webby belongs to another snap, and
    // in other_webby the name stands on the wrong side.
    const struct {
        std::set<std::string> running;
        bool inUse;
    } cases[] = {
        {{"webby_webby"}, true},
        {{"webby_helper", "other"}, true},
        {{"webby2_webby"}, false},
        {{"other_webby"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SafetyGate gate(SafetyGate::Policy(settings, fx.paths(), c.running));
        const auto verdict = gate.check(cache, GateFixture::spot("app.caches"), settings, FSPath::MountSet{});
        // Compares with inUse only, so a false row does not claim that the item is allowed.
        EXPECT_EQ(verdict == Verdict::refused(SkipReason::inUse), c.inUse) << c.running.size();
    }
}

TEST(SafetyGateTest, RunningOwnersAndOpenFiles) {
    GateFixture fx;
    fx.root.write("home/.cache/org.example.Editor/x", "x");
    fx.root.write("home/Library/Developer/CoreSimulator/Devices/A/x", "x");
    fx.root.write("home/.agent/sessions/one/log.jsonl", "x");
    BWSettings settings;
    const FSPath::MountSet none;
    const EnginePaths paths = fx.paths();

    ScanRecord owned = GateFixture::record(fx.caches + "/org.example.Editor", "app.caches");
    owned.appOwner = "org.example.Editor";
    // Differs from the owner only in letter case, which must not matter.
    SafetyGate editorRunning(SafetyGate::Policy(settings, paths, {"ORG.EXAMPLE.editor"}));
    EXPECT_EQ(editorRunning.check(owned, GateFixture::spot("app.caches"), settings, none),
              Verdict::refused(SkipReason::inUse));
    SafetyGate nothingRunning(SafetyGate::Policy(settings, paths));
    EXPECT_TRUE(nothingRunning.check(owned, GateFixture::spot("app.caches"), settings, none).isAllowed());

    // The test sets no owner here; the running Simulator blocks the device through its spot or the
    // place it lies in.
    ScanRecord device =
        GateFixture::record(fx.home + "/Library/Developer/CoreSimulator/Devices/A", "dev.coresim.devices");
    SafetyGate simulatorRunning(SafetyGate::Policy(settings, paths, {"com.apple.iPhoneSimulator"}));
    EXPECT_EQ(simulatorRunning.check(device, GateFixture::spot("dev.coresim.devices"), settings, none),
              Verdict::refused(SkipReason::inUse));
    EXPECT_TRUE(nothingRunning.check(device, GateFixture::spot("dev.coresim.devices"), settings, none).isAllowed());

    // Agent data: an open file wins over an incomplete sweep, which wins over a vetoed child.
    const std::string session = fx.home + "/.agent/sessions/one";
    ScanRecord agent = GateFixture::record(session, "app.caches", CandidateRule::agentSession);
    agent.path = session;
    struct Case {
        std::set<std::string> busy;
        std::optional<SkipReason> gap;
        bool vetoedChild;
        Verdict expected;
    };
    // From row to row the strongest reason is dropped or changed, which brings the next one out.
    // An open file beside the session, in sessions/other, does not block it.
    const Case cases[] = {
        {{session + "/log.jsonl"}, SkipReason::timeout, true, Verdict::refused(SkipReason::inUse)},
        {{}, SkipReason::timeout, true, Verdict::refused(SkipReason::timeout)},
        {{}, SkipReason::inUseUnknown, true, Verdict::refused(SkipReason::inUseUnknown)},
        {{}, std::nullopt, true, Verdict::refused(SkipReason::vetoedChild)},
        {{fx.home + "/.agent/sessions/other"}, std::nullopt, false, Verdict::allowed()},
    };
    // A spot whose roots hold the session folder.
    SpotDefinition sessions(SpotInfo{.id = "test.sessions", .spotClass = SpotClass::review}, SpotLayout::root,
                            {"~/.agent/sessions"});
    for (const auto& k : cases) {
        SafetyGate g(SafetyGate::Policy(settings, paths, {}, k.busy, k.gap));
        EXPECT_EQ(g.check(agent, sessions, settings, none, k.vetoedChild), k.expected) << describe(k.expected);
    }
}

TEST(SafetyGateTest, AccessProbeDecidesReadability) {
    GateFixture fx;
    std::string file = fx.root.write("home/.cache/app/x", "x");
    BWSettings settings;
    SafetyGate::Probes probes;
    // Answers each question with an errno value, so readability is decided without touching
    // permissions.
    probes.access = [](int, const std::string&, int) { return EACCES; };
    SafetyGate denying(SafetyGate::Policy(settings, fx.paths(), {}, {}, std::nullopt, std::nullopt, probes));
    ScanRecord item = GateFixture::record(fx.caches + "/app", "app.caches");
    EXPECT_EQ(denying.check(item, GateFixture::spot("app.caches"), settings, {}),
              Verdict::refused(SkipReason::accessDenied));
    EXPECT_EQ(denying.entry(file, *FileMetadata::at(file), false, "app.caches"), SkipReason::accessDenied);
    // A walker's certainty does not outrank a replaced probe.
    UniqueFd folder(::open((fx.caches + "/app").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(
        denying.entry(file, *FileMetadata::at(file), false, "app.caches", false, false, {folder.get(), "x", true}),
        SkipReason::accessDenied);

    // No read bits at all is refused before the system is asked.
    SafetyGate real(SafetyGate::Policy(settings, fx.paths()));
    // Leaves the owner write permission and nothing else. The metadata is read after this, so the
    // gate sees a mode without read bits, which refuses even when the tests run as root.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    EXPECT_EQ(real.entry(file, *FileMetadata::at(file), false, "app.caches"), SkipReason::accessDenied);
}

// Root passes every access check, so the real faccessat is tried as nobody.
TEST(SafetyGateTest, UnreadableEntryIsAccessDeniedForAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    GateFixture fx;
    std::string secret = fx.root.write("home/.cache/secret", "x");
    std::string open = fx.root.write("home/.cache/open", "x");
    // Owner read stays set, so the mode bits alone do not refuse the file and the system has to be
    // asked.
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    // The other user must be able to pass through each folder; otherwise the readable file would
    // be refused as well.
    for (const std::string& dir : {fx.root.path(), fx.home, fx.caches}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    BWSettings settings;
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths()));
    // Metadata and folder handle are taken before the user changes, so only the gate's own
    // questions run as nobody.
    const FileMetadata secretFile = *FileMetadata::at(secret);
    const FileMetadata openFile = *FileMetadata::at(open);
    UniqueFd folder(::open(fx.caches.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());

    // The four answers are joined into one value because the helper hands back only an exit
    // status; 0 means that all of them held.
    EXPECT_EQ(test::exitAsNobody([&] {
                  // By whole path, and relative to the held folder as a walker asks.
                  return gate.entry(secret, secretFile, false, "app.caches") == SkipReason::accessDenied &&
                         gate.entry(open, openFile, false, "app.caches") == std::nullopt &&
                         gate.entry(secret, secretFile, false, "app.caches", false, false, {folder.get(), "secret"}) ==
                             SkipReason::accessDenied &&
                         gate.entry(open, openFile, false, "app.caches", false, false, {folder.get(), "open"}) ==
                             std::nullopt;
              }),
              0);
}

TEST(SafetyGateTest, EntryRefusesSocketsAndBrowserOfflineData) {
    GateFixture fx;
    fx.root.mkdir("home/.cache/Browser/Service Worker");
    fx.root.mkdir("home/.cache/Browser/Code Cache");
    std::string socketPath = fx.caches + "/sock";
    // Binding creates the socket file, which stays after the descriptor is closed.
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array; the strict comparison leaves room for the ending NUL that
    // memcpy takes along.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);

    BWSettings settings;
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths()));
    // The last argument allows symbolic links, which must not let other special files through.
    EXPECT_EQ(gate.entry(socketPath, *FileMetadata::at(socketPath), false, "app.caches", true), SkipReason::denied);
    const std::string worker = fx.caches + "/Browser/Service Worker";
    const std::string code = fx.caches + "/Browser/Code Cache";
    // The refusal depends on both spot and name: app.caches may take the same folder, and
    // browser.cache may take Code Cache beside it.
    EXPECT_EQ(gate.entry(worker, *FileMetadata::at(worker), false, "browser.cache"), SkipReason::denied);
    EXPECT_EQ(gate.entry(worker, *FileMetadata::at(worker), false, "app.caches"), std::nullopt);
    EXPECT_EQ(gate.entry(code, *FileMetadata::at(code), false, "browser.cache"), std::nullopt);
}

// Attribute listings the way llistxattr answers them.
SafetyGate::Probes::AttributeLister lister(std::string names, int error = 0, std::size_t reported = 0) {
    return [=](const std::string&, char* buffer, std::size_t size) -> Result<std::size_t, int> {
        if (error != 0) return fail(error);
        if (buffer == nullptr) return reported ? reported : names.size();
        std::size_t n = std::min(size, names.size());
        std::memcpy(buffer, names.data(), n);
        return reported ? reported : n;
    };
}

TEST(SafetyGateTest, ProviderAttributes) {
    struct Case {
        SafetyGate::Probes::AttributeLister list;
        std::optional<SkipReason> expected;
    };
    // The lengths are given because the names are separated by NUL bytes; built from the literal
    // alone, the string would end after "user.mime".
    const std::string marked("user.mime\0com.apple.fileprovider.fpfs#P\0", 39);
    const std::string domain("com.apple.file-provider-domain-id\0", 34);
    const std::string plain("user.mime\0security.selinux\0", 27);
    // ENOENT and ENOTSUP count as no mark, EACCES as no access. A claimed length of 1,048,577 is
    // one byte more than 1 MiB and is refused although the list holds no provider name. The list
    // of 600 bytes holds none either, and its length alone must not refuse it.
    const Case cases[] = {
        {lister(marked), SkipReason::providerFile},
        {lister(domain), SkipReason::providerFile},
        {lister(plain), std::nullopt},
        {lister(""), std::nullopt},
        {lister("", ENOENT), std::nullopt},
        {lister("", ENOTSUP), std::nullopt}, // a file system without attributes marks nothing
        {lister("", EACCES), SkipReason::accessDenied},
        {lister(plain, 0, 1'048'577), SkipReason::accessDenied}, // too long a list
        {lister(std::string(600, 'a'), 0, 0), std::nullopt},     // longer than the small buffer
    };
    for (const auto& k : cases) EXPECT_EQ(SafetyGate::providerAttributeReason("/x", k.list), k.expected);

    // A second answer larger than the buffer it was given.
    std::size_t calls = 0;
    // Says first that 8 bytes are needed, then claims one more than the buffer holds, as when
    // attributes are added between the two calls. Reading on by that length would run past the
    // buffer, so the answer has to be a refusal.
    auto growing = [&](const std::string&, char*, std::size_t size) -> Result<std::size_t, int> {
        return ++calls == 1 ? std::size_t{8} : size + 1;
    };
    EXPECT_EQ(SafetyGate::providerAttributeReason("/x", growing), SkipReason::accessDenied);

    // The real listing of a plain file marks nothing.
    test::TempDir dir;
    // No lister is passed, so this one goes to the real file system.
    EXPECT_EQ(SafetyGate::providerAttributeReason(dir.write("f", "x")), std::nullopt);
}

TEST(SafetyGateTest, InjectedAttributeReaderIsAskedForEntriesAndAncestors) {
    GateFixture fx;
    std::string file = fx.root.write("home/.cache/app/x", "x");
    const std::string marked = fx.caches + "/app";
    SafetyGate::Probes probes;
    // Marks just the app folder and says that any other path has no attributes. The file inside is
    // therefore refused only when its ancestors are asked too.
    probes.list = [&](const std::string& path, char* buffer, std::size_t size) -> Result<std::size_t, int> {
        static const std::string names("com.apple.fileprovider.fpfs#P\0", 30);
        if (path != marked) return std::size_t{0};
        if (buffer != nullptr) std::memcpy(buffer, names.data(), std::min(size, names.size()));
        return names.size();
    };
    BWSettings settings;
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths(), {}, {}, std::nullopt, std::nullopt, probes));
    const FileMetadata folder = *FileMetadata::at(marked);
    const FileMetadata inside = *FileMetadata::at(file);
    EXPECT_EQ(gate.entry(marked, folder, false, "app.caches"), SkipReason::providerFile);
    EXPECT_EQ(gate.entry(file, inside, false, "app.caches"), std::nullopt);
    EXPECT_EQ(gate.entry(file, inside, false, "app.caches", false, true), SkipReason::providerFile);
    // check() is given no such flag and finds the mark on the item itself.
    EXPECT_EQ(gate.check(GateFixture::record(marked, "app.caches"), GateFixture::spot("app.caches"), settings, {}),
              Verdict::refused(SkipReason::providerFile));
}

TEST(SafetyGateTest, ProviderRootsOfDesktopAndDocuments) {
    // None of these folders has to exist, as the metadata and attribute readers below are
    // replaced.
    EnginePaths paths(EnginePaths::Options{.home = "/h",
                                           .support = "/s",
                                           .temporaryRoots = {{"/tmp"}},
                                           .folders = StandardFolders{"/h/.cache", "/h/.local/share", "/h/t/files"}});
    const std::string cloud = "/h/Library/Mobile Documents/com~apple~CloudDocs/";
    // 0 means that the marker folder exists in the cloud folder, which shows that Desktop or
    // Documents is synced; any other number is the error its lookup ends with.
    auto marker = [&](int desktopError, int documentsError) {
        return [=](const std::string& path) -> Result<FileMetadata, int> {
            int error = path == cloud + "Desktop" ? desktopError : documentsError;
            if (error) return fail(error);
            return FileMetadata{};
        };
    };
    using Roots = std::map<std::string, SkipReason>;
    // These two are provider roots whatever the markers say.
    const Roots base = {{"/h/Library/Mobile Documents", SkipReason::providerFile},
                        {"/h/Library/CloudStorage", SkipReason::providerFile}};

    EXPECT_EQ(SafetyGate::providers(paths, marker(ENOENT, ENOENT), lister("")), base);
    Roots synced = base;
    synced["/h/Desktop"] = SkipReason::providerFile;
    EXPECT_EQ(SafetyGate::providers(paths, marker(0, ENOENT), lister("")), synced);
    Roots unreadable = base;
    // EACCES leaves open whether the folder is synced, so it is kept with accessDenied and not
    // dropped as with ENOENT.
    unreadable["/h/Desktop"] = SkipReason::accessDenied;
    unreadable["/h/Documents"] = SkipReason::accessDenied;
    EXPECT_EQ(SafetyGate::providers(paths, marker(EACCES, EACCES), lister("")), unreadable);
    Roots attributed = base;
    attributed["/h/Desktop"] = SkipReason::providerFile;
    attributed["/h/Documents"] = SkipReason::providerFile;
    // No marker exists here; the attribute on the folder is enough by itself.
    EXPECT_EQ(
        SafetyGate::providers(paths, marker(ENOENT, ENOENT), lister(std::string("com.apple.fileprovider.x\0", 25))),
        attributed);
}

TEST(SafetyGateTest, ProviderRootsRefuseItemsAndEntries) {
    GateFixture fx;
    fx.root.write("home/Library/CloudStorage/Drive/a.bin", "x");
    fx.root.write("home/Documents/app/node_modules/x/node_modules/y", "x");
    fx.root.write("home/Documents/Report.pdf", "x");
    fx.root.write("home/Documents/Report 2.pdf", "x");
    fx.root.write("home/Documents/Notes 2.txt", "x");
    BWSettings settings;
    const EnginePaths paths = fx.paths();
    // Handed over ready-made, so the gate takes Documents as synced although the tree is an
    // ordinary one. Library/CloudStorage is not listed and yet counts as a provider folder below.
    SyncedRoots synced({fx.home + "/Library/Mobile Documents", fx.home + "/Documents"}, {});
    SafetyGate gate(SafetyGate::Policy(settings, paths, {}, {}, std::nullopt, synced));
    const FSPath::MountSet none;

    const std::string drive = fx.home + "/Library/CloudStorage/Drive/a.bin";
    EXPECT_EQ(gate.providerReason(drive, false), SkipReason::providerFile);
    EXPECT_TRUE(gate.providerManaged(fx.home + "/Documents/Report.pdf"));
    EXPECT_FALSE(gate.providerManaged(fx.caches));
    EXPECT_EQ(gate.entry(drive, *FileMetadata::at(drive), false, "icloud.conflicts"), SkipReason::providerFile);

    struct Row {
        std::string path;
        std::string spot;
        Verdict expected;
    };
    const std::string docs = fx.home + "/Documents";
    // Only the outermost node_modules qualifies for icloud.devfolders; the one nested in it and
    // the plain app folder come back as changed. For icloud.conflicts the name has to look like a
    // numbered copy: Report 2.pdf passes beside Report.pdf, which itself is not selectable.
    const Row rows[] = {
        {docs + "/app/node_modules", "icloud.devfolders", Verdict::allowed()},
        {docs + "/app/node_modules/x/node_modules", "icloud.devfolders", Verdict::refused(SkipReason::changed)},
        {docs + "/app", "icloud.devfolders", Verdict::refused(SkipReason::changed)},
        {docs + "/Report 2.pdf", "icloud.conflicts", Verdict::allowed()},
        {docs + "/Report.pdf", "icloud.conflicts", Verdict::refused(SkipReason::notSelectable)},
        // Rule 10 for a spot that may not reach into iCloud.
        {docs + "/Notes 2.txt", "app.caches", Verdict::refused(SkipReason::denied)}, // outside its roots first
    };
    for (const auto& row : rows) {
        ScanRecord r = GateFixture::record(row.path, row.spot);
        // The inspection gives its items a class of their own in these report spots.
        r.classOverride = row.spot == "icloud.devfolders" ? SpotClass::regenerable : SpotClass::review;
        EXPECT_EQ(gate.check(r, GateFixture::spot(row.spot), settings, none), row.expected) << row.path;
    }
    // A provider root never lets another spot in, even when the item lies in its roots.
    SpotDefinition everywhere(SpotInfo{.id = "test.home", .spotClass = SpotClass::review}, SpotLayout::root, {"~"});
    ScanRecord notes = GateFixture::record(docs + "/Notes 2.txt", "test.home");
    EXPECT_EQ(gate.check(notes, everywhere, settings, none), Verdict::refused(SkipReason::providerFile));
    ScanRecord driveItem = GateFixture::record(drive, "test.home");
    EXPECT_EQ(gate.check(driveItem, everywhere, settings, none), Verdict::refused(SkipReason::providerFile));
}

TEST(SafetyGateTest, MountCrossing) {
    GateFixture fx;
    fx.root.write("home/.cache/vol/inner/file", "x");
    BWSettings settings;
    const std::string vol = fx.caches + "/vol";
    const auto mounts = FSPath::mountPaths({MountedVolume{vol, true}});
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths()));
    EXPECT_FALSE(gate.crossesMount("/", mounts));
    EXPECT_FALSE(gate.crossesMount("relative/path", mounts));
    EXPECT_TRUE(gate.crossesMount(vol, mounts));
    EXPECT_TRUE(gate.crossesMount(vol + "/inner/file", mounts));
    EXPECT_FALSE(gate.crossesMount(fx.caches, mounts));

    // A home folder or temporary root on a volume of its own is no crossing;
    // a mount below it still is.
    const auto homeMounts = FSPath::mountPaths({MountedVolume{fx.root.path(), true}, MountedVolume{fx.home, true},
                                                MountedVolume{fx.temp, true}, MountedVolume{vol, true}});
    // Home is itself listed as a mount and does not count, so a plain sibling of vol passes.
    EXPECT_FALSE(gate.crossesMount(fx.caches + "/vol-sibling", homeMounts));
    EXPECT_FALSE(gate.crossesMount(fx.temp + "/item", homeMounts));
    EXPECT_FALSE(gate.crossesMount(fx.home, homeMounts));
    EXPECT_TRUE(gate.crossesMount(vol + "/inner", homeMounts));
    // Lies on the mounted fixture root but outside home and the temporary root, so the mount above
    // it does count.
    EXPECT_TRUE(gate.crossesMount(fx.root / "elsewhere/x", homeMounts));

    // The level equal to the fixture mount is never counted.
    EnginePaths::Options options;
    options.home = fx.home;
    options.support = fx.home + "/.local/share/Brimwell";
    options.fixtureMount = vol;
    SafetyGate fixture(SafetyGate::Policy(settings, EnginePaths(options)));
    // mounts still lists vol, so the fixtureMount option is what turns the answer round from the
    // same question above.
    EXPECT_FALSE(fixture.crossesMount(vol + "/inner/file", mounts));

    // A real kernel file system below "/" lies on another device.
    if (::access("/proc/self", F_OK) == 0) {
        // The set is empty, so the answer has to come from comparing devices.
        EXPECT_TRUE(gate.crossesMount("/proc/self", {}));
    }
}

TEST(SafetyGateTest, PinsByPathAndIdentity) {
    GateFixture fx;
    fx.root.write("home/work/project/src/main.c", "x");
    fx.root.write("home/other/file", "x");
    const std::string project = fx.home + "/work/project";
    BWSettings settings;
    // The relative path is left out of the pins and saves no identity.
    settings.setNeverTouch({project, "relative/ignored"});
    SafetyGate before(SafetyGate::Policy(settings, fx.paths()));
    EXPECT_EQ(before.policy().pins(), (std::vector<std::string>{project}));
    EXPECT_EQ(before.policy().savedPins().size(), 1u);
    auto src = FileMetadata::at(project + "/src");
    EXPECT_TRUE(before.isPinned(project + "/src", *src));
    // The metadata belongs to the real folder; only the path is spelled otherwise.
    EXPECT_TRUE(before.isPinned(fx.home + "/WORK/Project/src", *src)); // by policy key: case ignored

    // Moved away: the old path is still a pin by path, the new place by identity.
    const std::string moved = fx.home + "/other/renamed";
    ASSERT_EQ(::rename(project.c_str(), moved.c_str()), 0);
    // Built from the same settings, which carry the identity saved before the move.
    SafetyGate after(SafetyGate::Policy(settings, fx.paths()));
    EXPECT_TRUE(after.isPinned(moved, *FileMetadata::at(moved)));
    auto movedSrc = FileMetadata::at(moved + "/src/main.c");
    // The last argument tells whether the parents' identities are looked at. main.c has an
    // identity of its own, so only with true is it found to lie in the pinned folder.
    EXPECT_FALSE(after.isPinned(moved + "/src/main.c", *movedSrc, false));
    EXPECT_TRUE(after.isPinned(moved + "/src/main.c", *movedSrc, true));
    EXPECT_FALSE(after.isPinned(fx.home + "/other/file", *FileMetadata::at(fx.home + "/other/file"), true));

    // A pin reached through a link is also pinned at its real path.
    fx.root.mkdir("home/real");
    ASSERT_EQ(::symlink((fx.home + "/real").c_str(), (fx.home + "/alias").c_str()), 0);
    BWSettings linked;
    // Only the link is named here; the policy adds its target as a second pin, so the folder is
    // covered under either path.
    linked.setNeverTouch({fx.home + "/alias"});
    SafetyGate viaLink(SafetyGate::Policy(linked, fx.paths()));
    EXPECT_EQ(viaLink.policy().pins(), (std::vector<std::string>{fx.home + "/alias", fx.home + "/real"}));
}

TEST(SafetyGateTest, RestoreDestinations) {
    GateFixture fx;
    std::string item = fx.root.write("home/.local/share/Trash/files/report.txt", "x");
    fx.root.write("home/Projects/keep/file", "x");
    fx.root.mkdir("home/Restored");
    ASSERT_EQ(::symlink("/etc/passwd", (fx.home + "/.local/share/Trash/files/link").c_str()), 0);
    BWSettings settings;
    settings.setNeverTouch({fx.home + "/Projects/keep"});
    SafetyGate gate(SafetyGate::Policy(settings, fx.paths()));
    // The same record serves each call; only the trashed file and the destination change.
    ScanRecord record = GateFixture::record(fx.caches, "app.caches");
    const FileMetadata inTrash = *FileMetadata::at(item);

    // The one accepted case; each call after it changes the destination or the file.
    EXPECT_TRUE(gate.checkRestore(record, inTrash, fx.home + "/Restored/report.txt", item));
    EXPECT_FALSE(gate.checkRestore(record, inTrash, fx.home + "/Projects", item));        // holds a pin
    EXPECT_FALSE(gate.checkRestore(record, inTrash, fx.home + "/Projects/keep/r", item)); // inside a pin
    EXPECT_FALSE(gate.checkRestore(record, inTrash, fx.home + "/Library/CloudStorage/D/r", item));
    EXPECT_FALSE(gate.checkRestore(record, inTrash, "/usr/local/r", item));
    const std::string link = fx.home + "/.local/share/Trash/files/link";
    // The destination folder is the accepted one, so the refusal comes from the item being a
    // symbolic link.
    EXPECT_FALSE(gate.checkRestore(record, *FileMetadata::at(link), fx.home + "/Restored/link", link));
}

} // namespace
} // namespace bw
