/*
 * Runs LaunchJob::startupInventory over autostart entries and unit files written to a temporary
 * folder, with probes that answer for systemctl and the signature check. A test first writes its
 * files and sets the answers, then calls read(), which builds new probes and returns the
 * inventory. The probe reads the answer fields when it is called, so changing them between two
 * reads changes the second inventory. The list of recorded queries belongs to the fixture and
 * keeps growing over the reads of one test.
 */
#include "scan/LaunchJob.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace bw {
namespace {

using Status = LaunchJob::Status;

// The session's startup items: autostart entries in a user and a system
// folder, and systemd user units from stand-in systemctl answers.
struct LaunchJobStartupItems : ::testing::Test {
    test::TempDir dir;
    // Filled before the probe does anything else, so a query that unitFilesEnd ends is recorded
    // too.
    std::vector<std::vector<std::string>> asked;
    // Two enabled units, of which runningUnits names only syncthing.service: the first must come
    // out as loaded, the second as running.
    std::string unitFiles = "pipewire.service enabled enabled\nsyncthing.service enabled enabled\n";
    std::string runningUnits = "syncthing.service loaded active running Syncthing\n";
    // How the unit file query ends, when not with the list above.
    std::optional<Result<CommandOutput, CommandFailure>> unitFilesEnd;

    LaunchJob::Probes probes() {
        LaunchJob::Probes p;
        p.signer = [](const std::string&) { return CodeSigner::unsigned_(); };
        p.userQuery = [this](const FixedCommand& c, double timeout, int64_t limit,
                             std::stop_token) -> Result<CommandOutput, CommandFailure> {
            asked.push_back(c.arguments);
            // Only the unit file query can be made to end early; the query for running units still
            // gets its text and its checks.
            if (c.arguments.at(1) == "list-unit-files" && unitFilesEnd) return *unitFilesEnd;
            EXPECT_EQ(c.executable, "/usr/bin/systemctl");
            EXPECT_LE(timeout, 0.6);
            EXPECT_EQ(limit, 131'072);
            return CommandOutput{0, c.arguments.at(1) == "list-unit-files" ? unitFiles : runningUnits, ""};
        };
        return p;
    }
    // The user folder stands before the system folder; the hidden.desktop pair expects the user's
    // entry to win.
    LaunchInventory read() {
        return LaunchJob::startupInventory({dir / "user/autostart", dir / "xdg/autostart"}, {dir / "units"}, probes());
    }
    // extra lands in the same [Desktop Entry] group and must bring its own line end.
    static std::string entry(const std::string& exec, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=X\nExec=" + exec + "\n" + extra;
    }
};

TEST_F(LaunchJobStartupItems, AutostartEntriesAndUserUnitsReadOnly) {
    const std::string mine = dir.write("user/autostart/a.desktop", entry("/bin/sh -c 'sleep 1'"));
    const std::string hiding = dir.write("user/autostart/hidden.desktop", entry("/bin/sh", "Hidden=true\n"));
    dir.write("user/autostart/off.desktop", entry("/bin/sh", "X-GNOME-Autostart-enabled=false\n"));
    dir.write("xdg/autostart/hidden.desktop", entry("/bin/sh"));
    dir.write("xdg/autostart/sys.desktop", entry("sh -l"));
    dir.write("xdg/autostart/gone.desktop", entry("/nonexistent/tool"));
    dir.write("xdg/autostart/broken.desktop", "no group here");
    dir.write("xdg/autostart/notes.txt", "x");
    const std::string unit = dir.write("units/syncthing.service", "[Unit]\n");

    const LaunchInventory inventory = read();
    EXPECT_EQ(inventory.coverage, Coverage::full());
    std::vector<std::tuple<std::string, std::string, Status, std::optional<bool>>> seen;
    for (const LaunchJob& job : inventory.jobs)
        seen.emplace_back(job.label.value_or(""), job.id, job.status, job.missing);
    // In label order. An autostart job's id is its file path; a unit's id is the path of its file
    // in the units folder, or its bare name when no file lies there, as for pipewire.service. The
    // unparsable broken.desktop still gives a job, notes.txt gives none.
    const std::vector<std::tuple<std::string, std::string, Status, std::optional<bool>>> expected = {
        {"a", mine, Status::loaded, false},
        {"broken", dir / "xdg/autostart/broken.desktop", Status::unknown, std::nullopt},
        {"gone", dir / "xdg/autostart/gone.desktop", Status::loaded, true},
        // The user's entry hides the system one of the same name, and is off.
        {"hidden", hiding, Status::absent, false},
        {"off", dir / "user/autostart/off.desktop", Status::absent, false},
        {"pipewire.service", "pipewire.service", Status::loaded, std::nullopt},
        {"syncthing.service", unit, Status::running, std::nullopt},
        {"sys", dir / "xdg/autostart/sys.desktop", Status::loaded, false},
    };
    EXPECT_EQ(seen, expected);
    // A program without "/" is found in the standard PATH.
    EXPECT_TRUE(inventory.jobs[7].program && inventory.jobs[7].program->starts_with("/"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0],
              (std::vector<std::string>{"--user", "list-unit-files", "--state=enabled", "--no-legend", "--no-pager"}));

    // No user manager to ask: the autostart entries alone.
    unitFiles.clear();
    // Six are the eight jobs less the two units. runningUnits still lists syncthing.service, so a
    // running unit that is not in the enabled list adds no job.
    EXPECT_EQ(read().jobs.size(), 6u);
}

// A unit file list that fails or runs out of time leaves the user units out:
// the inventory says it is partial. Without systemctl there are none to list.
TEST_F(LaunchJobStartupItems, AFailedUnitQueryMakesThePartialInventory) {
    dir.write("user/autostart/a.desktop", entry("/bin/sh"));
    // An empty reason stands for full coverage: the unavailable program costs nothing, while each
    // other end is counted once under its reason.
    const std::vector<std::pair<Result<CommandOutput, CommandFailure>, std::optional<SkipReason>>> cases = {
        {CommandOutput{1, "", "Failed to connect to bus"}, SkipReason::accessDenied},
        {fail(CommandFailure::timeout), SkipReason::timeout},
        {fail(CommandFailure::outputLimit), SkipReason::accessDenied},
        {fail(CommandFailure::unavailable), std::nullopt},
    };
    for (const auto& [end, reason] : cases) {
        unitFilesEnd = end;
        const LaunchInventory inventory = read();
        EXPECT_EQ(inventory.jobs.size(), 1u);
        EXPECT_EQ(inventory.coverage.complete, !reason);
        if (reason) EXPECT_EQ(inventory.coverage.skipped, (std::vector<SkipCount>{{*reason, 1}}));
    }
}

TEST_F(LaunchJobStartupItems, TheBudgetOfEntriesBoundsTheReading) {
    // 320 entries exceed what one reading takes, so some are left out and no unit query is made
    // afterwards.
    for (int i = 0; i < 320; ++i) dir.write("user/autostart/e" + std::to_string(i) + ".desktop", entry("/bin/sh"));
    const LaunchInventory inventory = read();
    EXPECT_FALSE(inventory.coverage.complete);
    EXPECT_LE(inventory.jobs.size(), 300u);
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace bw
