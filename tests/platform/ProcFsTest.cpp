/*
 * Checks the readers of /proc in two ways: the parsers get fixed text, including malformed lines
 * and extreme numbers, while the rest works on this process or on children started for the test. A
 * process ID can be used again after its process ends, so a run is identified by the ID together
 * with its start ticks. The tests of children depend on order: the run must be looked up while it
 * lives, then ended, then asked for again.
 */
#include "platform/ProcFs.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/Subprocess.hpp"
#include "support/RealUnits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace bw {
namespace {

TEST(ProcFs, ParsesStatLinesWhoseNameHoldsBlanksAndParentheses) {
    // Supplies the fields after the two CPU times; 987654 is the start tick that each good case
    // expects.
    auto tail = [](int threads) {
        return " 0 0 20 0 " + std::to_string(threads) + " 0 987654 1000 200 18446744073709551615";
    };
    // The name ends at the last closing parenthesis, so "7 (a) (b) c) Z" yields "a) (b) c" and the
    // state Z. An empty name is valid too.
    struct Case {
        std::string line;
        std::string comm;
        char state;
        int32_t ppid;
        uint64_t utime, stime, start;
        int32_t threads;
    } cases[] = {
        {"42 (sleep) S 1 42 42 0 -1 4194304 100 0 0 0 12 3" + tail(1), "sleep", 'S', 1, 12, 3, 987654, 1},
        {"7 (a) (b) c) Z 99 7 7 0 -1 0 0 0 0 0 1 2" + tail(3), "a) (b) c", 'Z', 99, 1, 2, 987654, 3},
        {"8 () t 5 8 8 0 -1 0 0 0 0 0 0 0" + tail(1), "", 't', 5, 0, 0, 987654, 1},
    };
    for (const auto& c : cases) {
        auto f = ProcFs::parseStat(c.line);
        ASSERT_TRUE(f) << c.line;
        EXPECT_EQ(f->comm, c.comm);
        EXPECT_EQ(f->state, c.state);
        EXPECT_EQ(f->ppid, c.ppid);
        EXPECT_EQ(f->userTicks, c.utime);
        EXPECT_EQ(f->systemTicks, c.stime);
        EXPECT_EQ(f->startTicks, c.start);
        EXPECT_EQ(f->threads, c.threads);
    }
    // In turn: no text, no parentheses, nothing after the state, a state of two letters, and a
    // user time that is not a number.
    for (const char* bad :
         {"", "42 sleep S 1", "42 (sleep) S", "42 (sleep) SS 1 2 3", "42 (x) S 1 1 1 0 -1 0 0 0 0 0 a 3"}) {
        EXPECT_FALSE(ProcFs::parseStat(bad)) << bad;
    }
}

TEST(ProcFs, FootprintIsResidentMinusShared) {
    // The second and third columns count pages: (300 - 100) * 4096 = 819200 bytes.
    EXPECT_EQ(ProcFs::parseFootprint("1000 300 100 10 0 200 0\n", 4096), 200 * 4096);
    EXPECT_EQ(ProcFs::parseFootprint("0 0 0 0 0 0 0\n", 4096), 0); // a zombie
    EXPECT_EQ(ProcFs::parseFootprint("9 5 8 0 0 0 0", 4096), 0);   // never negative
    // 2^62 pages of 4096 bytes make 2^74, which would overflow, so the result stops at the largest
    // signed value.
    EXPECT_EQ(ProcFs::parseFootprint("1 4611686018427387904 0", 4096), INT64_MAX);
    EXPECT_FALSE(ProcFs::parseFootprint("garbage", 4096));
}

TEST(ProcFs, UnixSocketTableGivesBoundPathsOnly) {
    std::string table = "Num       RefCount Protocol Flags    Type St Inode Path\n"
                        "0000000000000000: 00000002 00000000 00010000 0001 01 1001 /run/app/agent.sock\n"
                        "0000000000000000: 00000002 00000000 00010000 0001 01 1002 @abstract-name\n"
                        "0000000000000000: 00000003 00000000 00000000 0001 03 1003\n"
                        "0000000000000000: 00000002 00000000 00010000 0001 01 1004 /tmp/with blank.sock\n"
                        "0000000000000000: 00000002 00000000 00010000 0001 01 1005 relative.sock\n";
    // Entries are keyed by inode. The abstract name, the socket without a path and the relative
    // path are dropped, while a blank inside a path is kept.
    auto paths = ProcFs::parseUnixSockets(table);
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1001], "/run/app/agent.sock");
    EXPECT_EQ(paths[1004], "/tmp/with blank.sock");
}

TEST(ProcFs, ReadsThisProcessAndListsIt) {
    auto list = ProcFs::listPids();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->partial);
    EXPECT_NE(std::find(list->pids.begin(), list->pids.end(), ::getpid()), list->pids.end());
    // Reaching the cap is no error, but partial tells the caller that processes were left out.
    auto capped = ProcFs::listPids(1);
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->partial);
    EXPECT_EQ(capped->pids.size(), 1u);

    auto self = ProcFs::readStat(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->uid, ::geteuid());
    EXPECT_EQ(self->fields.ppid, ::getppid());
    EXPECT_EQ(self->fields.state, 'R');
    // The date of a start time stays the same however often it is asked for.
    EXPECT_EQ(ProcFs::startDate(self->fields.startTicks), ProcFs::startDate(self->fields.startTicks));
    // The start is worked out from clock ticks, so a second of slack is allowed below zero; the
    // upper bound expects the test program to be under an hour old.
    double age = Date::now().secondsSince(ProcFs::startDate(self->fields.startTicks));
    EXPECT_GT(age, -1.0);
    EXPECT_LT(age, 3600.0);
}

// Every descriptor listed for this process is still open afterwards: the
// listing's own is not among them.
TEST(ProcFs, ListingThisProcessGivesOnlyItsOpenDescriptors) {
    auto fds = ProcFs::listDescriptors(::getpid(), 4096);
    ASSERT_TRUE(fds);
    EXPECT_FALSE(fds->empty());
    for (int fd : *fds) EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd;
}

TEST(ProcFs, StatFileFailsOnceItsRunIsGone) {
    auto child = Subprocess::spawn({"/bin/sleep", {"30"}, {}, "/"});
    ASSERT_TRUE(child);
    auto file = ProcFs::StatFile::open(child->pid());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->read());
    child->terminate(1.0);
    // The file was opened while the child ran, yet must not answer for a later process with the
    // same ID. An unreaped child would still have a stat entry, so ESRCH also depends on terminate
    // having collected it.
    auto after = file->read();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), ESRCH);
}

TEST(ProcFs, SignalRunReachesOnlyTheSameRun) {
    auto child = Subprocess::spawn({"/bin/sleep", {"30"}, {}, "/"});
    ASSERT_TRUE(child);
    auto stat = ProcFs::readStat(child->pid());
    ASSERT_TRUE(stat);
    // A start tick that is off by one stands for another run with the same ID: nothing may be
    // sent, and the child must still be running.
    EXPECT_FALSE(ProcFs::signalRun(child->pid(), stat->fields.startTicks + 1, SIGTERM));
    EXPECT_FALSE(child->exited());
    EXPECT_TRUE(ProcFs::signalRun(child->pid(), stat->fields.startTicks, SIGTERM));
    EXPECT_EQ(child->reap(), SIGTERM);
    EXPECT_FALSE(ProcFs::signalRun(child->pid(), stat->fields.startTicks, SIGTERM));
}

// A process deep in cgroups (where this process may make them, as root) has
// a cgroup file longer than a page: it is read whole.
TEST(ProcFs, CgroupFileIsReadWhole) {
    test::RealUnits units;
    if (!units.available()) GTEST_SKIP() << "no cgroup can be made here";
    const std::string unit = "app-gnome-viewer-3.scope";
    const pid_t pid = units.start(unit, "/bin/sleep", {"60"});
    ASSERT_GT(pid, 0);
    const std::string file = "/proc/" + std::to_string(pid) + "/cgroup";
    // Cgroups below the unit, up to the longest path the folder's own path
    // leaves room for.
    auto text = BoundedRead::file(file, 1 << 20);
    ASSERT_TRUE(text);
    const size_t end = text->find("/" + unit + "\n");
    ASSERT_NE(end, std::string::npos);
    const size_t lineStart = text->rfind('\n', end) == std::string::npos ? 0 : text->rfind('\n', end) + 1;
    const size_t pathStart = text->find(':', text->find(':', lineStart) + 1) + 1;
    // Length of the path from its leading slash, after the line's second colon, to the end of the
    // unit's name. For "0::/a/" plus the 24-letter unit, that is 5 + 1 + 24 - 3 = 27.
    size_t length = end + 1 + unit.size() - pathStart;
    const size_t longest = 4'000;
    std::string below = unit;
    // Each level costs a slash and at least one letter, hence the + 2; without it a last name
    // could be empty. From 27, fifteen levels of 251 reach 3792, and a name of 207 letters fills
    // the rest to 4000.
    for (char name = 'a'; length + 2 <= longest; ++name) {
        const size_t size = std::min<size_t>(250, longest - length - 1);
        below += "/" + std::string(size, name);
        length += size + 1;
    }
    ASSERT_TRUE(units.make(below));
    ASSERT_TRUE(units.place(below, pid));
    text = BoundedRead::file(file, 1 << 20);
    ASSERT_TRUE(text);
    // Only a file above 4096 bytes can show that reading goes on past the first page.
    if (text->size() <= 4096) GTEST_SKIP() << "cgroup files this long cannot be made here";
    auto dir = ProcFs::RunDir::open(pid);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->cgroups(), *text);
}

} // namespace
} // namespace bw
