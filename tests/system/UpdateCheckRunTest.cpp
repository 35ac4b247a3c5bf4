#include "system/UpdateCheckRun.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace bw {
namespace {

using namespace UpdateChecks;
using namespace std::chrono_literals;

// Whole numbers are enough because the feeds here use builds "1" and "2"; std::stoi throws on text
// that is not a number.
std::weak_ordering numeric(const std::string& a, const std::string& b) { return std::stoi(a) <=> std::stoi(b); }

std::string feedForVersion(const std::string& version) {
    return std::string(R"(<rss version="2.0" xmlns:sparkle=")") + std::string(AppcastParser::appcastNamespace) +
           R"("><channel><item><sparkle:version>)" + version +
           R"(</sparkle:version><enclosure url="https://example.com/a.zip"/></item></channel></rss>)";
}

// Build 1 is installed, so a feed with version 2 means an update and one with version 1 means up
// to date. The address ends in the app's number, which a fetch function can use to tell the apps
// apart.
InstalledApp appNumber(int i) {
    InstalledApp app;
    app.path = "/Applications/A" + std::to_string(i) + ".app";
    app.name = "A" + std::to_string(i);
    app.metadata = AppPlist{app.name, {}, "1", "1", "https://example.com/" + std::to_string(i)};
    return app;
}

std::vector<UpdateRow> rowsNamed(const std::string& source, std::initializer_list<const char*> names) {
    std::vector<UpdateRow> rows;
    for (const char* name : names) rows.emplace_back(source, name, UpdateState::available);
    return rows;
}

std::vector<std::string> names(const UpdateReport& report) {
    std::vector<std::string> out;
    for (const UpdateRow& row : report.rows) out.push_back(row.source() + ":" + row.name());
    return out;
}

// Runs one check on its own event loop thread, with a pool of workers.
struct CheckRun {
    asio::io_context io;
    // Ten threads can hold six blocked fetches and the three tool checks, so the pool size is not
    // what keeps a seventh app waiting.
    asio::thread_pool workers{10};
    UpdateReport report;
    std::thread loop;

    void start(ApplicationsInventory apps, bool packages, CheckOperations operations) {
        asio::co_spawn(
            io, check(std::move(apps), packages, "/home/me", numeric, workers.get_executor(), std::move(operations)),
            [this](std::exception_ptr error, UpdateReport result) {
                // An exception from the coroutine arrives here as error and fails the test; the
                // report would then be a default one.
                EXPECT_FALSE(error);
                report = std::move(result);
            });
        // The loop starts after co_spawn has queued work, because run returns at once when there
        // is nothing to do.
        loop = std::thread([this] { io.run(); });
    }
    UpdateReport finish() {
        // run ends when the check is complete, and joining its thread first makes the report
        // written there readable here. Call this once, after start.
        loop.join();
        workers.join();
        return report;
    }
};

CheckOperations quietTools() {
    CheckOperations operations;
    operations.system = [] { return rowsNamed("macOS", {"S1", "S2"}); };
    // The first argument selects the tool, so this one function answers for both npm and Homebrew.
    operations.packages = [](bool npm, bool, const std::string&) {
        return npm ? rowsNamed("npm", {"n"}) : rowsNamed("Homebrew", {"h1", "h2"});
    };
    operations.systemVersion = [] { return "15.1.0"; };
    return operations;
}

TEST(UpdateCheckRun, AtMostSixAppChecksAndRowsInInventoryOrder) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started, finished;
    std::set<std::string> released;
    CheckOperations operations = quietTools();
    // Each fetch notes its start, then blocks until the test releases its id or "all". App 6 never
    // blocks, so it finishes as soon as it is allowed to start.
    operations.fetch = [&](const std::string& address) -> Result<std::string, UpdateError> {
        const std::string id = address.substr(address.rfind('/') + 1);
        std::unique_lock lock(mutex);
        started.push_back(id);
        changed.notify_all();
        // The wait gives up the mutex, so other fetches and the test can go on while this one is
        // held.
        changed.wait(lock, [&] { return id == "6" || released.count(id) > 0 || released.count("all") > 0; });
        finished.push_back(id);
        changed.notify_all();
        return feedForVersion(id == "6" ? "2" : "1");
    };
    ApplicationsInventory inventory;
    for (int i = 0; i < 7; ++i) inventory.apps.push_back(appNumber(i));

    CheckRun run;
    run.start(inventory, true, operations);
    {
        // The test keeps this lock except while waiting, so the lists cannot change between a wait
        // and the checks that follow it.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started.size() == 6; }));
        // Six in flight: the seventh waits.
        EXPECT_FALSE(changed.wait_for(lock, 300ms, [&] { return started.size() > 6; }));
        // App 2 is among the six in flight, so releasing it frees exactly one place.
        released.insert("2");
        changed.notify_all();
        // One finished, so the seventh starts, and finishes before the other five.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return finished.size() == 2; }));
        EXPECT_EQ(finished, (std::vector<std::string>{"2", "6"}));
        EXPECT_EQ(started.back(), "6");
        released.insert("all");
        changed.notify_all();
    }
    // The lock has to be gone by now: the released fetches need the mutex to finish, and finish
    // waits for them.
    const UpdateReport report = run.finish();
    EXPECT_EQ(names(report),
              (std::vector<std::string>{"macOS:S1", "macOS:S2", "Apps:A0", "Apps:A1", "Apps:A2", "Apps:A3", "Apps:A4",
                                        "Apps:A5", "Apps:A6", "Homebrew:h1", "Homebrew:h2", "npm:n"}));
    // Two system rows come first, so index 8 is A6, whose feed offers version 2, and index 2 is
    // A0, whose feed has version 1.
    EXPECT_EQ(report.rows[8].state, UpdateState::available);
    EXPECT_EQ(report.rows[2].state, UpdateState::upToDate);
}

TEST(UpdateCheckRun, PartialInventoryAndEmptyInventory) {
    for (int apps : {0, 2}) {
        ApplicationsInventory inventory;
        for (int i = 0; i < apps; ++i) inventory.apps.push_back(appNumber(i));
        // An incomplete inventory adds an "Other apps" row after the listed apps, even when none
        // are listed.
        inventory.coverage.complete = false;
        CheckOperations operations = quietTools();
        operations.fetch = [](const std::string&) -> Result<std::string, UpdateError> { return feedForVersion("1"); };
        CheckRun run;
        run.start(inventory, true, operations);
        const UpdateReport report = run.finish();
        std::vector<std::string> expected = {"macOS:S1", "macOS:S2"};
        for (int i = 0; i < apps; ++i) expected.push_back("Apps:A" + std::to_string(i));
        expected.insert(expected.end(), {"Apps:Other apps", "Homebrew:h1", "Homebrew:h2", "npm:n"});
        EXPECT_EQ(names(report), expected);
        // The row follows the two system rows and the apps: index 2 with no apps, 4 with two.
        const UpdateRow& other = report.rows[2 + apps];
        EXPECT_EQ(other.state, UpdateState::notChecked);
        EXPECT_EQ(other.reason, "app inventory is partial");
    }
}

TEST(UpdateCheckRun, ToolChecksRunAtOnceAndCheckedAtPrecedesASlowSystemCheck) {
    std::mutex mutex;
    Date systemEnd;
    CheckOperations operations = quietTools();
    operations.system = [&] {
        std::this_thread::sleep_for(400ms);
        std::lock_guard lock(mutex);
        // Taken after the sleep, so it marks the end of the system check for the comparison with
        // checkedAt.
        systemEnd = Date::now();
        return rowsNamed("macOS", {"S"});
    };
    operations.packages = [](bool npm, bool, const std::string&) {
        std::this_thread::sleep_for(400ms);
        return rowsNamed(npm ? "npm" : "Homebrew", {"p"});
    };
    const auto began = std::chrono::steady_clock::now();
    CheckRun run;
    run.start({}, true, operations);
    const UpdateReport report = run.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1000ms); // not 3 x 400 ms one after another
    std::lock_guard lock(mutex);
    // checkedAt must be taken before the slow system check ends, not when the report is put
    // together.
    EXPECT_LT(report.checkedAt, systemEnd);
    EXPECT_EQ(names(report), (std::vector<std::string>{"macOS:S", "Homebrew:p", "npm:p"}));
}

TEST(UpdateCheckRun, PackagesOffGiveOneDisabledRowEach) {
    // The real package checks: with the setting off they report without
    // running anything.
    CheckOperations operations = quietTools();
    operations.packages = nullptr;
    CheckRun run;
    run.start({}, false, operations);
    const UpdateReport report = run.finish();
    // Rows 0 and 1 are the system rows from quietTools; Homebrew and npm follow at 2 and 3.
    ASSERT_EQ(report.rows.size(), 4u);
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(report.rows[i].name(), i == 2 ? "Homebrew" : "npm");
        EXPECT_EQ(report.rows[i].state, UpdateState::notChecked);
        EXPECT_EQ(report.rows[i].reason, "disabled in settings");
    }
}

} // namespace
} // namespace bw
