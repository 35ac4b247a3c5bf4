// Disk and fleet status on its own: the figures of this machine's summary
// from process samples, the volume and the backup state.

#include "engine/DiskFleetStatus.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Builds a FleetSummary from handmade samples and volume figures and checks its alerts, counts and
// process ranking at their limits. The fixture's callbacks read its settings and volume at each
// call, so a test assigns a field and calls buildFleet again. The members depend on one another in
// the order they are declared: the services come before the scan store, and both before the status
// built from them.
struct StatusFixture {
    BWSettings settings;
    std::optional<VolumeStatus> volume;
    std::shared_ptr<const EngineServices> services = makeServices();
    ScanStore scans{services};
    DiskFleetStatus status{services, scans};

    // Runs while the fixture is still being constructed. The callbacks only store this, so the
    // fixture must not be moved afterwards.
    std::shared_ptr<const EngineServices> makeServices() {
        auto s = std::make_shared<EngineServices>();
        s->settings = [this] { return settings; };
        s->clock = [this] { return now(); };
        s->volumeReader = [this](Date) { return volume; };
        return s;
    }
    Date now() const { return Date::fromEpoch(1'700'000'000); }
};

ProcessSample sample(std::int32_t pid, std::optional<double> cpu, std::vector<ProcessFlag> flags = {},
                     std::optional<ProcessState> state = std::nullopt) {
    ProcessSample s;
    s.pid = pid;
    s.name = "/usr/bin/p" + std::to_string(pid);
    s.cpuPercent = cpu;
    s.flags = std::move(flags);
    s.state = state;
    return s;
}

TEST(DiskFleetStatus, FleetFiguresAlertsCountsAndTopProcesses) {
    StatusFixture f;
    f.settings.setAlertLowSpaceGB(10);
    f.settings.setAlertLowSpacePercent(1);
    f.settings.setAlertLongRunning(true);
    f.settings.setAlertRunaway(true);
    const std::vector<ProcessSample> samples = {
        sample(7, 50, {ProcessFlag::runaway}),
        sample(3, 50),
        sample(9, std::nullopt, {ProcessFlag::longRunning}),
        sample(4, 10, {ProcessFlag::longRunning}, ProcessState::zombie),
        sample(5, std::nullopt),
        sample(6, std::nullopt),
        sample(8, std::nullopt),
    };
    const BackupStatus backup{.lastBackup = Date::fromEpoch(5), .configured = true};
    struct Case {
        std::int64_t available;
        bool lowSpace;
    };
    // Ten GB count as 10,000,000,000 bytes, and exactly that much is not low; one byte less is.
    // One percent of the 1,000,000,000,000 byte capacity is the same figure, so both limits meet
    // here.
    const Case cases[] = {{9'999'999'999, true}, {10'000'000'000, false}};
    for (const Case& c : cases) {
        f.volume = VolumeStatus{"Data", 1'000'000'000'000, c.available, c.available, f.now()};
        FleetSummary s = f.status.buildFleet(f.now(), "m", samples, backup);
        std::vector<AlertFlag> expected;
        if (c.lowSpace) expected.push_back(AlertFlag::lowSpace);
        expected.push_back(AlertFlag::longRunning);
        expected.push_back(AlertFlag::runaway);
        EXPECT_EQ(s.alerts, expected) << c.available;
        EXPECT_EQ(s.longRunningCount, 1); // the zombie is not counted
        EXPECT_EQ(s.runawayCount, 1);
        // Four of the seven samples have no CPU figure and are left out. The others rank by CPU:
        // 50, 50, then 10 for the zombie.
        ASSERT_EQ(s.topProcesses.size(), 3u);
        EXPECT_EQ(s.topProcesses[0].name, "p3"); // equal CPU: lower pid first
        // The summary does not carry the system's pid: the sample with pid 3 comes first and has
        // the number 1.
        EXPECT_EQ(s.topProcesses[0].pid, 1);
        EXPECT_EQ(s.topProcesses[1].name, "p7");
        EXPECT_EQ(s.topProcesses[2].name, "p4");
        EXPECT_EQ(s.lastBackup, backup.lastBackup);
        EXPECT_EQ(s.backupConfigured, true);
        EXPECT_DOUBLE_EQ(*s.availableFraction, static_cast<double>(c.available) / 1e12);
        EXPECT_GT(s.uptimeSeconds, 0);
    }
    // No usable volume figure: neither a fraction nor a low-space alert.
    f.volume = VolumeStatus{"Data", 0, 0, 0, f.now()};
    f.settings.setAlertLongRunning(false);
    FleetSummary s = f.status.buildFleet(f.now(), "m", {}, BackupStatus{});
    EXPECT_FALSE(s.availableFraction);
    EXPECT_TRUE(s.alerts.empty());
    EXPECT_TRUE(s.topProcesses.empty());
}

} // namespace
} // namespace bw
