/*
 * Checks how process samples are prepared for peers: fleetProcessName() turns a name or path into
 * a short printable name, and reducedTopProcesses() picks the busiest samples and blanks fields
 * that tie them to a user or a running process. The two meet in the ranking test, where a path
 * given as a name comes back as its last component.
 */
#include "model/FleetSummary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(FleetSummary, CleansNamesForPeers) {
    const std::string sixtyFour(64, 'a');
    // A trailing slash does not hide the last component, and a name with nothing printable left
    // becomes "Unknown". Only the control character itself is dropped, so the printable "[31m"
    // after an escape stays. A byte that is not UTF-8 turns into U+FFFD.
    const struct {
        std::string in, out;
    } cases[] = {
        {"/usr/bin/python3", "python3"},
        {"node", "node"},
        {"/opt/tool/", "tool"},
        {"/", "/"},
        {"", "Unknown"},
        {"\x01\x02\t\n\x7f", "Unknown"},
        {"bad\x1b[31mname", "bad[31mname"},
        {"caf\xc3\xa9\xc2\x85", "caf\xc3\xa9"},     // U+0085 is a control character
        {"evil\xe2\x80\xaegnp.exe", "evilgnp.exe"}, // right-to-left override
        {sixtyFour + "bcdef", sixtyFour},
        {std::string(63, 'x') + "\xc3\xa9" + "z", std::string(63, 'x') + "\xc3\xa9"}, // 64 scalars, not bytes
        {"ab\xff"
         "cd",
         "ab\xef\xbf\xbd"
         "cd"}, // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(fleetProcessName(c.in), c.out) << c.in;
}

// Derives memory, start and running time from pid, so a row can be traced to its source after its
// pid has been replaced. The other fields are filled so that a test can see them cleared.
ProcessSample processSample(std::int32_t pid, std::optional<double> cpu, std::string name = "p") {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.isCurrentUser = true;
    s.cpuPercent = cpu;
    s.memoryBytes = pid * 1000;
    s.startedAt = Date::fromEpoch(1'700'000'000 + pid);
    s.runningSeconds = pid * 10.0;
    s.flags = {ProcessFlag::runaway};
    s.bundleID = "org.example";
    s.state = ProcessState::stopped;
    s.memoryOwnerPID = 1;
    return s;
}

TEST(FleetSummary, RanksByCpuAndDropsIdentity) {
    std::vector<ProcessSample> samples = {
        processSample(40, 5.0),
        processSample(11, std::nullopt),
        processSample(30, 90.0, "/Applications/Big App"),
        processSample(20, 5.0),
        processSample(12, std::nullopt),
        processSample(50, 1.0),
        processSample(13, std::nullopt),
    };
    auto rows = reducedTopProcesses(samples);
    ASSERT_EQ(rows.size(), 4u);
    // 90 first, the two 5.0 by lower pid, then 1.0.
    const std::int32_t sourcePids[] = {30, 20, 40, 50};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProcessSample& row = rows[i];
        const std::int32_t source = sourcePids[i];
        // The pid is now the rank, counted from 1. The first row has 30000 bytes, which shows that
        // it came from pid 30.
        EXPECT_EQ(row.pid, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(row.memoryBytes, source * 1000);
        EXPECT_EQ(row.runningSeconds, source * 10.0);
        EXPECT_FALSE(row.isCurrentUser);
        EXPECT_EQ(row.startedAt, Date::fromEpoch(0));
        EXPECT_TRUE(row.flags.empty());
        EXPECT_FALSE(row.bundleID || row.state || row.memoryOwnerPID);
    }
    EXPECT_EQ(rows[0].name, "Big App");
    EXPECT_EQ(rows[0].cpuPercent, 90.0);
}

TEST(FleetSummary, KeepsFiveAndRanksNaNLast) {
    std::vector<ProcessSample> samples;
    // NaN compares false with everything, so a plain less-than would give the sort an inconsistent
    // order. It goes first in the input, where a sort that left it alone would show.
    samples.push_back(processSample(1, std::numeric_limits<double>::quiet_NaN()));
    // Loads run from 3.0 to 13.5 in steps of 1.5, so the five kept are 13.5, 12, 10.5, 9 and 7.5.
    for (std::int32_t pid = 2; pid <= 9; ++pid) samples.push_back(processSample(pid, pid * 1.5));
    auto rows = reducedTopProcesses(samples);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front().cpuPercent, 13.5);
    EXPECT_EQ(rows.back().cpuPercent, 7.5);
    EXPECT_TRUE(reducedTopProcesses({}).empty());
}

} // namespace
} // namespace bw
