/*
 * Checks the rules behind the alerts: which alerts a set of readings raises and in what order,
 * when a settings change turns one on, where the low space line lies, and when an alert may be
 * repeated. Readings, settings and the current time are handed in as values, so no service or real
 * clock is involved. In the table of active alerts a row's function changes a quiet starting state
 * that raises nothing, so an id in the result comes from that row's change.
 */
#include "app/AlertRule.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bw {
namespace {

const Date now = Date::fromReference(800'000'000);

ProcessSample process(std::string name, std::vector<ProcessFlag> flags, std::optional<ProcessState> state = {}) {
    ProcessSample p;
    p.name = std::move(name);
    p.flags = std::move(flags);
    p.state = state;
    return p;
}

// Last seen time, summary and stale mark keep their defaults, so a caller adds what its case
// needs.
FleetPeerStatus peerStatus(std::string id, std::optional<std::string> error, std::optional<FleetPeerIssue> issue = {}) {
    FleetPeerStatus s;
    s.peer.id = std::move(id);
    s.peer.label = "Studio";
    s.peer.host = "studio.tailnet";
    s.error = std::move(error);
    s.issue = issue;
    return s;
}

// Everything off except what a row switches on.
BWSettings quiet() {
    BWSettings s;
    s.setAlertLowSpaceGB(0);
    s.setAlertLowSpacePercent(0);
    s.setAlertRunaway(false);
    s.setAlertLongRunning(false);
    s.setAlertPeerOfflineMinutes(0);
    // Needs an explicit false: left unset, the backup alert counts as on, as the row for a backup
    // one second too old shows.
    s.setBackupAlertEnabled(false);
    return s;
}

struct Inputs {
    BWSettings settings = quiet();
    std::optional<VolumeStatus> volume;
    bool stale = false;
    std::vector<ProcessSample> processes;
    std::vector<FleetPeerStatus> peers;
    std::map<std::string, Date> firstFailure;
    BackupStatus backup;

    // Reduces the alerts to their ids in the order they were raised, so a row checks order as well
    // as content.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& a : AlertRule::active(settings, volume, stale, processes, peers, firstFailure, now, backup))
            out.push_back(a.id);
        return out;
    }
};

// A volume of 1 TB, counted in powers of ten. Available and free space are equal, so a result
// cannot depend on which is read.
VolumeStatus alertVolume(std::int64_t available) {
    VolumeStatus v;
    v.capacity = 1'000'000'000'000;
    v.available = available;
    v.freeNow = available;
    return v;
}

TEST(AlertRule, ActiveTable) {
    using Setup = std::function<void(Inputs&)>;
    struct Row {
        const char* what;
        Setup setup;
        std::vector<std::string> ids;
    };
    // Two rows share this. 20 GB is 20,000,000,000 bytes and the volume has one byte less, so it
    // is low; node runs long too but is on the ignore list.
    const auto longRunningMix = [](Inputs& in) {
        in.settings.setAlertLongRunning(true);
        in.settings.setProcessIgnoreList({"node"});
        in.settings.setAlertLowSpaceGB(20);
        in.volume = alertVolume(19'999'999'999);
        in.processes = {process("python3", {ProcessFlag::longRunning}), process("node", {ProcessFlag::longRunning})};
    };
    // Builds a setup for a peer that first failed the given seconds ago, with a limit of 5
    // minutes. At 300 s there is no alert yet, at 301 s there is; a last seen time, where given,
    // is measured instead.
    const auto offlineSince = [](double seconds, std::optional<Date> lastSeen = {}) {
        return [=](Inputs& in) {
            in.settings.setAlertPeerOfflineMinutes(5);
            in.peers = {peerStatus("p1", "unreachable")};
            in.peers[0].lastSeen = lastSeen;
            in.firstFailure = {{"p1", now.adding(-seconds)}};
        };
    };
    // Two days are 172,800 s: a backup of that age is still in time, one of 172,801 s is overdue.
    // No value for enabled leaves the alert at its default, which is on.
    const auto backupAged = [](double seconds, std::optional<bool> enabled) {
        return [=](Inputs& in) {
            in.settings.setBackupAlertEnabled(enabled);
            in.settings.setBackupAlertDays(2);
            in.backup.configured = true;
            in.backup.lastBackup = now.adding(-seconds);
        };
    };
    // The peer reports the shortage about itself, so the local settings, all off here, have no
    // say. A stale status or an error makes its report not count.
    const auto lowPeer = [](bool stale, std::optional<std::string> error) {
        return [=](Inputs& in) {
            in.peers = {peerStatus("p2", error)};
            in.peers[0].stale = stale;
            in.peers[0].summary = FleetSummary{};
            in.peers[0].summary->alerts = {AlertFlag::lowSpace};
        };
    };
    const std::vector<Row> rows = {
        {"ignore list, long-running, low space", longRunningMix, {"lowSpace", "long.python3"}},
        {"the same while stale",
         [&](Inputs& in) {
             longRunningMix(in);
             in.stale = true;
         },
         {}},
        {"offline 301 s", offlineSince(301), {"offline.p1"}},
        {"offline 300 s", offlineSince(300), {}},
        {"last seen wins over the first failure", offlineSince(301, now.adding(-10)), {}},
        {"never seen, no first failure",
         [&](Inputs& in) {
             // With neither a last seen time nor a first failure there is nothing to measure the 5
             // minutes from.
             offlineSince(301)(in);
             in.firstFailure.clear();
         },
         {}},
        {"auth failure seen 600 s ago",
         [](Inputs& in) {
             // 600 s is beyond the limit, so what holds the alert back is that the error is not
             // "unreachable".
             in.settings.setAlertPeerOfflineMinutes(5);
             in.peers = {peerStatus("p1", "auth")};
             in.peers[0].lastSeen = now.adding(-600);
         },
         {}},
        {"unreachable with another issue",
         [&](Inputs& in) {
             offlineSince(301)(in);
             in.peers[0].issue = FleetPeerIssue::clockSkew;
         },
         {}},
        {"peer low on space, every local alert off", lowPeer(false, std::nullopt), {"peerLowSpace.p2"}},
        {"peer low on space but stale", lowPeer(true, std::nullopt), {}},
        {"peer low on space with an error", lowPeer(false, "auth"), {}},
        {"peer low on space while local samples are stale",
         [&](Inputs& in) {
             lowPeer(false, std::nullopt)(in);
             // Stale local samples silence local alerts but not those of peers, whose status has a
             // stale mark of its own.
             in.stale = true;
         },
         {"peerLowSpace.p2"}},
        {"unreachable precedes low space of one peer",
         [&](Inputs& in) {
             // Peers end up as p1, p2, p3, where p3 is a copy of p1. The expected ids follow that
             // order, so alerts go peer by peer and are not grouped by kind.
             lowPeer(false, std::nullopt)(in);
             in.peers.insert(in.peers.begin(), peerStatus("p1", "unreachable"));
             in.settings.setAlertPeerOfflineMinutes(5);
             in.firstFailure = {{"p1", now.adding(-400)}};
             in.peers.push_back(in.peers[0]);
             in.peers.back().peer.id = "p3";
             in.firstFailure["p3"] = now.adding(-400);
         },
         {"offline.p1", "peerLowSpace.p2", "offline.p3"}},
        {"backup exactly at the limit", backupAged(2 * 86'400, std::nullopt), {}},
        {"backup a second older", backupAged(2 * 86'400 + 1, std::nullopt), {"backupOverdue"}},
        {"backup alert switched off", backupAged(400 * 86'400, false), {}},
        {"backup never ran",
         [&](Inputs& in) {
             backupAged(0, true)(in);
             in.backup.lastBackup.reset();
         },
         {}},
        {"backup not configured",
         [&](Inputs& in) {
             backupAged(9 * 86'400, true)(in);
             in.backup.configured.reset();
         },
         {}},
        {"available equal to the line",
         [](Inputs& in) {
             in.settings.setAlertLowSpaceGB(20);
             in.volume = alertVolume(20'000'000'000);
         },
         {}},
        {"unavailable volume reading",
         [](Inputs& in) {
             in.settings.setAlertLowSpaceGB(20);
             in.volume = alertVolume(1);
             in.volume->measurementUnavailable = true;
         },
         {}},
        {"runaway names sorted and merged, before long-running",
         [](Inputs& in) {
             in.settings.setAlertRunaway(true);
             in.settings.setAlertLongRunning(true);
             // The two processes named a give one runaway alert; the one that also runs long gives
             // long.a besides. Runaway ids come first, then long-running ones, sorted by name
             // within each kind.
             in.processes = {process("b", {ProcessFlag::runaway}), process("z", {ProcessFlag::longRunning}),
                             process("a", {ProcessFlag::runaway, ProcessFlag::longRunning}),
                             process("a", {ProcessFlag::runaway})};
         },
         {"runaway.a", "runaway.b", "long.a", "long.z"}},
        {"zombie, stopped, ignored flag and ignore list raise nothing",
         [](Inputs& in) {
             in.settings.setAlertRunaway(true);
             in.settings.setProcessIgnoreList({"listed"});
             // All four are runaway and the alert is on; a state, a flag or the list rules each of
             // them out.
             in.processes = {process("zombie", {ProcessFlag::runaway}, ProcessState::zombie),
                             process("stopped", {ProcessFlag::runaway}, ProcessState::stopped),
                             process("flagged", {ProcessFlag::runaway, ProcessFlag::ignored}),
                             process("listed", {ProcessFlag::runaway})};
         },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Inputs in;
        row.setup(in);
        EXPECT_EQ(in.ids(), row.ids);
    }
}

TEST(AlertRule, Texts) {
    Inputs in;
    in.settings.setAlertRunaway(true);
    in.settings.setAlertPeerOfflineMinutes(1);
    in.processes = {process("node", {ProcessFlag::runaway})};
    in.peers = {peerStatus("p1", "unreachable")};
    in.peers[0].lastSeen = now.adding(-120);
    in.peers[0].summary = FleetSummary{};
    // The peer's own label wins over "Studio", the one it was paired with.
    in.peers[0].summary->label = "Office";
    const auto alerts =
        AlertRule::active(in.settings, in.volume, false, in.processes, in.peers, in.firstFailure, now, in.backup);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], (ActiveAlert{"runaway.node", "Runaway process", "node is running above your CPU limit."}));
    EXPECT_EQ(alerts[1], (ActiveAlert{"offline.p1", "Computer unreachable", "Brimwell cannot reach Office."}));
}

// A peer's label is its own choice: both peer alerts show it on one line and
// in its order, its line break and format characters as marks.
TEST(AlertRule, PeerLabelsShowAsMarks) {
    // The literal is split because a hex escape takes in all hex digits that follow: \xAE with the
    // f of "fice" behind it would be read as one longer number.
    const std::string label = "Of\xE2\x80\xAE"
                              "fice\nB\xEF\xBB\xBF"; // U+202E, a line break, U+FEFF
    const std::string shown = "Of\\u202Efice\\nB\\uFEFF";
    struct Row {
        const char* what;
        std::function<void(FleetPeerStatus&)> setup;
        std::string body;
    };
    const std::vector<Row> rows = {
        {"unreachable, summary label", [&](FleetPeerStatus& s) { s.summary->label = label; },
         "Brimwell cannot reach " + shown + "."},
        {"unreachable, paired label",
         [&](FleetPeerStatus& s) {
             s.summary.reset();
             s.peer.label = label;
         },
         "Brimwell cannot reach " + shown + "."},
        {"low space",
         [&](FleetPeerStatus& s) {
             // An error would keep the low space alert back and raise the other one, so it is
             // cleared.
             s.error.reset();
             s.summary->label = label;
             s.summary->alerts = {AlertFlag::lowSpace};
         },
         shown + " is below its available space alert line."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Inputs in;
        // A row starts from a peer unreachable for 120 s with a limit of one minute and an empty
        // summary, and has to end in exactly one alert.
        in.settings.setAlertPeerOfflineMinutes(1);
        in.peers = {peerStatus("p1", "unreachable")};
        in.peers[0].lastSeen = now.adding(-120);
        in.peers[0].summary = FleetSummary{};
        row.setup(in.peers[0]);
        const auto alerts =
            AlertRule::active(in.settings, in.volume, false, in.processes, in.peers, in.firstFailure, now, in.backup);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].body, row.body);
    }
}

TEST(AlertRule, NewlyEnabled) {
    using Change = std::function<void(BWSettings&, BWSettings&)>;
    struct Row {
        const char* what;
        Change change;
        bool enabled;
    };
    const std::vector<Row> rows = {
        {"identical", [](BWSettings&, BWSettings&) {}, false},
        {"gigabytes 5 to 10",
         [](BWSettings& a, BWSettings& b) {
             // The alert was on before, and a moved threshold is no switch, unlike 0 to 1 in the
             // next row.
             a.setAlertLowSpaceGB(5);
             b.setAlertLowSpaceGB(10);
         },
         false},
        {"gigabytes 0 to 1",
         [](BWSettings& a, BWSettings& b) {
             a.setAlertLowSpaceGB(0);
             b.setAlertLowSpaceGB(1);
         },
         true},
        {"percent 0 to 5",
         [](BWSettings& a, BWSettings& b) {
             a.setAlertLowSpacePercent(0);
             b.setAlertLowSpacePercent(5);
         },
         true},
        {"long-running on",
         [](BWSettings& a, BWSettings& b) {
             a.setAlertLongRunning(false);
             b.setAlertLongRunning(true);
         },
         true},
        {"runaway on",
         [](BWSettings& a, BWSettings& b) {
             a.setAlertRunaway(false);
             b.setAlertRunaway(true);
         },
         true},
        {"runaway off",
         [](BWSettings& a, BWSettings& b) {
             a.setAlertRunaway(true);
             b.setAlertRunaway(false);
         },
         false},
        {"offline minutes 0 to 30",
         [](BWSettings& a, BWSettings& b) {
             a.setAlertPeerOfflineMinutes(0);
             b.setAlertPeerOfflineMinutes(30);
         },
         true},
        {"backup absent to false",
         [](BWSettings& a, BWSettings& b) {
             // Absent means on, so this row is a switch off and the next is no change.
             a.setBackupAlertEnabled({});
             b.setBackupAlertEnabled(false);
         },
         false},
        {"backup true to absent",
         [](BWSettings& a, BWSettings& b) {
             a.setBackupAlertEnabled(true);
             b.setBackupAlertEnabled({});
         },
         false},
        {"backup false to absent",
         [](BWSettings& a, BWSettings& b) {
             // Absent again counts as on, so giving up an explicit false enables the alert.
             a.setBackupAlertEnabled(false);
             b.setBackupAlertEnabled({});
         },
         true},
        {"backup false to true",
         [](BWSettings& a, BWSettings& b) {
             a.setBackupAlertEnabled(false);
             b.setBackupAlertEnabled(true);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BWSettings from = quiet(), to = quiet();
        // quiet() sets an explicit false; here both sides start unset, so the backup alert is on
        // in both and rows about other alerts compare those alone.
        from.setBackupAlertEnabled({});
        to.setBackupAlertEnabled({});
        row.change(from, to);
        EXPECT_EQ(AlertRule::newlyEnabled(from, to), row.enabled);
    }
}

BWSettings alertSettings(double gigabytes, double percent) {
    BWSettings s;
    s.setAlertLowSpaceGB(gigabytes);
    s.setAlertLowSpacePercent(percent);
    return s;
}

TEST(AlertRule, LowSpaceLine) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<std::int64_t> capacity;
        double gigabytes, percent;
        std::optional<std::int64_t> line;
    };
    // The line is the larger of the floor and the share: for 1 TB, 20 GB against 5 % or 50 GB; for
    // 200 GB, 20 GB against 10 GB. A floor of 1e12 GB is 1e21 bytes, more than 64 bits hold, and
    // is capped at 2^62; 1e300 GB overflows a double to infinity and gives no line.
    const std::vector<Row> rows = {
        {1'000'000'000'000, 20, 5, 50'000'000'000}, // the share of the volume is larger
        {200'000'000'000, 20, 5, 20'000'000'000},   // the floor is larger
        {std::nullopt, 20, 5, std::nullopt},
        {0, 20, 5, std::nullopt},
        {-1, 20, 5, std::nullopt},
        {1'000'000'000'000, 0, 0, std::nullopt},    // the larger value is 0, not positive
        {1'000'000'000'000, -3, 1, 10'000'000'000}, // a negative floor leaves the share
        {1'000'000'000'000, 1e12, 5, std::int64_t{1} << 62},
        {1'000'000'000'000, 1e300, 5, std::nullopt}, // so enormous it is no finite number of bytes
        {1'000'000'000'000, inf, 5, std::nullopt},
        {1'000'000'000'000, -1, nan, std::nullopt},
        {999, 0, 10, 99}, // 99.9 bytes cut to whole bytes
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.capacity.value_or(-99) << " " << r.gigabytes << " " << r.percent);
        EXPECT_EQ(AlertRule::line(r.capacity, alertSettings(r.gigabytes, r.percent)), r.line);
    }
}

TEST(AlertRule, SixHourCooldown) {
    const Date at = Date::fromEpoch(1'800'000'000);
    EXPECT_TRUE(AlertRule::canNotify(std::nullopt, at));
    // 21,599 s after the last notification is too soon, 21,600 s is enough.
    EXPECT_FALSE(AlertRule::canNotify(at.adding(-21'599), at));
    EXPECT_TRUE(AlertRule::canNotify(at.adding(-21'600), at));
    // A last notification one second in the future, as after the clock was set back, also holds
    // the alert.
    EXPECT_FALSE(AlertRule::canNotify(at.adding(1), at));
}

} // namespace
} // namespace bw
