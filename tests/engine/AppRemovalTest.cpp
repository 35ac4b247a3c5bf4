// Removing an application on the engine state: a fixture bundle under a
// test system root, reviewed with an injected team signer and the core
// running check over the test's own children, then moved into the desktop's
// Trash with its journal lines; and the refusals on the way.

#include "EngineCores.hpp"
#include "RunActor.hpp"
#include "cleanup/FileJournal.hpp"
#include "engine/EngineState.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::run;

// Drives reviewApp and trashApp on an EngineState built over a temporary home, and checks the
// answers, the files on disk and the journal lines. RemovalRoad hands the engine its settings,
// clock and uptime through callbacks that read its own fields, so a test changes the engine's view
// by assigning a field. A test makes a bundle, lists it, has the listing reviewed and passes the
// review on to the move; HeldCheck can stop either step inside its running check. The signer below
// is both the one put into a listing and the one the engine reads back, so the two agree unless a
// test changes one.
const CodeSigner team = CodeSigner::team("TEAM123456");

// Members are built from top to bottom and destroyed in reverse, so the order matters: home needs
// tmp, homeEnv needs home, and state goes before the io_context whose executor it was given and
// the fields its callbacks read.
struct RemovalRoad {
    test::TempDir tmp;
    std::string home = tmp.path();
    test::ScopedEnv homeEnv{"HOME", home.c_str()};
    asio::io_context io;
    BWSettings settings;
    EnginePaths paths;
    std::string support;
    Date clock = Date::now();
    double uptime = 1000;
    // Pids forked by start() and not yet reaped by stop(). running() looks at exactly these, and
    // the destructor kills those that are left.
    std::vector<pid_t> children;
    std::unique_ptr<EngineState> state;

    RemovalRoad() {
        EnginePaths::Options options = test::homeOptions(home);
        options.systemRoot = home + "/root";
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        support = *options.support;
        paths = EnginePaths(options);
        fs::create_directories(support);
        ::chmod(support.c_str(), 0700);

        EngineState::Services services;
        // The callbacks hold this and read the fields at each call, so the fixture has to stay
        // where it was built.
        services.settings = [this] { return settings; };
        services.clock = [this] { return clock; };
        services.uptime = [this] { return uptime; };
        services.paths = paths;
        services.journal = std::make_shared<FileJournal<JournalEvent>>(support);
        state = std::make_unique<EngineState>(io.get_executor(), std::move(services), JournalIndex{}, true);
    }

    // This body runs before the members are destroyed, so no child still executes a program below
    // tmp when tmp goes.
    ~RemovalRoad() {
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    // A bundle whose program is a copy of sleep(1).
    std::string bundle(const std::string& name, const std::string& id) const {
        const std::string path = home + "/root/Applications/" + name;
        fs::create_directories(path + "/Contents/MacOS");
        // The unnamed stream is closed at the end of this statement, so the whole property list is
        // on disk before a scan reads it.
        std::ofstream(path + "/Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" << id
            << "</string></dict></plist>";
        // A binary and not a script: a process started from a script would show its interpreter as
        // the executable, not a path inside the bundle.
        fs::copy_file("/bin/sleep", path + "/Contents/MacOS/tool");
        ::chmod((path + "/Contents/MacOS/tool").c_str(), 0755);
        return path;
    }

    // The application as listed now, with the signer the test injects.
    InstalledApp listed(const std::string& path, CodeSigner signer = team) const {
        // The listing carries the inventory generation of this moment. A review accepts it until
        // the generation moves on.
        auto inventory = InstalledApps::inventory(state->services().makeScanner(state->services().now(), settings, {}),
                                                  false, test::apps(*state).appInventoryGeneration());
        for (InstalledApp& app : inventory.apps) {
            if (app.path != path) continue;
            app.signer = std::move(signer);
            return app;
        }
        // The failure is recorded without ending the test; the caller goes on with an empty
        // InstalledApp.
        ADD_FAILURE() << "not listed: " << path;
        return {};
    }

    // Starts `program` with a long sleep and waits until it runs it.
    pid_t start(const std::string& program) {
        pid_t child = ::fork();
        // The child does nothing but exec. If that fails, _exit leaves without flushing stream
        // buffers copied from the parent or running its exit handlers.
        if (child == 0) {
            const char* argv[] = {program.c_str(), "30", nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        // Recorded before the wait, so the destructor also reaps a child that never got as far as
        // its program.
        children.push_back(child);
        // Just after the fork the child still runs the test's own program. Up to 500 waits of 10
        // ms, about 5 s, give the exec time; without them a running check could miss the app.
        for (int i = 0; i < 500 && ProcessReader::executable(child) != program; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The comparison is on the exact text, so a program behind a symbolic link has to be given
        // by its resolved path, as is done for /bin/sleep.
        EXPECT_EQ(ProcessReader::executable(child), program);
        return child;
    }

    void stop(pid_t child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Once reaped, the pid may be given to another process, so it must leave the list before
        // the destructor or a running check uses it.
        std::erase(children, child);
    }

    EngineState::SignReader sign() const {
        return [](const std::string&) { return team; };
    }
    // The core running check over this test's children.
    EngineState::RunningCheck running() {
        // The pid list is copied when the check runs, not when it is made, so children started or
        // stopped in between are taken into account. Other processes of the machine have no
        // influence.
        return [this](const std::string& path, const std::string&) {
            return InstalledApps::checkRunning(path, std::vector<std::int32_t>(children.begin(), children.end()),
                                               InstalledApps::inspect);
        };
    }

    // Gives the case names in file order by plain text search. A journal file that does not exist
    // gives an empty list, and a line with none of the five names is passed over.
    std::vector<std::string> journalCases() const {
        std::vector<std::string> out;
        std::ifstream in(support + "/journal.jsonl");
        for (std::string line; std::getline(in, line);) {
            // The quoted name has to start within the first 12 characters, so the same word deeper
            // in the line, as a field of the event, does not count. In a line beginning {"intent":
            // it is found at offset 1.
            for (const char* name : {"intent", "result", "outcome", "plan", "status"})
                if (line.find(std::string("\"") + name + "\"") != std::string::npos &&
                    line.find(std::string("\"") + name + "\"") < 12) {
                    out.push_back(name);
                    break;
                }
        }
        return out;
    }
};

AppTrashError appError(const AppRemovalError& error) {
    const auto* own = std::get_if<AppTrashError>(&error);
    EXPECT_TRUE(own) << "an engine error: " << std::get<EngineError>(error).caseName();
    return own ? *own : AppTrashError::unverified();
}

TEST(AppRemoval, ReviewedBundleReachesTheTrashWithItsJournalLines) {
    RemovalRoad r;
    const std::string path = r.bundle("Tool.app", "org.example.tool");
    const InstalledApp app = r.listed(path);

    // Its own program running: refused.
    const pid_t inside = r.start(path + "/Contents/MacOS/tool");
    auto busy = run(r.io, r.state->reviewApp(app, r.sign(), r.running()));
    ASSERT_FALSE(busy);
    EXPECT_EQ(appError(busy.error()).errorDescription(), "The app or a helper is running. Quit it and try again.");
    r.stop(inside);

    // Another program running: no objection.
    r.start(fs::canonical("/bin/sleep"));
    auto review = run(r.io, r.state->reviewApp(app, r.sign(), r.running()));
    ASSERT_TRUE(review) << appError(review.error()).errorDescription();
    EXPECT_EQ(review->metadata.bundleID, "org.example.tool");
    EXPECT_EQ(review->record.path, path);
    EXPECT_EQ(review->signer, team);
    // Allocated space depends on the file system and can be less than the file's length, for
    // example with compression, so half the length is enough here.
    EXPECT_GE(review->item.size.allocated, static_cast<std::int64_t>(fs::file_size("/bin/sleep")) / 2);
    EXPECT_TRUE(r.journalCases().empty()); // a review writes nothing

    // The running check is passed again because the move repeats it: a program started after the
    // review is still found.
    auto moved = run(r.io, r.state->trashApp(*review, r.sign(), r.running()));
    ASSERT_TRUE(moved) << appError(moved.error()).errorDescription();
    EXPECT_EQ(*moved, AppTrashOutcome::moved);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(r.paths.folders.trash + "/Tool.app/Contents/MacOS/tool"));
    EXPECT_EQ(r.journalCases(), (std::vector<std::string>{"intent", "result"}));
    // The stored list of applications still names the bundle, so the move has to mark that scan as
    // out of date.
    EXPECT_TRUE(test::scans(*r.state).scanIsDirty("apps.installed"));

    // Once gone, the same review fails its rechecks and records nothing more.
    auto again = run(r.io, r.state->trashApp(*review, r.sign(), r.running()));
    ASSERT_FALSE(again);
    EXPECT_EQ(appError(again.error()), AppTrashError::changed());
    EXPECT_EQ(r.journalCases().size(), 2u);
}

TEST(AppRemoval, RefusalsBeforeAnythingMoves) {
    RemovalRoad r;
    const std::string path = r.bundle("Tool.app", "org.example.tool");
    const InstalledApp app = r.listed(path);

    // No signature facility: the identity cannot be verified.
    auto unsigned_ = run(r.io, r.state->reviewApp(r.listed(path, CodeSigner::read(path)), {}, r.running()));
    ASSERT_FALSE(unsigned_);
    EXPECT_EQ(appError(unsigned_.error()).errorDescription(),
              "The app identity could not be verified. Refresh the list.");

    // A listing made before a refresh, and a signature that differs from the listing's.
    EXPECT_TRUE(run(r.io, r.state->appIsCurrent(app.id())));
    // Moves the inventory generation on to 1, which leaves the listing taken above behind although
    // nothing on disk changed.
    test::apps(*r.state).appInventoryContext(true);
    EXPECT_FALSE(run(r.io, r.state->appIsCurrent(app.id())));
    auto stale = run(r.io, r.state->reviewApp(app, r.sign(), r.running()));
    ASSERT_FALSE(stale);
    EXPECT_EQ(appError(stale.error()).errorDescription(), "This app changed. Check again.");
    const InstalledApp current = r.listed(path);
    EXPECT_EQ(current.generation, 1u);
    auto resigned = run(r.io, r.state->reviewApp(
                                  current, [](const std::string&) { return CodeSigner::team("OTHER"); }, r.running()));
    ASSERT_FALSE(resigned);
    EXPECT_EQ(appError(resigned.error()), AppTrashError::changed());

    // A review 600 s old, by the wall clock or by the uptime.
    auto review = run(r.io, r.state->reviewApp(current, r.sign(), r.running()));
    ASSERT_TRUE(review);
    // Each round moves one of the two clocks by 600 s and leaves the other, so either alone must
    // expire the review. Both are set back, or the later refusals would be hidden behind
    // planExpired.
    for (int clock : {0, 1}) {
        const Date reviewed = r.clock;
        const double uptime = r.uptime;
        if (clock == 0) r.clock = reviewed.adding(600);
        else r.uptime += 600;
        auto late = run(r.io, r.state->trashApp(*review, r.sign(), r.running()));
        ASSERT_FALSE(late);
        ASSERT_TRUE(std::holds_alternative<EngineError>(late.error()));
        EXPECT_EQ(std::get<EngineError>(late.error()), EngineError::planExpired());
        r.clock = reviewed;
        r.uptime = uptime;
    }

    // The settings changed since the review.
    BWSettings before = r.settings;
    r.settings.setAgentAccess(AgentAccess::statusAndPlans);
    auto invalidated = run(r.io, r.state->trashApp(*review, r.sign(), r.running()));
    ASSERT_FALSE(invalidated);
    EXPECT_EQ(std::get<EngineError>(invalidated.error()), EngineError::planInvalidated());
    // With the old settings back the same review is usable again: a refused move does not use it
    // up, and the next attempt gets as far as the running check.
    r.settings = before;

    // The program starts between review and move.
    const pid_t inside = r.start(path + "/Contents/MacOS/tool");
    auto running = run(r.io, r.state->trashApp(*review, r.sign(), r.running()));
    ASSERT_FALSE(running);
    EXPECT_EQ(appError(running.error()), AppTrashError::inUse());
    r.stop(inside);

    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(r.journalCases().empty());
}

// A running check held until the test lets it go (or 3 s pass: a check held
// on the event loop's own thread could never be let go).
struct HeldCheck {
    // Guards the fields below, which the held check and the polling test use from different
    // threads.
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
    // Set when the 3 s run out and not cleared again, so holding() stays false from then on.
    bool gaveUp = false;

    AppRemoval::RunningCheck check(AppRemoval::RunningCheck inner) {
        // The returned function points to this HeldCheck, which must therefore outlive the
        // operation it is given to.
        return [this, inner = std::move(inner)](const std::string& path, const std::string& id) {
            std::unique_lock held(mutex);
            ++entered;
            changed.notify_all();
            // The condition is tested before waiting, so an open gate lets a caller straight
            // through, and a wake-up without release() does not end the wait.
            if (!changed.wait_for(held, std::chrono::seconds(3), [this] { return open; })) gaveUp = true;
            held.unlock();
            return inner(path, id);
        };
    }
    bool isEntered() {
        const std::lock_guard held(mutex);
        return entered > 0;
    }
    // A caller waits in the check now.
    bool holding() {
        const std::lock_guard held(mutex);
        return entered > 0 && !open && !gaveUp;
    }
    void release() {
        const std::lock_guard held(mutex);
        open = true;
        // Back to zero, so isEntered() answers for a call made after this release and not for the
        // one just let go.
        entered = 0;
        changed.notify_all();
    }
    void close() {
        const std::lock_guard held(mutex);
        open = false;
    }
};

TEST(AppRemoval, TheEngineAnswersWhileARunningCheckHoldsTheReviewOrTheMove) {
    RemovalRoad r;
    const std::string path = r.bundle("Tool.app", "org.example.tool");
    const InstalledApp app = r.listed(path);
    HeldCheck held;
    // Run while a review or move is pending: waits until its check is held, then asks for the
    // history, which has to arrive before the check is let go.
    const auto answersMeanwhile = [&] {
        const bool entered = test::pollUntil(r.io, [&] { return held.isEntered(); });
        EXPECT_TRUE(entered);
        if (entered) {
            auto answer = test::start(r.io, r.state->history(10));
            const bool answered = test::pollUntil(
                r.io, [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2);
            // holding() is asked after the answer came, so an answer that arrived because the
            // check gave up waiting does not pass.
            EXPECT_TRUE(answered && held.holding()) << "the engine waited for the running check";
        }
        // Released even if the check was not seen to enter, so the pending operation can still
        // finish in the run that follows.
        held.release();
    };

    auto reviewing = test::start(r.io, r.state->reviewApp(app, r.sign(), held.check(r.running())));
    answersMeanwhile();
    // An io_context that has stopped, for instance for lack of work, returns from run() at once
    // until it is restarted.
    r.io.restart();
    r.io.run();
    auto review = *reviewing.get();
    ASSERT_TRUE(review) << appError(review.error()).errorDescription();

    // The gate is still open from the review; unless it is shut, the move's check would pass
    // through and nothing would be held.
    held.close();
    auto moving = test::start(r.io, r.state->trashApp(*review, r.sign(), held.check(r.running())));
    answersMeanwhile();
    r.io.restart();
    r.io.run();
    auto moved = *moving.get();
    ASSERT_TRUE(moved) << appError(moved.error()).errorDescription();
    EXPECT_EQ(*moved, AppTrashOutcome::moved);
    EXPECT_EQ(r.journalCases(), (std::vector<std::string>{"intent", "result"}));
}

} // namespace
} // namespace bw
