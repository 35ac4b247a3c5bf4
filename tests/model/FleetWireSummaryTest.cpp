/*
 * Checks the form in which a FleetSummary travels between machines. Building a FleetWireSummary
 * from a summary applies the limits for sending, BWJSON turns it into text and back, and summary()
 * rebuilds a FleetSummary, applying its own limit on processes. The last test also checks the
 * shorter form of a peer's status.
 */
#include "model/FleetWireSummary.hpp"

#include "model/BWJSON.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

ProcessSample process(std::string name, std::optional<double> cpu, double running = 10) {
    ProcessSample p;
    p.name = std::move(name);
    p.cpuPercent = cpu;
    p.runningSeconds = running;
    return p;
}

// A summary with a usable volume, 250 of 1000 available, and no alerts, processes or backup
// details; each test changes what it needs.
FleetSummary base() {
    FleetSummary s;
    s.label = "Desk";
    s.appVersion = "1.2.3";
    s.volume.name = "Disk";
    s.volume.capacity = 1000;
    s.volume.available = 250;
    s.volume.freeNow = 200;
    s.volume.sampledAt = Date::fromEpoch(1'700'000'000);
    s.sampledAt = Date::fromEpoch(1'700'000'100);
    return s;
}

TEST(FleetWireSummaryTest, CapsOnSending) {
    FleetSummary s = base();
    s.alerts.assign(20, AlertFlag::runaway);
    s.topProcesses = {
        process("five", 5), process("none", std::nullopt), process("thirty-a", 30), process("thirty-b", 30),
        process("one", 1),  process("eighty", 80),         process("two", 2)};
    // Index 4 is "one", the lowest of the six with a load. It falls outside the five sent, so its
    // long name must not turn up below.
    s.topProcesses[4].name = std::string(200, 'n');
    std::string emoji;
    for (int i = 0; i < 100; ++i)
        emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // thumbs up with a skin tone: one character
    s.label = emoji;

    const FleetWireSummary wire(s);
    EXPECT_EQ(wire.alerts.size(), 16u);
    std::vector<std::string> names;
    for (const auto& p : wire.topProcesses) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"eighty", "thirty-a", "thirty-b", "five", "two"}));
    // The limit is 80 characters as a reader sees them. Each one here is two scalars of 4 bytes,
    // so 640 bytes remain and no thumb loses its skin tone.
    EXPECT_EQ(wire.label, emoji.substr(0, 80 * 8));
    EXPECT_EQ(wire.volume.available, 250);
    EXPECT_EQ(wire.availableFraction, std::optional<double>(0.25));

    // Now the long name is the only process, so it is sent and cut to 128. Exactly 16 alerts pass
    // unshortened.
    s.topProcesses = {process(std::string(200, 'n'), 1)};
    s.alerts.assign(16, AlertFlag::lowSpace);
    const FleetWireSummary other(s);
    EXPECT_EQ(other.topProcesses.front().name, std::string(128, 'n'));
    EXPECT_EQ(other.alerts.size(), 16u);
}

TEST(FleetWireSummaryTest, VolumeWithoutUsableFigureAndOptionalKeys) {
    FleetSummary s = base();
    s.volume.available = 5000; // above capacity
    const FleetWireSummary wire(s);
    // -1 stands for no usable figure, and the fraction is left unset instead of coming out as 5.
    EXPECT_EQ(wire.volume.available, -1);
    EXPECT_FALSE(wire.availableFraction);
    const std::string text = BWJSON::encode(wire).valueOr(std::string());
    // Unset optional values leave their key out altogether and are not written as null.
    for (const char* key : {"lastScanAt", "lastBackup", "backupConfigured", "availableFraction"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    const FleetSummary back = BWJSON::decode<FleetWireSummary>(text).valueOr(FleetWireSummary()).summary();
    EXPECT_FALSE(back.volume.reportedAvailable());
    EXPECT_FALSE(back.lastScanAt);
}

TEST(FleetWireSummaryTest, ReadingBack) {
    FleetWireSummary wire(base());
    // These rows are added after construction and so bypass the limit on sending; summary() has to
    // cut the six to five itself.
    for (int i = 0; i < 6; ++i) wire.topProcesses.push_back({"p" + std::to_string(i), 1.0, std::nullopt, 10.0 * i});
    const FleetSummary back = wire.summary();
    ASSERT_EQ(back.topProcesses.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(back.topProcesses[i].pid, -i);
        EXPECT_EQ(back.topProcesses[i].startedAt, wire.sampledAt.adding(-10.0 * i));
    }
    std::string text = BWJSON::encode(wire).valueOr(std::string());
    // Must hold before the replacement below, which needs a valid position; 11 is the length of
    // the text searched for.
    ASSERT_NE(text.find(R"("alerts":[])"), std::string::npos);
    std::string badAlert = text;
    badAlert.replace(badAlert.find(R"("alerts":[])"), 11, R"("alerts":["hot"])");
    // One unknown alert name fails the whole summary and is not skipped.
    EXPECT_FALSE(BWJSON::decode<FleetWireSummary>(badAlert));

    FleetPeerStatus status;
    status.peer = FleetPeer{"id", "Mac", "100.64.0.2", 8123};
    status.lastTried = Date::fromEpoch(1);
    status.issue = FleetPeerIssue::noAnswer;
    // The time of the last try and the issue were set above, yet neither appears in this form.
    EXPECT_EQ(BWJSON::encode(FleetAgentPeerStatus(status)).valueOr(std::string()),
              R"({"peer":{"host":"100.64.0.2","id":"id","label":"Mac","port":8123},"stale":false})");
}

} // namespace
} // namespace bw
