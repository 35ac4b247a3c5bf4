#include "agent/AgentSocketSetup.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

// Whatever stands at the lock's path, only a regular file of this user's
// with no other name is taken as the lock. Anything else fails every claim
// with what it is, is told the same to a tool that looks, and is left as it
// was, along with whatever it points to or holds.
TEST(AgentSocketSetup, OnlyALockFileOfTheUsersOwnIsTaken) {
    struct Case {
        const char* what;
        // Puts the thing at `lock`; `aside` is a folder of the test's beside the support folder.
        std::function<void(const std::string& lock, const std::string& aside)> make;
        std::optional<LockObstacle> obstacle;
    };
    const std::vector<Case> cases = {
        {"a lock file left by an earlier run",
         [](const std::string& lock, const std::string&) { ASSERT_EQ(::close(::creat(lock.c_str(), 0600)), 0); },
         std::nullopt},
        {"a link to a file of the user's",
         [](const std::string& lock, const std::string& aside) {
             ASSERT_EQ(::symlink((aside + "/notes").c_str(), lock.c_str()), 0);
         },
         LockObstacle::symbolicLink},
        {"a link to nothing",
         [](const std::string& lock, const std::string& aside) {
             ASSERT_EQ(::symlink((aside + "/missing").c_str(), lock.c_str()), 0);
         },
         LockObstacle::symbolicLink},
        {"a link to a folder",
         [](const std::string& lock, const std::string& aside) {
             ASSERT_EQ(::symlink(aside.c_str(), lock.c_str()), 0);
         },
         LockObstacle::symbolicLink},
        {"a folder of the user's",
         [](const std::string& lock, const std::string&) {
             ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
             ASSERT_EQ(::close(::creat((lock + "/kept").c_str(), 0600)), 0);
         },
         LockObstacle::folder},
        {"a FIFO", [](const std::string& lock, const std::string&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
         LockObstacle::notARegularFile},
        {"a second name of the user's file",
         [](const std::string& lock, const std::string& aside) {
             ASSERT_EQ(::link((aside + "/notes").c_str(), lock.c_str()), 0);
         },
         LockObstacle::otherNames},
        {"another user's file",
         [](const std::string& lock, const std::string&) {
             ASSERT_EQ(::close(::creat(lock.c_str(), 0644)), 0);
             if (::chown(lock.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a file to nobody here";
         },
         LockObstacle::otherOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string support = dir.mkdir("support");
        const std::string aside = dir.mkdir("aside");
        const std::string notes = dir.write("aside/notes", "mine");
        const std::string lock = AgentSocketSetup::lockPath(support);
        // The start names its folder as given, the tool as the socket's parent.
        EXPECT_EQ(lock, support + "/brimwell.lock");
        EXPECT_EQ(AgentSocketSetup::lockPath(support + "/"), lock);
        c.make(lock, aside);
        if (::testing::Test::IsSkipped()) continue;
        struct stat before {};
        ASSERT_EQ(::lstat(lock.c_str(), &before), 0);

        const auto blocked = AgentSocketSetup::lockBlocked(support);
        auto claim = AgentSocketSetup::claimFolder(support);
        if (!c.obstacle) {
            EXPECT_EQ(blocked, std::nullopt);
            ASSERT_TRUE(claim) << claim.error().operation;
            EXPECT_TRUE(AgentSocketSetup::held(support));
            EXPECT_EQ(AgentSocketSetup::holder(support), ::getpid());
            continue;
        }
        EXPECT_EQ(blocked, (LockBlocked{lock, *c.obstacle}));
        ASSERT_FALSE(claim);
        EXPECT_EQ(lockObstacleOf(claim.error()), c.obstacle) << claim.error().operation << " " << claim.error().code;
        EXPECT_FALSE(AgentSocketSetup::held(support));

        // Left as it was: the same entry, and what it names unchanged.
        struct stat after {};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(test::slurp(notes), "mine");
        EXPECT_NE(::access((aside + "/missing").c_str(), F_OK), 0);
        if (S_ISDIR(after.st_mode)) EXPECT_EQ(::access((lock + "/kept").c_str(), F_OK), 0);
    }
}

} // namespace
} // namespace bw
