// The executable started with no argument, as a new user would start it:
// the engine opens the journal with its crash recovery, stays up, and ends
// with status 0 on SIGTERM.

#include "cleanup/FileJournal.hpp"
#include "cleanup/JournalEvent.hpp"
#include "support/BuildPaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(HeadlessRun, RecoversTheJournalStaysUpAndStopsOnSigterm) {
    test::TempDir tmp;
    const std::string home = tmp.mkdir("home");
    const std::string support = tmp.mkdir("support");
    ::chmod(support.c_str(), 0700);
    // A runtime folder of its own, as a session gives one (Qt warns without it).
    const std::string runtime = tmp.mkdir("runtime");
    ::chmod(runtime.c_str(), 0700);

    // An intent whose result was never written: the item it names is gone.
    JournalIntent intent;
    intent.id = "0123456789abcdef0123456789abcdef";
    intent.at = Date::now();
    intent.planID = "plan-1";
    intent.itemID = "item-1";
    intent.record.path = home + "/.cache/gone";
    intent.record.spotID = "app.caches";
    ASSERT_TRUE(FileJournal<JournalEvent>(support).append(JournalEvent::intent(intent)));
    const std::string journal = support + "/journal.jsonl";
    const std::string before = test::slurp(journal);

    const std::string brimwell = test::buildPath("BW_BRIMWELL");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string homeVar = "HOME=" + home;
        const std::string supportVar = "BRIMWELL_SUPPORT_DIR=" + support;
        const std::string dataVar = "XDG_DATA_HOME=" + home + "/.local/share";
        const std::string runtimeVar = "XDG_RUNTIME_DIR=" + runtime;
        // The sanitizer's leak scan at exit is not the program's own stop time.
        char* env[] = {const_cast<char*>(homeVar.c_str()),
                       const_cast<char*>(supportVar.c_str()),
                       const_cast<char*>(dataVar.c_str()),
                       const_cast<char*>(runtimeVar.c_str()),
                       const_cast<char*>("PATH=/usr/bin:/bin"),
                       const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"),
                       nullptr};
        char* argv[] = {const_cast<char*>(brimwell.c_str()), nullptr};
        ::execve(brimwell.c_str(), argv, env);
        ::_exit(127);
    }

    // The bounds leave room for a start and a stop on a busy two-core
    // machine; a stop that waits out a timer of 10 s or more still fails.
    bool recovered = false;
    for (const auto until = Clock::now() + std::chrono::seconds(60); !recovered && Clock::now() < until;) {
        recovered = test::slurp(journal).find("\"recovery\"") != std::string::npos;
        if (!recovered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(recovered) << test::slurp(journal);
    EXPECT_EQ(test::slurp(journal).substr(0, before.size()), before);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the engine ended by itself";

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    const auto sent = Clock::now();
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - sent < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took = Clock::now() - sent;
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "still running 30 s after SIGTERM";
    }
    EXPECT_LT(took, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace bw
