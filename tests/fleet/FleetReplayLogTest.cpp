/*
 * Checks the log that lets an identifier be claimed once while it is live, through the results and
 * through the exact bytes and modes left on disk. Time is passed in with the claim, so expiry is
 * tested without waiting. A claim has three outcomes: accepted, refused as a replay, or failed
 * with an error; the helper claimed covers the first two, and tests of the third call claim
 * directly. Two logs on one folder share their entries through the JSON file.
 */
#include "fleet/FleetReplayLog.hpp"

#include "model/BWJSON.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::TempDir;

constexpr double logStart = 1765000000;

// Uses lstat, so a symbolic link is measured itself and not its target. The mask drops the file
// type bits and keeps permissions plus the set-id and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Pads to 64 characters, so 7 becomes 63 zeros and a 7.
std::string idNumber(int n) {
    std::string text = std::to_string(n);
    return std::string(64 - text.size(), '0') + text;
}

// An error also returns false but records a test failure, so EXPECT_FALSE around this call passes
// only for a real replay.
bool claimed(FleetReplayLog& log, const std::string& id, double now, double validUntil = 0) {
    auto result = log.claim(id, now, validUntil);
    EXPECT_TRUE(result) << id;
    return result && *result;
}

TEST(FleetReplayLogTest, FileLogCreatesPrivateFilesAndRefusesLiveIdentifiers) {
    TempDir tmp;
    const std::string folder = tmp / "support/deeper";
    FleetReplayLog log(folder);
    ASSERT_TRUE(claimed(log, idNumber(1), logStart, logStart + 61));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/fleet-replay.lock"), 0600u);
    EXPECT_EQ(modeOf(folder + "/fleet-replay.json"), 0600u);
    const std::string first = test::slurp(folder + "/fleet-replay.json");
    // The entry expires at the later of now + 120 and validUntil: here 120 beats 61, and further
    // down 400 beats 121 + 120 = 241.
    EXPECT_EQ(first, "{\"" + idNumber(1) + "\":1765000120.0}");

    // Seen again while live (an expiry equal to now is still live): refused, nothing written.
    EXPECT_FALSE(claimed(log, idNumber(1), logStart + 120));
    EXPECT_EQ(test::slurp(folder + "/fleet-replay.json"), first);
    // Once expired, accepted again; the longer validity is kept as given.
    EXPECT_TRUE(claimed(log, idNumber(1), logStart + 121, logStart + 400));
    EXPECT_EQ(test::slurp(folder + "/fleet-replay.json"), "{\"" + idNumber(1) + "\":1765000400.0}");
    // A second process (another log on the same folder) sees the same entries.
    FleetReplayLog other(folder);
    EXPECT_FALSE(claimed(other, idNumber(1), logStart + 200));
}

TEST(FleetReplayLogTest, FullLogRefusesNewIdentifiersButStillReportsReplays) {
    TempDir tmp;
    std::map<std::string, double> entries;
    for (int i = 0; i < 16384; ++i) entries[idNumber(i)] = logStart + 100;
    tmp.write("fleet-replay.json", BWJSON::encode(entries).value());
    FleetReplayLog log(tmp.path());
    auto full = log.claim(idNumber(99999), logStart, logStart);
    ASSERT_FALSE(full);
    EXPECT_EQ(std::get<FleetKeyError>(full.error()), FleetKeyError::invalidRecord());
    EXPECT_FALSE(claimed(log, idNumber(7), logStart));

    FleetReplayLog memory;
    for (int i = 0; i < 16384; ++i) ASSERT_TRUE(claimed(memory, idNumber(i), logStart));
    EXPECT_FALSE(memory.claim(idNumber(99999), logStart, logStart));
    EXPECT_TRUE(claimed(memory, idNumber(99999), logStart + 121)); // all expired
}

TEST(FleetReplayLogTest, NonFilesInPlaceOfTheLogAreLeftAlone) {
    TempDir tmp;
    tmp.write("target.json", "{}");
    ASSERT_EQ(::symlink((tmp / "target.json").c_str(), (tmp / "fleet-replay.json").c_str()), 0);
    FleetReplayLog linked(tmp.path());
    // The second time lies past the 121 second pause that follows a damaged log, so the refusal
    // cannot be just that pause.
    for (double now : {logStart, logStart + 200}) EXPECT_FALSE(linked.claim(idNumber(1), now, now));
    struct stat st {};
    ASSERT_EQ(::lstat((tmp / "fleet-replay.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::slurp(tmp / "target.json"), "{}");

    TempDir other;
    other.mkdir("fleet-replay.json");
    FleetReplayLog folder(other.path());
    EXPECT_FALSE(folder.claim(idNumber(1), logStart, logStart));
    EXPECT_EQ(::access((other / "fleet-replay.damaged.json").c_str(), F_OK), -1);
}

TEST(FleetReplayLogTest, DamagedLogIsMovedAsideAndClaimsPauseFor121Seconds) {
    const std::string oversized(3 * 1024 * 1024 + 1, ' ');
    // Three kinds of damage: an empty file, a value that is not a number, and one byte above 3
    // MiB.
    for (const std::string& damaged : {std::string(), std::string("{\"a\":\"text\"}"), oversized}) {
        SCOPED_TRACE(damaged.size());
        TempDir tmp;
        tmp.write("fleet-replay.json", damaged);
        FleetReplayLog log(tmp.path());
        EXPECT_FALSE(log.claim(idNumber(1), logStart, logStart + 61));
        EXPECT_EQ(test::slurp(tmp / "fleet-replay.damaged.json"), damaged);
        EXPECT_EQ(modeOf(tmp / "fleet-replay.json"), 0600u);

        // The pause includes its last second: +121 is still refused and +122 is accepted.
        for (double now : {logStart + 1, logStart + 121}) {
            auto paused = log.claim(idNumber(2), now, now);
            ASSERT_FALSE(paused);
            EXPECT_EQ(std::get<FleetReplayPaused>(paused.error()).until, logStart + 121);
        }
        EXPECT_TRUE(claimed(log, idNumber(2), logStart + 122));
        EXPECT_EQ(test::slurp(tmp / "fleet-replay.json"), "{\"" + idNumber(2) + "\":1765000242.0}");
    }
}

} // namespace
} // namespace bw
