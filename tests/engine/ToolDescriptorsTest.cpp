// A system tool started while this process holds the journal's lock gets
// standard input, output and error and nothing else, so no tool can keep
// the lock (or any other descriptor of ours) alive.

#include "cleanup/JournalFile.hpp"
#include "support/TempDir.hpp"
#include "system/AppleTool.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

namespace bw {
namespace {

TEST(ToolDescriptors, ChildGetsOnlyTheStandardDescriptorsWhileTheJournalIsLocked) {
    test::TempDir dir;
    JournalFile journal(dir / "support");
    ASSERT_TRUE(journal.appendLine("{}").ok());
    std::optional<AppleTool::Capture> listed;
    bool exclusiveRefused = false;
    auto replayed = journal.replayLines([&](std::string_view) {
        // ls lists the descriptors of the shell that started it.
        listed = AppleTool::capture("/bin/sh", {"-c", "ls /proc/$$/fd"}, 10, std::nullopt, true);
        // The replay's shared lock is held right now.
        int probe = ::open(journal.path().c_str(), O_RDONLY | O_CLOEXEC);
        exclusiveRefused = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
        if (probe >= 0) ::close(probe);
        return true;
    });
    ASSERT_TRUE(replayed.ok());
    EXPECT_TRUE(exclusiveRefused);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->output, "0\n1\n2\n");
}

} // namespace
} // namespace bw
