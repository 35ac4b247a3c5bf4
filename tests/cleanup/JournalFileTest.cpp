/*
 * Runs JournalFile against real files in a temporary folder, covering appending lines, replaying
 * them, and refusing a journal whose folder or file is not private. JournalFolder prepares the
 * bytes and modes on disk, and its lines() collects what a replay delivers. Where a failure or a
 * held lock must be seen in the middle of an append, the tests pass a JournalFileCalls whose write
 * or fsync is replaced. What matters afterwards is the bytes left in the file, so most checks read
 * it back directly.
 */
#include "cleanup/JournalFile.hpp"

#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

// A support folder (0700) holding a journal with the given bytes (0600).
struct JournalFolder {
    // The paths below are built from tmp, and file from support, so the members must stay in this
    // order.
    test::TempDir tmp;
    std::string support = tmp / "support";
    std::string file = support + "/journal.jsonl";

    void makeSupport() { ASSERT_EQ(::mkdir(support.c_str(), 0700), 0); }
    void writeJournal(const std::string& bytes) {
        // mkdir fails on an existing folder, so a test may call either makeSupport or
        // writeJournal, and just once per JournalFolder.
        makeSupport();
        tmp.write("support/journal.jsonl", bytes);
        // The mode is set explicitly because a journal that others may read is refused, which
        // would hide what a test is after.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    Result<std::vector<std::string>, JournalFileError> lines(const JournalFile& journal) {
        std::vector<std::string> out;
        auto r = journal.replayLines([&](std::string_view l) {
            // The view is copied into a string, so the result does not depend on how long the
            // replay keeps its buffer.
            out.emplace_back(l);
            return true;
        });
        // When the replay fails, the lines gathered so far are dropped and just the error is
        // returned.
        if (!r) return fail(r.error());
        return out;
    }
};

// JournalFolder is a base and not a part of the fixture itself, so a test can also make further
// folders of its own.
struct JournalFileTest : ::testing::Test, JournalFolder {};

using Lines = std::vector<std::string>;
bool isUnavailable(const JournalFileError& e) { return e.kind == JournalFileError::Kind::unavailable; }

TEST_F(JournalFileTest, MissingFolderOrFileIsAnEmptyJournal) {
    JournalFile journal(support);
    EXPECT_EQ(*lines(journal), Lines{});
    makeSupport();
    EXPECT_EQ(*lines(journal), Lines{});
    EXPECT_FALSE(std::ifstream(file).good()); // reading never creates it
}

TEST_F(JournalFileTest, FirstAppendMakesThePrivateFolderButNeverItsParent) {
    JournalFile journal(support);
    ASSERT_TRUE(journal.appendLine("{\"a\":1}").ok());
    ASSERT_TRUE(journal.appendLine("{\"b\":2}").ok());
    EXPECT_EQ(test::slurp(file), "{\"a\":1}\n{\"b\":2}\n");
    struct stat st {};
    ASSERT_EQ(::stat(support.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*lines(journal), (Lines{"{\"a\":1}", "{\"b\":2}"}));

    // The parent "missing" does not exist. An append makes the support folder alone, so this one
    // fails and does not build the whole path.
    JournalFile orphan(tmp / "missing/support");
    auto r = orphan.appendLine("{}");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isUnavailable(r.error()));
}

TEST_F(JournalFileTest, TornLastLineIsSkippedThenCutByTheNextAppend) {
    // The last newline ends byte 9, so "thr" is an unfinished line. Replay leaves it in the file;
    // the append cuts the file back to 9 bytes and then writes "four" with its newline.
    writeJournal("one\n\ntwo\nthr");
    JournalFile journal(support);
    EXPECT_EQ(*lines(journal), (Lines{"one", "two"})); // the empty line is skipped too
    ASSERT_TRUE(journal.appendLine("four").ok());
    EXPECT_EQ(test::slurp(file), "one\n\ntwo\nfour\n");
}

TEST_F(JournalFileTest, ASingleTornLineIsCutToNothing) {
    // Longer than one tail block, so the backwards search crosses blocks.
    writeJournal(std::string(10000, 'x'));
    JournalFile journal(support);
    EXPECT_EQ(*lines(journal), Lines{});
    ASSERT_TRUE(journal.appendLine("new").ok());
    EXPECT_EQ(test::slurp(file), "new\n");
}

TEST_F(JournalFileTest, LinesLongerThanAChunkAreWhole) {
    std::string big(200 * 1024, 'y');
    // The odd byte far inside the line would show up in the comparison if pieces of the line were
    // lost or joined in the wrong order.
    big[70000] = 'z';
    writeJournal("a\n" + big + "\nb\n");
    JournalFile journal(support);
    EXPECT_EQ(*lines(journal), (Lines{"a", big, "b"}));
}

TEST_F(JournalFileTest, ALineFunctionCanStopTheReplay) {
    writeJournal("a\nb\nc\n");
    JournalFile journal(support);
    Lines seen;
    auto r = journal.replayLines([&](std::string_view l) {
        seen.emplace_back(l);
        // Returning false for "b" ends the replay with the error kind stopped. "b" itself has been
        // delivered by then, and "c" never is.
        return l != "b";
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, JournalFileError::Kind::stopped);
    EXPECT_EQ(seen, (Lines{"a", "b"}));
}

TEST_F(JournalFileTest, UnsafeFolderOrFileMakesTheJournalUnavailable) {
    struct Case {
        const char* what;
        std::function<void(JournalFolder&)> arrange;
    };
    // Each case starts from a valid journal and spoils one property, so the refusal can have no
    // other cause.
    std::vector<Case> cases = {
        {"journal 0644", [](JournalFolder& f) { ::chmod(f.file.c_str(), 0644); }},
        {"folder 0755", [](JournalFolder& f) { ::chmod(f.support.c_str(), 0755); }},
        {"second hard link", [](JournalFolder& f) { ::link(f.file.c_str(), (f.tmp / "other-link").c_str()); }},
        {"symbolic link in place of the file",
         [](JournalFolder& f) {
             // The link's target is itself a private file with a valid line, which leaves the
             // symbolic link as the reason to refuse.
             f.tmp.write("elsewhere.jsonl", "a\n");
             ::chmod((f.tmp / "elsewhere.jsonl").c_str(), 0600);
             ::unlink(f.file.c_str());
             ::symlink((f.tmp / "elsewhere.jsonl").c_str(), f.file.c_str());
         }},
        {"symbolic link on the folder's path",
         [](JournalFolder& f) {
             ::rename(f.support.c_str(), (f.tmp / "real").c_str());
             ::symlink((f.tmp / "real").c_str(), f.support.c_str());
         }},
    };
    // Giving a file to another user takes root's rights, so these two cases are added just when
    // the tests run as root.
    if (::geteuid() == 0) {
        cases.push_back({"journal of another user", [](JournalFolder& f) { ::chown(f.file.c_str(), 65534, 65534); }});
        cases.push_back({"folder of another user", [](JournalFolder& f) { ::chown(f.support.c_str(), 65534, 65534); }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JournalFolder f; // a folder of its own per case
        f.writeJournal("a\n");
        c.arrange(f);
        JournalFile journal(f.support);
        auto replay = f.lines(journal);
        ASSERT_FALSE(replay.ok());
        EXPECT_TRUE(isUnavailable(replay.error()));
        auto append = journal.appendLine("b");
        ASSERT_FALSE(append.ok());
        EXPECT_TRUE(isUnavailable(append.error()));
    }
}

// Tells the journal's descriptor from its folder's, as both may be passed to fsync. A failing
// fstat counts as not regular.
bool isRegularFd(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

TEST_F(JournalFileTest, FailedWriteOrSyncTakesTheAppendBack) {
    writeJournal("kept\ntorn");
    // The file's fsync fails (the folder's succeeds).
    JournalFileCalls syncFails;
    syncFails.fsync = [](int fd) {
        if (isRegularFd(fd)) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    auto r = JournalFile(support, syncFails).appendLine("lost");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isUnavailable(r.error()));
    EXPECT_EQ(test::slurp(file), "kept\n"); // old length, torn line already cut

    // A write that fails after writing part of the line.
    JournalFileCalls writeFails;
    int calls = 0;
    // The first call really puts "par" in the file, which grows from 5 to 8 bytes, and the second
    // reports a full disk. The append must then cut the file back to 5.
    writeFails.write = [&](int fd, const void* data, std::size_t) -> ssize_t {
        if (++calls == 1) return ::write(fd, data, 3);
        errno = ENOSPC;
        return -1;
    };
    r = JournalFile(support, writeFails).appendLine("partial");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(test::slurp(file), "kept\n");
}

TEST_F(JournalFileTest, ShortWritesAndInterruptionsStillWriteTheWholeLine) {
    writeJournal("");
    JournalFileCalls dribble;
    int calls = 0;
    // Odd calls write at most two bytes and even calls fail with EINTR. The 11 bytes of the line
    // and its newline take six writes with five interruptions between them, and none may lose or
    // repeat a byte.
    dribble.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, 2));
    };
    ASSERT_TRUE(JournalFile(support, dribble).appendLine("0123456789").ok());
    EXPECT_EQ(test::slurp(file), "0123456789\n");
}

// Whether another open file description could take the lock now.
bool canLock(const std::string& path, int operation) {
    // flock belongs to the open file description, so this separate open competes with the
    // journal's lock even within one process. Closing the descriptor on return gives up a lock
    // taken here.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // LOCK_NB makes a refused lock return at once. Waiting would hang the test, as the callers run
    // while the journal holds its lock. A failed open also gives false.
    return fd && ::flock(fd.get(), operation | LOCK_NB) == 0;
}

TEST_F(JournalFileTest, ReplayHoldsASharedLockAndAppendAnExclusiveOne) {
    writeJournal("a\n");
    JournalFile journal(support);
    // Starting from false makes the test fail if the line function is never called.
    bool sharedHeld = false;
    ASSERT_TRUE(journal
                    .replayLines([&](std::string_view) {
                        // A shared lock shows itself by refusing an exclusive one while still
                        // granting another shared one.
                        sharedHeld = !canLock(file, LOCK_EX) && canLock(file, LOCK_SH);
                        return true;
                    })
                    .ok());
    EXPECT_TRUE(sharedHeld);

    JournalFileCalls probe;
    bool exclusiveHeld = false;
    probe.write = [&](int fd, const void* data, std::size_t size) {
        // Here even a shared lock is refused, which just an exclusive holder can cause. The probe
        // sits in write because the lock has to be held at that moment.
        exclusiveHeld = !canLock(file, LOCK_SH);
        return ::write(fd, data, size);
    };
    ASSERT_TRUE(JournalFile(support, probe).appendLine("b").ok());
    EXPECT_TRUE(exclusiveHeld);
}

} // namespace
} // namespace bw
