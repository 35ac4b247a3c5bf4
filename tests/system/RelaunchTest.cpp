/*
 * Tests ending a running application and confirming that a single new instance has taken its
 * place. Scripted stands in for the system: it supplies the functions Relaunch::run calls to
 * observe, signal and probe, and its pause moves a made-up clock, so these tests signal no real
 * process and wait no real time. A test sets the script's fields, passes parts() to run, then
 * reads the clock and the list of signalled instances. Relaunch::observe is tested apart, with
 * probes over small tables, and the last test goes through this system's own fixes.
 */
#include "system/Relaunch.hpp"

#include "ProcessTestSupport.hpp"
#include "platform/ProcFs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

constexpr uint32_t myUid = 1000;

const std::string finderExe = "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder";

// Relaunch records in the original platform's form; this system's fix table
// has none.
FixDetails relaunchRecord(std::string_view bundleID, std::string_view executable, std::string_view relaunched) {
    FixDetails d;
    d.relaunchBundleID = bundleID;
    d.relaunchExecutable = executable;
    d.relaunched = relaunched;
    return d;
}
const FixDetails finderFix = relaunchRecord("com.apple.finder", finderExe, "File manager relaunched");
const FixDetails dockFix =
    relaunchRecord("com.apple.dock", "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock", "Dock relaunched");

// The start date and ticks are derived from the pid, so finder(50) built twice is the same
// instance (ticks 500), while finder(77) is a different run.
Relaunch::Candidate finder(int32_t pid, uint32_t uid = myUid, std::string exe = finderExe) {
    return {ProcessInstance{pid, Date::fromEpoch(pid), static_cast<uint64_t>(pid) * 10}, "com.apple.finder",
            std::move(exe), uid};
}

// A scripted system: a clock that each pause moves by 0.2 s, and observations
// that change when the script says so.
struct Scripted {
    double clock = 100;
    std::vector<Relaunch::Candidate> before{finder(50)};
    std::vector<Relaunch::Candidate> after; // seen once the old one has exited
    double exitsAt = 101;                   // when pid 50 is gone
    double newAppearsAt = 103;
    bool probeFails = false;
    bool observationFails = false;
    std::vector<ProcessInstance> signalled;

    // The functions capture this object, so it has to outlive the returned Parts. In return,
    // fields changed later take effect at the next call, and what run did can be read from the
    // object.
    Relaunch::Parts parts() {
        Relaunch::Parts p;
        p.uid = myUid;
        p.uptime = [this] { return clock; };
        p.observe = [this]() -> std::optional<std::vector<Relaunch::Candidate>> {
            if (observationFails) return std::nullopt;
            // By default the old instance is seen until 101, nothing from 101 to 103, and `after`
            // from 103 on. With `after` left empty no new instance ever appears.
            if (clock >= exitsAt) {
                return clock >= newAppearsAt ? after : std::vector<Relaunch::Candidate>{};
            }
            return before;
        };
        p.signal = [this](const ProcessInstance& old) {
            signalled.push_back(old);
            return true;
        };
        // An empty optional means the probe cannot tell, which is different from false, a process
        // still running.
        p.exited = [this](int32_t) -> std::optional<bool> {
            if (probeFails) return std::nullopt;
            return clock >= exitsAt;
        };
        // Only this moves the clock, so a wait ends after a fixed number of pauses: 10 s take
        // about fifty.
        p.pause = [this] { clock += 0.2; };
        return p;
    }
};

// The one result expected for every refusal and every failure, so the tests tell them apart by the
// clock and the signalled list.
const MaintenanceResult unverified = MaintenanceResult::failed("Could not verify the relaunch");

TEST(Relaunch, DoneWhenOneNewInstanceAppearsInTime) {
    Scripted s;
    s.after = {finder(77)};
    EXPECT_EQ(Relaunch::run(finderFix, s.parts()), MaintenanceResult::done("File manager relaunched"));
    ASSERT_EQ(s.signalled.size(), 1u);
    EXPECT_EQ(s.signalled[0], finder(50).instance);
    // Fifteen pauses of 0.2 s from 100. The tolerance covers rounding in the repeated additions.
    EXPECT_NEAR(s.clock, 103, 1e-9); // done at the check that saw it (3 s after the signal)
}

TEST(Relaunch, FailsWithoutSignallingWhenTheInstanceIsNotUnique) {
    struct Case {
        std::vector<Relaunch::Candidate> before;
        FixDetails fix;
    } cases[] = {
        {{finder(50), finder(51)}, finderFix},               // two of the user's
        {{}, finderFix},                                     // none
        {{finder(50, 4242)}, finderFix},                     // another user's
        {{finder(50, myUid, "/usr/bin/Finder")}, finderFix}, // another program
        {{finder(50)}, dockFix},                             // another identifier
        {{finder(50)}, Fixes::details(Fix::quickLook)},      // no relaunch record
    };
    for (const auto& c : cases) {
        Scripted s;
        s.before = c.before;
        EXPECT_EQ(Relaunch::run(c.fix, s.parts()), unverified);
        EXPECT_TRUE(s.signalled.empty());
    }
    Scripted untrusted;
    // The observation itself fails here, unlike the case above where it succeeds with an empty
    // list. Neither may lead to a signal.
    untrusted.observationFails = true;
    EXPECT_EQ(Relaunch::run(finderFix, untrusted.parts()), unverified);
    EXPECT_TRUE(untrusted.signalled.empty());

    // Nothing is done for, or to, root.
    Scripted root;
    // The candidate's uid and the caller's are both 0, so they match, and the refusal comes from
    // the rule about root, not from a difference in owner.
    root.before = {finder(50, 0)};
    auto parts = root.parts();
    parts.uid = 0;
    EXPECT_EQ(Relaunch::run(finderFix, parts), unverified);
    EXPECT_TRUE(root.signalled.empty());
}

TEST(Relaunch, FailsAfterTheSignalWhenNothingConfirmsIt) {
    {
        Scripted s; // the old process never exits
        // The old instance also stays in every observation, so run has to give up by its own time
        // limit, ten seconds after the start at 100.
        s.exitsAt = 1e9;
        EXPECT_EQ(Relaunch::run(finderFix, s.parts()), unverified);
        EXPECT_GE(s.clock, 110);
        EXPECT_EQ(s.signalled.size(), 1u); // never signalled twice
    }
    {
        Scripted s; // exits, but no new one within 10 s
        EXPECT_EQ(Relaunch::run(finderFix, s.parts()), unverified);
    }
    {
        Scripted s; // the probe cannot tell (EPERM): fails at once
        s.probeFails = true;
        EXPECT_EQ(Relaunch::run(finderFix, s.parts()), unverified);
        // The clock has not moved, so run gave up without a single pause.
        EXPECT_EQ(s.clock, 100);
    }
    {
        Scripted s; // two new instances
        s.after = {finder(77), finder(78)};
        EXPECT_EQ(Relaunch::run(dockFix, s.parts()), unverified);
    }
    {
        Scripted s; // cancelled by the caller
        s.after = {finder(77)};
        std::stop_source stop;
        // Requested before run begins, so the new instance that would appear at 103 does not turn
        // the result into done.
        stop.request_stop();
        EXPECT_EQ(Relaunch::run(finderFix, s.parts(), stop.get_token()), unverified);
    }
}

ProcessInfo info(int32_t pid, uint32_t uid, uint64_t ticks, char state = 'S') {
    ProcessInfo i;
    i.pid = pid;
    i.uid = uid;
    i.fields.startTicks = ticks;
    i.fields.state = state;
    return i;
}

TEST(Relaunch, ObservationTrustsOnlyRecordsThatPassEveryCheck) {
    // Pid 9 is left out, so a read of it finds nothing. Pid 11 is a zombie, and the other two are
    // ordinary live processes.
    std::map<int32_t, ProcessInfo> table{
        {10, info(10, myUid, 1)}, {11, info(11, myUid, 2, 'Z')}, {12, info(12, myUid, 3)}};
    std::set<int32_t> gone;
    std::map<int32_t, std::string> exes{{10, finderExe}, {11, finderExe}, {12, finderExe}};
    Relaunch::ObserveProbes probes;
    std::vector<Relaunch::AppRecord> records{{9, finderExe}, {10, finderExe}, {11, finderExe}, {12, finderExe}};
    gone.insert(9);
    // The probes capture the tables by reference, so the later changes to `exes` and `gone` reach
    // the next observe without new probes.
    probes.apps = [&](const std::string&) { return records; };
    probes.terminated = [&](int32_t pid) { return gone.count(pid) > 0; };
    probes.readInfo = [&](int32_t pid) -> std::optional<ProcessInfo> {
        auto it = table.find(pid);
        return it == table.end() ? std::nullopt : std::optional(it->second);
    };
    probes.executable = [&](int32_t pid) -> std::optional<std::string> { return exes[pid]; };

    auto seen = Relaunch::observe("com.apple.finder", probes);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->size(), 2u); // 9 terminated, 11 a zombie
    EXPECT_EQ((*seen)[0].instance.pid, 10);
    EXPECT_EQ((*seen)[1].instance.pid, 12);

    exes[12] = "/elsewhere/Finder"; // a running record failing a check
    // One running record that fails a check makes the whole observation fail, even though pid 10
    // still passes. Leaving it out silently could make an instance look unique when it is not.
    EXPECT_FALSE(Relaunch::observe("com.apple.finder", probes));
    gone.insert(12); // ... unless it has ended meanwhile
    // Once ended, pid 12 is passed over like pid 9, and its wrong path no longer matters.
    EXPECT_TRUE(Relaunch::observe("com.apple.finder", probes));
}

TEST(Relaunch, OnThisSystemThereIsNothingToRelaunch) {
    // Without a relaunch identifier run has nothing to look for, so each fix gives the same
    // failure as an unconfirmed relaunch.
    for (Fix fix : Fixes::allCases()) {
        EXPECT_FALSE(Fixes::details(fix).relaunchBundleID);
        EXPECT_EQ(Relaunch::run(fix), unverified);
    }
}

} // namespace
} // namespace bw
