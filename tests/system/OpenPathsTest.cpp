#include "ProcessTestSupport.hpp"
#include "support/AsNobody.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

// A forked child that works in `folder`, holds `file` open and listens on a
// Unix-domain socket at `socketPath`, until it is killed.
class Holder {
public:
    Holder(const std::string& folder, const std::string& file, const std::string& socketPath) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
            int fd = ::open(file.c_str(), O_RDONLY);
            int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            bool ok = ::chdir(folder.c_str()) == 0 && fd >= 0 && s >= 0 &&
                      ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(s, 1) == 0;
            char byte = ok ? 1 : 0;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        ssize_t n = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        if (n != 1 || byte != 1) throw std::runtime_error("holder did not start");
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST(OpenPaths, FindsWorkingFolderOpenFileAndListeningSocketOfAChild) {
    test::TempDir dir;
    std::string work = dir.mkdir("work");
    std::string file = dir.write("held/data.bin", "x");
    std::string sock = dir / "held/listen.sock";
    dir.write("held/unused.txt", "y");
    Holder holder(work, file, sock);

    std::set<std::string> expected = {work, file, sock};
    // The whole table (other processes come and go, so completeness is not
    // asserted here).
    auto all = ProcessReader::openPaths({dir.path()}, 10.0);
    EXPECT_EQ(all.paths, expected);

    // Only the child: every read of it succeeds, so the answer is complete.
    auto probes = ProcessTableProbes::system();
    probes.listPIDs = [&] { return std::optional(std::vector<int32_t>{holder.pid()}); };
    for (bool prefer : {false, true}) {
        auto mine = ProcessReader::openPaths({dir / "nothing-here", dir.path()}, 10.0, prefer, {}, probes);
        EXPECT_EQ(mine.paths, expected);
        EXPECT_TRUE(mine.complete) << "prefer " << prefer;
    }

    // A dotted root is matched by its normal form; a root outside finds nothing.
    auto dotted = ProcessReader::openPaths({dir.path() + "/held/../held"}, 10.0, false, {}, probes);
    EXPECT_EQ(dotted.paths, (std::set<std::string>{file, sock}));
    EXPECT_TRUE(ProcessReader::openPaths({dir / "elsewhere"}, 10.0, false, {}, probes).paths.empty());

    auto none = ProcessReader::openPaths({dir.path()}, 0.0);
    EXPECT_TRUE(none.paths.empty());
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.timedOut);

    std::stop_source stop;
    stop.request_stop();
    const OpenPaths stopped = ProcessReader::openPaths({dir.path()}, 10.0, false, stop.get_token(), probes);
    EXPECT_FALSE(stopped.complete);
    EXPECT_TRUE(stopped.timedOut);
}

// A forked child whose first thread ends while a second one works in
// `folder` and holds `file` open, until it is killed.
class LeaderlessHolder {
public:
    LeaderlessHolder(const std::string& folder, const std::string& file) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            static std::string held;
            static int signal;
            held = file;
            signal = ready[1];
            if (::chdir(folder.c_str()) != 0) ::_exit(1);
            pthread_t thread;
            auto hold = [](void*) -> void* {
                char byte = ::open(held.c_str(), O_RDONLY) >= 0 ? 1 : 0;
                if (::write(signal, &byte, 1) != 1) ::_exit(1);
                for (;;) ::pause();
            };
            if (::pthread_create(&thread, nullptr, hold, nullptr) != 0) ::_exit(1);
            // The first thread alone ends, as with pthread_exit, without
            // unwinding through the test's frames.
            ::syscall(SYS_exit, 0);
        }
        ::close(ready[1]);
        char byte = 0;
        ssize_t n = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        if (n != 1 || byte != 1 || !test::waitForState(pid_, "Z")) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            throw std::runtime_error("holder did not start");
        }
    }
    ~LeaderlessHolder() {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A process whose first thread has ended shows the kernel a zombie with no
// folders or descriptors of its own; the thread still running holds the
// file as a plain process would. Both sweeps find it, and stay complete (the
// sweep of every user's processes, as for old temporary files, among them).
TEST(OpenPaths, FindsWhatARunningThreadHoldsAfterTheFirstThreadEnded) {
    test::TempDir dir;
    const std::string work = dir.mkdir("work");
    const std::string session = dir.write("sessions/a/run.jsonl", "x");
    const std::string plainFile = dir.write("sessions/b/run.jsonl", "y");
    const std::string sock = dir / "sessions/b/listen.sock";
    Holder plain(work, plainFile, sock);
    LeaderlessHolder leaderless(work, session);

    EXPECT_EQ(ProcessReader::openPaths({dir / "sessions"}, 10.0, true).paths,
              (std::set<std::string>{session, plainFile, sock}));

    auto probes = ProcessTableProbes::system();
    probes.listPIDs = [&] { return std::optional(std::vector<int32_t>{plain.pid(), leaderless.pid()}); };
    for (bool prefer : {false, true}) {
        const OpenPaths open = ProcessReader::openPaths({dir.path()}, 10.0, prefer, {}, probes);
        EXPECT_EQ(open.paths, (std::set<std::string>{work, session, plainFile, sock})) << "prefer " << prefer;
        EXPECT_TRUE(open.complete) << "prefer " << prefer;
    }
}

// Seen by a user who may not read them, other users' processes (here the
// test program and its child, both root's, and whatever else runs on the
// machine) deny their descriptors. The sweep is complete all the same, with or
// without preferring the current user; what it cannot see is not in use by
// this user's own processes.
TEST(OpenPaths, OtherUsersUnreadableProcessesLeaveTheSweepComplete) {
    if (::geteuid() != 0) {
        // Already an ordinary user: the init process is another user's.
        auto probes = ProcessTableProbes::system();
        auto init = probes.readInfo(1);
        if (!init || init->uid == ::getuid()) GTEST_SKIP() << "no process of another user to sweep";
        probes.listPIDs = [] { return std::optional(std::vector<int32_t>{1, ::getpid()}); };
        EXPECT_TRUE(ProcessReader::openPaths({"/tmp"}, 10.0, false, {}, probes).complete);
        return;
    }
    test::TempDir dir;
    std::string work = dir.mkdir("work");
    std::string file = dir.write("held/data.bin", "x");
    Holder holder(work, file, dir / "held/listen.sock");
    const pid_t held = holder.pid();
    // This user's own view of the whole table: processes that deny even root
    // (the init of an enclosing container) do not count either.
    EXPECT_TRUE(ProcessReader::openPaths({dir.path()}, 10.0, true).complete);
    const int status = test::exitAsNobody([&] {
        auto probes = ProcessTableProbes::system();
        probes.listPIDs = [&] { return std::optional(std::vector<int32_t>{1, held, ::getpid()}); };
        const OpenPaths preferred = ProcessReader::openPaths({dir.path()}, 10.0, true, {}, probes);
        const OpenPaths strict = ProcessReader::openPaths({dir.path()}, 10.0, false, {}, probes);
        const OpenPaths machine = ProcessReader::openPaths({dir.path()}, 10.0, true);
        return preferred.complete && strict.complete && machine.complete;
    });
    EXPECT_EQ(status, 0) << "1: a check failed, 2: no switch to nobody";
}

// A forked child that keeps a few short-lived children of its own running,
// each opening a file and ending within a few milliseconds, and opens and
// closes the file itself in between, until it is killed.
class ChurningChild {
public:
    explicit ChurningChild(const std::string& file) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        for (unsigned round = 0;; ++round) {
            if (::fork() == 0) {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                ::usleep(1000 + round % 3 * 1000);
                if (fd >= 0) ::close(fd);
                ::_exit(0);
            }
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ::usleep(500);
            if (fd >= 0) ::close(fd);
            // Up to four run at once; the ended ones are reaped as they go.
            if (round % 4 == 3) {
                while (::waitpid(-1, nullptr, 0) > 0) {
                }
            }
        }
    }
    ~ChurningChild() {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Descriptors that close and processes that end between the listing and the
// read hold nothing open: the sweep stays complete while this program's own
// thread and a child's short-lived children churn, in both modes.
TEST(OpenPaths, StaysCompleteWhileDescriptorsAndProcessesComeAndGo) {
    test::TempDir dir;
    const std::string file = dir.write("churn/data.bin", "x");
    ChurningChild child(file); // forked before any thread starts
    std::atomic<bool> done = false;
    std::thread opener([&] {
        while (!done) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // This program, the child and its children; other processes of the
    // machine (zombies among them) are not this test's to judge.
    auto probes = ProcessTableProbes::system();
    const pid_t self = ::getpid();
    probes.listPIDs = [&]() -> std::optional<std::vector<int32_t>> {
        auto all = ProcFs::listPids();
        if (!all) return std::nullopt;
        std::vector<int32_t> ours;
        for (int32_t pid : all->pids) {
            if (pid == self || pid == child.pid()) {
                ours.push_back(pid);
            } else if (auto stat = ProcFs::readStat(pid); stat && stat->fields.ppid == child.pid()) {
                ours.push_back(pid);
            }
        }
        return ours;
    };
    int incomplete[2] = {0, 0};
    constexpr int sweeps = 150;
    for (int i = 0; i < sweeps; ++i) {
        for (bool prefer : {false, true}) {
            const OpenPaths open = ProcessReader::openPaths({dir.path()}, 60.0, prefer, {}, probes);
            if (!open.complete) ++incomplete[prefer];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
    opener.join();
    EXPECT_EQ(incomplete[0], 0) << "of " << sweeps << " sweeps of every user's processes";
    EXPECT_EQ(incomplete[1], 0) << "of " << sweeps << " sweeps preferring the current user";
}

// A thread of a scripted process.
struct FakeThread {
    int32_t tid = 0;
    char state = 'S';
    uint32_t flags = 0;
};

// A scripted process table for the completeness rules.
struct FakeProcess {
    uint32_t uid = ::getuid();
    char state = 'S';
    int threads = 1;
    uint32_t flags = 0;
    int infoError = 0;               // first read fails with this
    bool endsAfterFirstRead = false; // second read fails
    int listError = 0;
    std::map<std::string, std::string> links{}; // "cwd", "root", "fd/N" to target
    std::map<std::string, int> linkErrors{};
    std::vector<int> fds{};
    // Its threads, the first one's id the process's; what thread T holds is
    // under "task/T/" in `links` and `taskFds`.
    std::vector<FakeThread> tasks{};
    int taskListError = 0;
    std::map<int32_t, std::vector<int>> taskFds{};
    bool firstThreadEndsAfterFirstRead = false; // later reads show a zombie
};

struct FakeTable {
    std::map<int32_t, FakeProcess> processes;
    std::map<int32_t, int> infoReads;
    std::set<std::string> deletedLinks;
    ProcFs::UnixSocketPaths sockets;

    ProcessTableProbes probes() {
        ProcessTableProbes p;
        p.listPIDs = [this] {
            std::vector<int32_t> pids;
            for (const auto& [pid, proc] : processes) pids.push_back(pid);
            return std::optional(pids);
        };
        p.readInfo = [this](int32_t pid) -> Result<ProcessInfo, int> {
            const FakeProcess& f = processes.at(pid);
            int n = ++infoReads[pid];
            if (f.infoError) return fail(f.infoError);
            if (n > 1 && f.endsAfterFirstRead) return fail(ENOENT);
            ProcessInfo info;
            info.pid = pid;
            info.uid = f.uid;
            info.fields.state = n > 1 && f.firstThreadEndsAfterFirstRead ? 'Z' : f.state;
            info.fields.threads = f.threads;
            info.fields.flags = f.flags;
            info.fields.startTicks = 1000 + static_cast<uint64_t>(pid);
            return info;
        };
        p.readLink = [this](int32_t pid, const std::string& leaf) -> Result<std::string, int> {
            const FakeProcess& f = processes.at(pid);
            if (auto e = f.linkErrors.find(leaf); e != f.linkErrors.end()) return fail(e->second);
            if (auto l = f.links.find(leaf); l != f.links.end()) return l->second;
            return std::string("/");
        };
        p.listDescriptors = [this](int32_t pid, int32_t thread) -> Result<std::vector<int>, int> {
            const FakeProcess& f = processes.at(pid);
            if (thread) {
                auto fds = f.taskFds.find(thread);
                return fds == f.taskFds.end() ? std::vector<int>() : fds->second;
            }
            if (f.listError) return fail(f.listError);
            return f.fds;
        };
        p.listThreads = [this](int32_t pid) -> Result<ProcFs::PidList, int> {
            const FakeProcess& f = processes.at(pid);
            if (f.taskListError) return fail(f.taskListError);
            ProcFs::PidList list;
            for (const FakeThread& t : f.tasks) list.pids.push_back(t.tid);
            return list;
        };
        p.readThread = [this](int32_t pid, int32_t tid) -> Result<ProcFs::StatFields, int> {
            for (const FakeThread& t : processes.at(pid).tasks) {
                if (t.tid == tid) return ProcFs::StatFields{.state = t.state, .flags = t.flags, .threads = 0};
            }
            return fail(ENOENT);
        };
        p.deleted = [this](int32_t pid, const std::string& leaf) {
            return deletedLinks.count(std::to_string(pid) + "/" + leaf) > 0;
        };
        p.unixSockets = [this] { return std::optional(sockets); };
        return p;
    }
};

TEST(OpenPaths, EmptyAndMissingProcessLists) {
    FakeTable table;
    auto probes = table.probes();
    auto empty = ProcessReader::openPaths({"/"}, 1.0, false, {}, probes);
    EXPECT_TRUE(empty.complete);
    EXPECT_TRUE(empty.paths.empty());
    probes.listPIDs = [] { return std::optional<std::vector<int32_t>>(); };
    auto missing = ProcessReader::openPaths({"/"}, 1.0, false, {}, probes);
    EXPECT_FALSE(missing.complete);
    EXPECT_TRUE(missing.paths.empty());
}

TEST(OpenPaths, CompletenessRules) {
    const uint32_t me = ::getuid();
    const uint32_t other = me + 1;
    struct Case {
        const char* what;
        FakeProcess process;
        bool completeWithoutPrefer;
        bool completeWithPrefer;
    } cases[] = {
        {"readable process", {}, true, true},
        // Without its first read the owner is unknown.
        {"other user denies access", {.uid = other, .infoError = EACCES}, false, true},
        {"other user denies with EPERM", {.uid = other, .infoError = EPERM}, false, true},
        {"first read fails otherwise", {.infoError = EIO}, false, false},
        // A process or descriptor gone since the listing holds nothing.
        {"gone before its first read", {.infoError = ENOENT}, true, true},
        {"ended before its first read", {.infoError = ESRCH}, true, true},
        {"ends before its descriptors are listed", {.endsAfterFirstRead = true, .listError = ENOENT}, true, true},
        {"ends after an unreadable descriptor",
         {.endsAfterFirstRead = true, .linkErrors = {{"fd/3", EIO}}, .fds = {3}},
         true,
         true},
        // Folders or a descriptor list gone while the process still runs.
        {"descriptor list gone from a running process", {.listError = ENOENT}, false, false},
        {"working folder gone from a running process", {.linkErrors = {{"cwd", ENOENT}}}, false, false},
        // The kernel never shows another user's descriptors or folders.
        {"other user's descriptors unreadable", {.uid = other, .listError = EACCES}, true, true},
        {"other user's folders denied",
         {.uid = other, .listError = EACCES, .linkErrors = {{"cwd", EACCES}, {"root", EACCES}}},
         true,
         true},
        {"other user's descriptor denied", {.uid = other, .linkErrors = {{"fd/3", EPERM}}, .fds = {3}}, true, true},
        {"other user's descriptors unreadable otherwise", {.uid = other, .listError = EIO}, false, true},
        {"other user's process ends while read",
         {.uid = other, .endsAfterFirstRead = true, .linkErrors = {{"fd/3", EACCES}}, .fds = {3}},
         true,
         true},
        {"ends after listing", {.endsAfterFirstRead = true, .linkErrors = {{"fd/3", ENOENT}}, .fds = {3}}, true, true},
        {"descriptor closed meanwhile", {.linkErrors = {{"fd/3", ENOENT}}, .fds = {3}}, true, true},
        {"descriptor gone with its process", {.linkErrors = {{"fd/3", ESRCH}}, .fds = {3}}, true, true},
        // A process of this user that denies access (the init of an enclosing
        // container seen by its root) is no process of the user's session.
        {"descriptor denied", {.linkErrors = {{"fd/3", EACCES}}, .fds = {3}}, false, true},
        {"working folder denied", {.linkErrors = {{"cwd", EACCES}}}, false, true},
        {"descriptor list denied", {.listError = EPERM}, false, true},
        {"descriptor unreadable otherwise", {.linkErrors = {{"fd/3", EIO}}, .fds = {3}}, false, false},
        {"working folder unreadable otherwise", {.linkErrors = {{"cwd", EIO}}}, false, false},
        {"descriptor list unreadable otherwise", {.listError = EIO}, false, false},
        {"open file without a path", {.links = {{"fd/3", ""}}, .fds = {3}}, false, false},
        {"other user's file without a path", {.uid = other, .links = {{"fd/3", ""}}, .fds = {3}}, false, true},
        {"pipes, sockets and event descriptors",
         {.links = {{"fd/0", "pipe:[12]"}, {"fd/1", "socket:[77]"}, {"fd/2", "anon_inode:[eventfd]"}},
          .fds = {0, 1, 2}},
         true,
         true},
        {"zombie", {.state = 'Z', .linkErrors = {{"cwd", ENOENT}, {"root", ENOENT}}}, true, true},
        {"exiting, its folders released",
         {.flags = 0x4, .linkErrors = {{"cwd", ENOENT}, {"root", ENOENT}}},
         true,
         true},
        // The first thread ended or is ending, another still runs and holds
        // what it opened: the process is read through that one.
        {"first thread exiting, another running",
         {.threads = 2,
          .flags = 0x4,
          .linkErrors = {{"cwd", ENOENT}, {"root", ENOENT}},
          .tasks = {{.tid = 10, .flags = 0x4}, {.tid = 11}}},
         true,
         true},
        {"zombie leader of a running thread",
         {.state = 'Z', .threads = 2, .linkErrors = {{"cwd", ENOENT}, {"root", ENOENT}}, .tasks = {{10, 'Z'}, {11}}},
         true,
         true},
        {"zombie leader of a running thread that cannot be read",
         {.state = 'Z', .threads = 2, .linkErrors = {{"task/11/cwd", EIO}}, .tasks = {{10, 'Z'}, {11}}},
         false,
         false},
        {"zombie leader whose threads cannot be listed",
         {.state = 'Z', .threads = 2, .taskListError = EIO},
         false,
         false},
        {"other user's zombie leader, its running thread denied",
         {.uid = other,
          .state = 'Z',
          .threads = 2,
          .linkErrors = {{"cwd", ENOENT}, {"root", ENOENT}, {"task/11/cwd", EACCES}, {"task/11/root", EACCES}},
          .tasks = {{10, 'Z'}, {11}}},
         true,
         true},
        {"zombie leader whose other threads are exiting",
         {.state = 'Z',
          .threads = 3,
          .linkErrors = {{"cwd", ENOENT}, {"root", ENOENT}, {"task/11/cwd", ENOENT}, {"task/12/cwd", ENOENT}},
          .tasks = {{10, 'Z'}, {11, 'R', 0x4}, {12, 'S', 0x4}}},
         true,
         true},
    };
    for (const auto& c : cases) {
        for (bool prefer : {false, true}) {
            FakeTable table;
            table.processes[10] = c.process;
            auto r = ProcessReader::openPaths({"/data"}, 10.0, prefer, {}, table.probes());
            EXPECT_EQ(r.complete, prefer ? c.completeWithPrefer : c.completeWithoutPrefer)
                << c.what << (prefer ? " (prefer current user)" : "");
            EXPECT_FALSE(r.timedOut) << c.what;
        }
    }
}

// The first thread ends after the process was first read: its own folder
// then lists nothing, and the other thread's shows what it holds.
TEST(OpenPaths, ReadsThroughARunningThreadWhenTheFirstEndsMeanwhile) {
    FakeTable table;
    table.processes[30] = {.threads = 2,
                           .links = {{"task/31/fd/3", "/data/held.jsonl"}},
                           .tasks = {{30, 'Z'}, {31}},
                           .taskFds = {{31, {3}}},
                           .firstThreadEndsAfterFirstRead = true};
    for (bool prefer : {false, true}) {
        table.infoReads.clear();
        const OpenPaths open = ProcessReader::openPaths({"/data"}, 10.0, prefer, {}, table.probes());
        EXPECT_EQ(open.paths, std::set<std::string>{"/data/held.jsonl"}) << "prefer " << prefer;
        EXPECT_TRUE(open.complete) << "prefer " << prefer;
    }
}

TEST(OpenPaths, MatchesPathsUnderTheRootsOnly) {
    FakeTable table;
    FakeProcess p;
    p.links = {{"cwd", "/data/project"},          {"root", "/"},
               {"fd/3", "/data/file.txt"},        {"fd/4", "/data/old.txt (deleted)"},
               {"fd/5", "/data/named (deleted)"}, {"fd/6", "/database/x"},
               {"fd/7", "socket:[501]"},          {"fd/8", "socket:[502]"},
               {"fd/9", "/data/a/../b"}};
    p.fds = {3, 4, 5, 6, 7, 8, 9};
    table.processes[20] = p;
    table.deletedLinks = {"20/fd/4"}; // fd 5's file is really named so
    table.sockets = {{501, "/data/run/app.sock"}, {502, "/elsewhere.sock"}};

    auto r = ProcessReader::openPaths({"/data"}, 10.0, false, {}, table.probes());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.paths, (std::set<std::string>{"/data/project", "/data/file.txt", "/data/named (deleted)",
                                              "/data/run/app.sock", "/data/b"}));
    // The root folder "/" of a process counts only when "/" is a root.
    table.infoReads.clear();
    auto everything = ProcessReader::openPaths({"/"}, 10.0, false, {}, table.probes());
    EXPECT_EQ(everything.paths.count("/"), 1u);
}

} // namespace
} // namespace bw
