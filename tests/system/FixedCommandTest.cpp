/*
 * Runs small real programs through FixedCommand::run() and checks its promises: a combined output
 * limit, a bare environment, arguments passed as they are, and an end to the child and its
 * descendants on timeout or stop. A result is either an output with a status or one
 * CommandFailure, never both. Several tests close by checking that this process has no children
 * left, so a child that is not waited for fails the test that made it. Time bounds stay well below
 * the 30 seconds the sleepers would take, so a run that merely waited for them would be noticed.
 */
#include "system/FixedCommand.hpp"

#include "ProcessTestSupport.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

using test::childrenOfThisProcess;
using test::endsWithin;
using test::readPidFile;
using test::secondsSince;

// The script is a single argument after -c, so quotes and spaces in it are read by the shell
// alone.
FixedCommand shellScript(const std::string& script) { return {"/bin/sh", {"-c", script}}; }

TEST(FixedCommand, FailureTextsAreTheUserFacingOnes) {
    EXPECT_EQ(rawValue(CommandFailure::unavailable), "Command unavailable");
    EXPECT_EQ(rawValue(CommandFailure::timeout), "Command timed out");
    EXPECT_EQ(rawValue(CommandFailure::outputLimit), "Command output was too large");
    EXPECT_EQ(rawValue(CommandFailure::unreadable), "Could not read command output");
}

TEST(FixedCommand, OutputLimitCountsBothStreamsAndIsInclusive) {
    struct Case {
        // `limit` is the total for stdout and stderr together: 600 + 400 = 1000 bytes pass at
        // 1000, and 600 + 401 fail although neither stream is over it alone.
        const char* script;
        int64_t limit;
        bool ok;
    } cases[] = {
        {"head -c 1000 /dev/zero", 1000, true},
        {"head -c 1001 /dev/zero", 1000, false},
        {"head -c 600 /dev/zero; head -c 400 /dev/zero >&2", 1000, true},
        {"head -c 600 /dev/zero; head -c 401 /dev/zero >&2", 1000, false},
        {"head -c 100 /dev/zero; head -c 100 /dev/zero >&2", 150, false},
        {"head -c 70000 /dev/zero", 70000, true}, // several reads of the 16 KiB buffer
        {"true", 0, true},
    };
    for (const auto& c : cases) {
        auto r = shellScript(c.script).run(10, FixedCommand::defaultEnvironment(), c.limit);
        ASSERT_EQ(r.ok(), c.ok) << c.script << " limit " << c.limit;
        if (r.ok()) {
            // The passing rows write exactly as many bytes as their limit, so this also proves
            // that nothing was cut off.
            EXPECT_EQ(static_cast<int64_t>(r->stdout.size() + r->stderr.size()), c.limit) << c.script;
        } else {
            EXPECT_EQ(r.error(), CommandFailure::outputLimit) << c.script;
        }
    }
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

TEST(FixedCommand, ChildSeesExactlyTheGivenEnvironmentFolderAndEmptyInput) {
    auto r = FixedCommand{"/usr/bin/env", {}}.run(10);
    ASSERT_TRUE(r.ok());
    // These two variables are the whole default environment.
    EXPECT_EQ(r->stdout, "LC_ALL=C\nPATH=/usr/bin:/bin\n");

    test::ScopedEnv leak("BW_SHOULD_NOT_LEAK", "1");
    // A given map replaces the default instead of adding to it, so PATH is gone too. The program
    // still starts because it is named by its full path.
    auto custom = FixedCommand{"/usr/bin/env", {}}.run(10, {{"ONLY", "this one"}});
    ASSERT_TRUE(custom.ok());
    EXPECT_EQ(custom->stdout, "ONLY=this one\n");

    // cat is the check on standard input: if that were left open without data, cat would hang and
    // the run would end in a timeout instead of a result.
    auto where = shellScript("pwd; cat; ls /proc/self/fd | wc -l").run(10);
    ASSERT_TRUE(where.ok());
    // Working folder "/", input at end of file at once, and only the three
    // standard descriptors (plus the one ls opens to list them).
    EXPECT_EQ(where->stdout, "/\n4\n");
    EXPECT_EQ(where->status, 0);
}

TEST(FixedCommand, ArgumentsArePassedWithoutAShell) {
    auto r = FixedCommand{"/bin/echo", {"$HOME", "a b", ";", "`id`"}}.run(10);
    ASSERT_TRUE(r.ok());
    // echo prints what it received, so an unexpanded $HOME and `id` show that no shell read the
    // arguments.
    EXPECT_EQ(r->stdout, "$HOME a b ; `id`\n");
}

TEST(FixedCommand, StatusAndStartFailures) {
    // A nonzero exit is a normal outcome with a status; only a command that cannot be started, as
    // further below, is a failure.
    auto exit1 = shellScript("exit 1").run(10);
    ASSERT_TRUE(exit1.ok());
    EXPECT_EQ(exit1->status, 1);
    EXPECT_TRUE(exit1->stdout.empty());
    EXPECT_TRUE(exit1->stderr.empty());

    auto killed = shellScript("kill -KILL $$").run(10);
    ASSERT_TRUE(killed.ok());
    // For a child ended by a signal, the status is the signal's number.
    EXPECT_EQ(killed->status, SIGKILL);

    test::TempDir dir;
    std::string plain = dir.write("not-executable", "#!/bin/sh\necho hi\n");
    // Four ways to be refused: a missing file, a path that does not begin at "/", a file without
    // execute permission, and an argument with a NUL byte, which a C argument string would cut to
    // "a". The explicit length 3 keeps that byte in the std::string.
    for (const FixedCommand& bad : {FixedCommand{"/nonexistent/tool", {}}, FixedCommand{"bin/sh", {"-c", "true"}},
                                    FixedCommand{plain, {}}, FixedCommand{"/bin/echo", {std::string("a\0b", 3)}}}) {
        auto r = bad.run(10);
        ASSERT_FALSE(r.ok()) << bad.executable;
        EXPECT_EQ(r.error(), CommandFailure::unavailable) << bad.executable;
    }
    // Environment entries are stored as NAME=value, so this name would read back as A with the
    // value "B=c".
    auto badName = FixedCommand{"/usr/bin/env", {}}.run(10, {{"A=B", "c"}});
    ASSERT_FALSE(badName.ok());
    EXPECT_EQ(badName.error(), CommandFailure::unavailable);
}

TEST(FixedCommand, InvalidUtf8IsRepairedInTextOnly) {
    // \377 is the byte FF, which never occurs in UTF-8, and \303 is C3, a first byte whose second
    // is missing. The raw fields keep both; text() and errorText() put U+FFFD (EF BF BD) in their
    // place.
    auto r = shellScript("printf 'a\\377b'; printf '\\303' >&2").run(10);
    ASSERT_TRUE(r.ok());
    // The literal is split because "\xFFb" would take the b as another hex digit.
    EXPECT_EQ(r->stdout, "a\xFF"
                         "b");
    EXPECT_EQ(r->text(), "a\xEF\xBF\xBD"
                         "b");
    EXPECT_EQ(r->errorText(), "\xEF\xBF\xBD");
}

TEST(FixedCommand, ZeroTimeoutFailsAtOnceAndEndsTheChild) {
    test::TempDir dir;
    std::string pidFile = dir / "pid";
    auto start = std::chrono::steady_clock::now();
    // exec keeps the shell's process for sleep, so there is just one process to end.
    auto r = shellScript("echo $$ > " + pidFile + "; exec sleep 30").run(0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CommandFailure::timeout);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

TEST(FixedCommand, ChildIgnoringSigtermIsKilledAfterTheGrace) {
    test::TempDir dir;
    std::string pidFile = dir / "pid";
    // The shell and the sleep it starts both ignore SIGTERM. The run is ended
    // once the sleeper's pid is written, so both ignore it however slowly a
    // loaded machine starts them.
    std::stop_source source;
    // Both variables are written by the stopper thread and read only after its join.
    pid_t sleeper = 0;
    std::chrono::steady_clock::time_point stopped;
    std::thread stopper([&] {
        sleeper = readPidFile(pidFile, 20.0);
        stopped = std::chrono::steady_clock::now();
        source.request_stop();
    });
    // An ignored signal stays ignored across fork and exec, so the sleep inherits it from the
    // trap, and `wait` keeps the shell alive beside it. The 60 second limit plays no part; the
    // stop request ends the run, and the last argument sets the grace to 0.3 seconds.
    auto r = shellScript("trap '' TERM; sleep 30 & echo $! > " + pidFile + "; wait")
                 .run(60, FixedCommand::defaultEnvironment(), FixedCommand::defaultLimit, source.get_token(), 0.3);
    // Joined before the first ASSERT, since a failing one returns from the test and destroying a
    // joinable thread ends the program.
    stopper.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CommandFailure::timeout);
    // Killed after the grace, long before the sleeper would end.
    EXPECT_LT(secondsSince(stopped), 10.0);
    // 0 would mean the sleeper was never seen, and the check below would then say nothing about
    // it.
    ASSERT_GT(sleeper, 0);
    // The sleeper was started by the shell and not by this process, so the check on children alone
    // could miss it; it is followed by its pid.
    EXPECT_TRUE(endsWithin(sleeper, 10.0));
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

TEST(FixedCommand, BackgroundDescendantHoldingThePipeEndsInATimeout) {
    test::TempDir dir;
    std::string pidFile = dir / "pid";
    auto start = std::chrono::steady_clock::now();
    // The shell exits at once; its background child keeps stdout open. The
    // time limit leaves a loaded machine room to write the pid file first.
    auto r = shellScript("sleep 30 & echo $! > " + pidFile).run(1.5);
    ASSERT_FALSE(r.ok());
    // A pipe reaches its end only when the last writer closes it, so the run goes on after the
    // shell's exit until the 1.5 seconds are up.
    EXPECT_EQ(r.error(), CommandFailure::timeout);
    EXPECT_LT(secondsSince(start), 5.0);
    pid_t sleeper = readPidFile(pidFile);
    ASSERT_GT(sleeper, 0);
    // The shell was already gone when time ran out, so ending the direct child is not enough; the
    // descendant has to be reached as well.
    EXPECT_TRUE(endsWithin(sleeper, 5.0)) << "descendant " << sleeper << " survived";
}

TEST(FixedCommand, StopRequestGivesTimeoutNotPartialOutput) {
    std::stop_source source;
    std::thread stopper([&] {
        // Gives the shell time to write its first line, so that there is partial output to throw
        // away when the stop arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        source.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    auto r = shellScript("echo partial; sleep 30")
                 .run(60, FixedCommand::defaultEnvironment(), FixedCommand::defaultLimit, source.get_token());
    stopper.join();
    ASSERT_FALSE(r.ok());
    // A stop is reported as a timeout, and the line already printed is not handed out.
    EXPECT_EQ(r.error(), CommandFailure::timeout);
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(FixedCommand, ManyTimedOutRunsLeaveNoZombie) {
    for (int i = 0; i < 100; ++i) {
        // Odd rounds have no time at all, even ones 5 ms, so children are ended both right at
        // their start and a little later.
        auto r = FixedCommand{"/bin/sleep", {"30"}}.run(i % 2 ? 0.0 : 0.005);
        ASSERT_FALSE(r.ok());
        ASSERT_EQ(r.error(), CommandFailure::timeout);
    }
    // Checked once after all 100 runs: a child left unreaped in any round would still be listed
    // here.
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

} // namespace
} // namespace bw
