// One process owns the support folder. This process claims it as the
// application does and applies a plan of a few hundred items whose Trash
// moves wait at one point; meanwhile the executable is started on the same
// folder without a display or a session bus. It must end at once with its
// line, and the journal must be this engine's alone: one final status for
// the plan, no recovery, every item in the Trash with its info file.

#include "agent/AgentSocketSetup.hpp"
#include "cleanup/FileJournal.hpp"
#include "cleanup/JournalEvent.hpp"
#include "engine/LiveEngine.hpp"
#include "support/BuildPaths.hpp"
#include "support/ChildExit.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Must be above ten: the apply is held at its tenth move, and work has to remain after it when the
// second start runs.
constexpr int itemCount = 200;

// Starts an operation on the event loop; its result comes as an optional,
// since results have no empty state.
template <class T>
std::future<std::optional<T>> start(asio::io_context& events, asio::awaitable<T> operation) {
    // The operation is a parameter and not a capture, so it is moved into the coroutine frame. The
    // lambda object itself is gone once start returns, while the coroutine may still be running.
    auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(inner));
    };
    return asio::co_spawn(events, wrapped(std::move(operation)), asio::use_future);
}

// Sets both access and modification time to a moment in September 2020. A failed assertion here
// leaves only this helper, not the calling test.
void makeOld(const std::string& path) {
    const timeval times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

TEST(OneOwnerPerSupportFolder, ASecondStartDuringAnApplyEndsAndTouchesNothing) {
    test::TempDir tmp;
    const std::string home = tmp.mkdir("home");
    test::ScopedEnv homeEnv("HOME", home.c_str());
    test::ScopedEnv dataEnv("XDG_DATA_HOME", nullptr);
    test::ScopedEnv cacheEnv("XDG_CACHE_HOME", nullptr);
    const EnginePaths::Options options = test::homeOptions(home);
    const std::string support = *options.support;
    const std::string runtime = tmp.mkdir("runtime");
    ::chmod(runtime.c_str(), 0700);
    for (int i = 0; i < itemCount; ++i) {
        const std::string folder = home + "/.cache/app" + std::to_string(i);
        // The file is written before the folder is stamped, because creating an entry renews the
        // folder's own modification time.
        const std::string file = tmp.write("home/.cache/app" + std::to_string(i) + "/blob", "cached");
        makeOld(file);
        makeOld(folder);
    }

    // Taken before the journal is opened and kept in a local until the test ends, so the folder is
    // still held by this process while the second start runs.
    auto claim = AgentSocketSetup::claimFolder(support);
    ASSERT_TRUE(claim) << claim.error().operation;

    // The tenth move waits until the second start is over.
    std::mutex lock;
    std::condition_variable changed;
    bool secondOver = false;
    // Atomic because the move callback counts on another thread while the test thread polls it.
    std::atomic<int> moves = 0;
    LiveEngine::Parts parts;
    BWSettings settings;
    parts.settings = [settings] { return settings; };
    parts.clock = [] { return Date::now(); };
    parts.paths = EnginePaths(options);
    parts.journal = std::make_shared<FileJournal<JournalEvent>>(support);
    // An engaged optional with an empty list: the reading succeeded and found no processes, which
    // differs from having no reading.
    parts.processReader = [](const RunningAppsProvider&) {
        return std::optional<std::vector<ProcessReading>>(std::vector<ProcessReading>{});
    };
    parts.backupTool.read = [](Date) { return BackupStatus{}; };
    parts.backupTool.start = [] { return false; };
    parts.volumeReader = [](Date) { return std::optional<VolumeStatus>(); };
    parts.moveToTrash = [&](const TrashRequest& request) {
        // Counted before waiting, so a count of ten tells the test thread that the tenth move has
        // arrived and has not yet touched its item. The predicate covers a notification that comes
        // before the wait. The 30 s cap outlasts the 20 s given to the second process, and keeps a
        // stuck test from hanging here.
        if (++moves == 10) {
            std::unique_lock held(lock);
            changed.wait_for(held, 30s, [&] { return secondOver; });
        }
        return Mutator::moveToSystemTrash(request);
    };

    asio::io_context events;
    asio::thread_pool workers{2};
    // Without this guard run() would return as soon as the loop had nothing queued, and later
    // operations would never complete.
    auto work = asio::make_work_guard(events);
    std::thread loop([&] { events.run(); });
    auto engine = std::make_shared<LiveEngine>(events.get_executor(), workers.get_executor(), std::move(parts));
    // Blocks the test thread until the event loop delivers the result. Calling it on the loop's
    // own thread would deadlock.
    const auto call = [&](auto operation) { return *start(events, std::move(operation)).get(); };

    auto scans = call(engine->scan(std::vector<std::string>{"app.caches"}));
    ASSERT_TRUE(scans);
    ASSERT_EQ(scans->size(), 1u);
    // Caches of apps it does not know are for review: each is chosen by id.
    std::vector<std::string> ids;
    for (const auto& item : scans->front().items) ids.push_back(item.id);
    auto plan = call(engine->makeReviewPlan({"app.caches"}, ids, CleanAction::trash));
    ASSERT_TRUE(plan) << PlainJSON::encode(plan.error()).valueOr("");
    ASSERT_EQ(plan->items.size(), static_cast<std::size_t>(itemCount));
    // Started without waiting, since it cannot finish until the tenth move is released.
    auto applied = start(events, engine->apply(plan->id));
    // Polls for up to 2000 × 5 ms, about 10 s. The exact comparison that follows also requires
    // that no other move begins while the tenth one waits.
    for (int i = 0; i < 2000 && moves < 10; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(moves, 10);

    const std::string errors = tmp.path() + "/second.err";
    const std::string brimwell = test::buildPath("BW_BRIMWELL");
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        const std::string homeVar = "HOME=" + home;
        const std::string supportVar = "BRIMWELL_SUPPORT_DIR=" + support;
        const std::string configVar = "XDG_CONFIG_HOME=" + home + "/.config";
        const std::string runtimeVar = "XDG_RUNTIME_DIR=" + runtime;
        // execve replaces the whole environment, so these entries are all the second process sees;
        // no display or bus variable is carried over from the test run.
        char* env[] = {const_cast<char*>(homeVar.c_str()),
                       const_cast<char*>(supportVar.c_str()),
                       const_cast<char*>(configVar.c_str()),
                       const_cast<char*>(runtimeVar.c_str()),
                       const_cast<char*>("PATH=/usr/bin:/bin"),
                       const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"),
                       nullptr};
        char* argv[] = {const_cast<char*>(brimwell.c_str()), nullptr};
        // The redirected descriptor survives execve, so the program's own messages land in the
        // file. Codes 126 and 127 tell a failed redirect or a failed exec from the program's own
        // exit status.
        if (!std::freopen(errors.c_str(), "w", stderr)) ::_exit(126);
        ::execve(brimwell.c_str(), argv, env);
        ::_exit(127);
    }
    const int secondStatus = test::exitStatusWithin(second, 20s);
    {
        // Set under the mutex so the change cannot fall between the waiter's check and its sleep.
        // The release comes before the checks on the second process, so a failure there does not
        // leave the apply waiting.
        std::lock_guard held(lock);
        secondOver = true;
    }
    changed.notify_all();
    EXPECT_EQ(secondStatus, 0) << test::slurp(errors);
    const std::string said = test::slurp(errors);
    // The process named must be this one, as it holds the claim.
    EXPECT_NE(said.find("Brimwell is already running: another Brimwell (process " + std::to_string(::getpid())),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("holds the support folder " + support + ". This start ends.\n"), std::string::npos) << said;

    auto status = *applied.get();
    ASSERT_TRUE(status) << status.error().caseName();
    EXPECT_EQ(status->state, PlanState::done);
    int moved = 0;
    // Each comparison adds 1 or 0, so the sum equals the item count only if every item was moved.
    for (const ItemOutcome& outcome : status->outcomes) moved += outcome.result == ItemResult::moved;
    EXPECT_EQ(moved, itemCount);

    // One final status for the plan, and nothing from another engine.
    int finals = 0;
    int recoveries = 0;
    // Opens a separate journal object on the same folder, so the events come from what was stored
    // and not from the engine's memory. Running states are expected along the way and are not
    // counted; a second final state or a recovery event would mean that another engine had written
    // here.
    auto replayed =
        FileJournal<JournalEvent>(support).replay([&](const JournalEvent& event) -> Result<void, JournalFailure> {
            const auto& cases = static_cast<const JournalEventCases::Variant&>(event);
            if (auto* s = std::get_if<JournalEventCases::StatusCase>(&cases))
                finals += s->status.planID == plan->id && s->status.state != PlanState::running;
            recoveries += std::holds_alternative<JournalEventCases::RecoveryCase>(cases);
            return {};
        });
    ASSERT_TRUE(replayed);
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(recoveries, 0);
    const std::string trash = home + "/.local/share/Trash";
    for (int i = 0; i < itemCount; ++i) {
        const std::string name = "app" + std::to_string(i);
        EXPECT_FALSE(fs::exists(home + "/.cache/" + name)) << name;
        EXPECT_TRUE(fs::exists(trash + "/files/" + name + "/blob")) << name;
        EXPECT_TRUE(fs::exists(trash + "/info/" + name + ".trashinfo")) << name;
    }

    // The order matters: the engine goes while its executors still exist, then the guard is
    // dropped so that run() can return, and only then can the loop thread be joined.
    engine.reset();
    work.reset();
    loop.join();
    workers.join();
}

} // namespace
} // namespace bw
