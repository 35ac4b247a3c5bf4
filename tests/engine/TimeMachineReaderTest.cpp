/*
 * Feeds canned command output to the parsers destinations, running and lastCompleted, then drives
 * read and start through a fake runner. Tool supplies that runner: it gives a command the same
 * answer each time and records its name, so the tests check both the result and the exact order of
 * commands. Where an answer has to change between calls, a lambda with a counter takes its place.
 * The start tests run a coroutine on an io_context and wait in real time, so two of them also
 * measure how long it took.
 */
#include "engine/TimeMachineReader.hpp"

#include "RunActor.hpp"
#include "engine/ToolText.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <map>

namespace bw {
namespace {

using Args = std::vector<std::string>;

// The body lands inside the top-level dictionary, so callers pass key and value pairs. An empty
// body still gives a well-formed property list, which tests a missing key rather than broken text.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

std::string destination(const std::string& fields) { return "<dict>" + fields + "</dict>"; }

// Entries are joined in the order given, which matters because the reader falls back to the first
// one. An empty vector still writes the Destinations key with an empty array; that means "none
// configured", while a missing key means the output was not understood.
std::string destinationList(const std::vector<std::string>& entries) {
    std::string body = "<key>Destinations</key><array>";
    for (const auto& e : entries) body += e;
    return plist(body + "</array>");
}

// A runner answering each command from a table and counting the calls.
struct Tool {
    std::map<std::string, std::optional<std::string>> answers;
    std::vector<std::string> calls;
    TimeMachineReader::Runner runner() {
        // The lambda holds a pointer to this Tool, so the Tool must stay alive and in place for as
        // long as the runner is used. Arguments must not be empty, since front() picks the
        // command.
        return [this](const Args& arguments) -> std::optional<std::string> {
            // Recorded before the lookup, so a command that fails is counted as well.
            calls.push_back(arguments.front());
            auto found = answers.find(arguments.front());
            // A command missing from the table counts as a failed run. An empty string is
            // different: it is a successful run that printed nothing.
            return found == answers.end() ? std::nullopt : found->second;
        };
    }
};

// Two outcomes must stay apart: configured = false when the tool says there is no destination, and
// nullopt when its output can't be understood. Among several entries the connected one wins,
// otherwise the first. An entry counts as connected only with an absolute mount point, so
// "relative" does not qualify and "/mnt/b" does.
TEST(TimeMachineReader, Destinations) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<BackupStatus> expected;
    };
    const std::string longName(150, 'n');
    // An entry without a name is no candidate: the one mounted at /x leaves destinationName and
    // connected at their defaults. A name made of control characters only does count, but nothing
    // is left of it after cleaning, so just connected = false is reported.
    const Case cases[] = {
        {"no destination text, any case, trailing break", "  TMUTIL: No Destinations Configured.\n",
         BackupStatus{.configured = false}},
        {"plain no destination text", "no destinations configured", BackupStatus{.configured = false}},
        {"empty array", destinationList({}), BackupStatus{.configured = false}},
        {"second one connected",
         destinationList({destination("<key>Name</key><string>First</string>"),
                          destination("<key>Name</key><string>Second</string><key>MountPoint</key>"
                                      "<string>/media/backup</string>")}),
         BackupStatus{.configured = true, .destinationName = "Second", .connected = true}},
        {"none connected: the first",
         destinationList({destination("<key>Name</key><string>First</string><key>MountPoint</key>"
                                      "<string>relative</string>"),
                          destination("<key>Name</key><string>Second</string>")}),
         BackupStatus{.configured = true, .destinationName = "First", .connected = false}},
        {"spaced mount point key",
         destinationList({destination("<key>Name</key><string>Spaced</string><key>Mount Point</key>"
                                      "<string>/mnt/b</string>")}),
         BackupStatus{.configured = true, .destinationName = "Spaced", .connected = true}},
        {"line break and tab removed", destinationList({destination("<key>Name</key><string>Off\n\tsite</string>")}),
         BackupStatus{.configured = true, .destinationName = "Offsite", .connected = false}},
        {"long name cut to 100 scalars",
         destinationList({destination("<key>Name</key><string>" + longName + "</string>")}),
         BackupStatus{.configured = true, .destinationName = std::string(100, 'n'), .connected = false}},
        {"control characters only", destinationList({destination("<key>Name</key><string>&#x1;&#x7;</string>")}),
         BackupStatus{.configured = true, .connected = false}},
        {"no candidate has a name", destinationList({destination("<key>MountPoint</key><string>/x</string>")}),
         BackupStatus{.configured = true}},
        {"not a property list", "tmutil: something else happened", std::nullopt},
        {"empty dictionary", plist(""), std::nullopt},
        {"no Destinations", plist("<key>Other</key><true/>"), std::nullopt},
        {"Destinations not dictionaries", plist("<key>Destinations</key><array><string>x</string></array>"),
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeMachineReader::destinations(c.output), c.expected) << c.name;
}

// One and zero are understood as integer, real, string or boolean. Other values, such as 2 or
// "yes", give nullopt, so an unknown state is not mistaken for "not running".
TEST(TimeMachineReader, RunningFlag) {
    struct Case {
        std::string value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"<integer>1</integer>", true},
        {"<integer>0</integer>", false},
        {"<true/>", true},
        {"<false/>", false},
        {"<string>1</string>", true},
        {"<string>0</string>", false},
        {"<real>1.0</real>", true},
        {"<integer>2</integer>", std::nullopt},
        {"<string>yes</string>", std::nullopt},
        {"<array/>", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeMachineReader::running(plist("<key>Running</key>" + c.value)), c.expected) << c.value;
    // EXPECT_FALSE on an optional checks that it holds no value; an optional holding false would
    // fail here.
    EXPECT_FALSE(TimeMachineReader::running(plist("")));
    EXPECT_FALSE(TimeMachineReader::running("Running = 1"));
}

// The output must be exactly one line whose stamp is not later than the second argument. A path is
// reduced to its last component and a ".backup" ending is dropped. A second line spoils the result
// even if it holds only blanks.
TEST(TimeMachineReader, LastCompleted) {
    // The same instant serves as "now" and as the expected date, so the accepted rows also show
    // that a backup stamped exactly now is allowed.
    const Date at = *ToolText::parseStamp("2024-03-09-141502");
    struct Case {
        std::string output;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"2024-03-09-141502\n", at},
        {"/Volumes/Backups/Backups.backupdb/mac/2024-03-09-141502.backup\n", at},
        {"2024-03-09-141502.backup", at},
        {"2024-03-09-141502\n2024-03-09-141503\n", std::nullopt},
        {"2024-03-09-141502\n   \n", std::nullopt},
        {"2024-03-09-141503", std::nullopt}, // one second after now
        {"2024-3-9-141502", std::nullopt},
        {"2024-03-09-146002", std::nullopt},
        {"", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeMachineReader::lastCompleted(c.output, at), c.expected) << c.output;
}

// destinationinfo and status run in every row, even after the first has failed; latestbackup runs
// only for a connected destination. A configured destination without a usable last backup sets
// needsFullDiskAccess, whether latestbackup gave a bad date or was not run.
TEST(TimeMachineReader, ReadRunsOnlyWhatTheStateCallsFor) {
    const Date now = *ToolText::parseStamp("2024-03-09-141502");
    const std::string connected =
        destinationList({destination("<key>Name</key><string>B</string><key>MountPoint</key><string>/b</string>")});
    const std::string unmounted = destinationList({destination("<key>Name</key><string>B</string>")});
    const std::string runningNo = plist("<key>Running</key><integer>0</integer>");
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> answers;
        BackupStatus expected;
        std::vector<std::string> calls;
    };
    // With now at 14:15:02, the stamp 101502 is four hours old and accepted, while 141503 is one
    // second ahead and dropped. The unmounted row still offers a good latestbackup answer, so a
    // needless call would show in both the status and the call list.
    const Case cases[] = {
        {"connected with a last backup",
         {{"destinationinfo", connected}, {"status", runningNo}, {"latestbackup", "2024-03-09-101502"}},
         BackupStatus{.lastBackup = ToolText::parseStamp("2024-03-09-101502"),
                      .configured = true,
                      .destinationName = "B",
                      .connected = true,
                      .running = false},
         {"destinationinfo", "status", "latestbackup"}},
        {"connected, future last backup",
         {{"destinationinfo", connected}, {"status", runningNo}, {"latestbackup", "2024-03-09-141503"}},
         BackupStatus{.configured = true,
                      .destinationName = "B",
                      .connected = true,
                      .running = false,
                      .needsFullDiskAccess = true},
         {"destinationinfo", "status", "latestbackup"}},
        {"not connected: no latestbackup",
         {{"destinationinfo", unmounted}, {"status", runningNo}, {"latestbackup", "2024-03-09-101502"}},
         BackupStatus{.configured = true,
                      .destinationName = "B",
                      .connected = false,
                      .running = false,
                      .needsFullDiskAccess = true},
         {"destinationinfo", "status"}},
        {"none configured",
         {{"destinationinfo", "No destinations configured"}, {"status", runningNo}},
         BackupStatus{.configured = false, .running = false},
         {"destinationinfo", "status"}},
        {"every tool run fails", {}, BackupStatus{}, {"destinationinfo", "status"}},
    };
    for (const Case& c : cases) {
        // A new Tool for each row, so its call list starts empty.
        Tool tool{c.answers, {}};
        EXPECT_EQ(TimeMachineReader::read(now, tool.runner()), c.expected) << c.name;
        EXPECT_EQ(tool.calls, c.calls) << c.name;
    }
}

// Uses the default runner, which needs the real tool. The test is skipped where that tool is
// executable, because start could then begin a real backup.
TEST(TimeMachineReader, WithoutTheToolEverythingIsAbsent) {
    if (::access(TimeMachineReader::tool.c_str(), X_OK) == 0) GTEST_SKIP() << "this system has the tool";
    EXPECT_EQ(TimeMachineReader::read(Date::now()), BackupStatus{});
    asio::io_context io;
    EXPECT_FALSE(test::run(io, TimeMachineReader::start()));
}

// start asks for the status first and returns true at once if a backup is running. Otherwise it
// runs startbackup, gives up if that fails, and then polls the status a limited number of times.
TEST(TimeMachineReader, StartPollsUntilRunningOrGivesUp) {
    const std::string yes = plist("<key>Running</key><true/>");
    const std::string no = plist("<key>Running</key><false/>");
    asio::io_context io;
    {
        // startbackup would succeed here, so only the call list proves that it was not run.
        Tool tool{{{"status", yes}, {"startbackup", ""}}, {}};
        EXPECT_TRUE(test::run(io, TimeMachineReader::start(tool.runner())));
        EXPECT_EQ(tool.calls, (std::vector<std::string>{"status"}));
    }
    {
        // startbackup has no entry and therefore fails, and no poll may follow it.
        Tool tool{{{"status", no}}, {}};
        EXPECT_FALSE(test::run(io, TimeMachineReader::start(tool.runner())));
        EXPECT_EQ(tool.calls, (std::vector<std::string>{"status", "startbackup"}));
    }
    {
        // Running from the third poll on.
        int polls = 0;
        // The counter includes the status check made before startbackup. Calls 1 to 3 answer no
        // and call 4 answers yes, which is the third poll after the start.
        auto runner = [&](const Args& a) -> std::optional<std::string> {
            if (a.front() == "startbackup") return "";
            return ++polls >= 4 ? yes : no;
        };
        EXPECT_TRUE(test::run(io, TimeMachineReader::start(runner)));
        EXPECT_EQ(polls, 4);
    }
    {
        Tool tool{{{"status", no}, {"startbackup", ""}}, {}};
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(test::run(io, TimeMachineReader::start(tool.runner())));
        // One check, one startbackup and six polls make eight calls. The time has only a lower
        // bound, 6 * 400 = 2400 ms, because a busy machine may stretch the pauses.
        EXPECT_EQ(tool.calls, (std::vector<std::string>{"status", "startbackup", "status", "status", "status", "status",
                                                        "status", "status"}));
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(6 * 400));
    }
}

TEST(TimeMachineReader, CancelledStartStopsDuringItsPause) {
    const std::string no = plist("<key>Running</key><false/>");
    Tool tool{{{"status", no}, {"startbackup", ""}}, {}};
    asio::io_context io;
    asio::cancellation_signal cancel;
    // Stays empty unless the completion handler runs, so comparing with false also proves that the
    // coroutine finished.
    std::optional<bool> result;
    asio::co_spawn(
        io, TimeMachineReader::start(tool.runner()),
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, bool started) { result = started; }));
    asio::steady_timer later(io, std::chrono::milliseconds(100));
    // Coroutines started by co_spawn react to terminal cancellation by default. The timer fires
    // inside io.run(), on the same thread as the coroutine, which matters because a
    // cancellation_signal is not thread-safe.
    later.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::terminal); });
    const auto began = std::chrono::steady_clock::now();
    io.run();
    EXPECT_EQ(result, false);
    // Cancelled after 100 ms, start must end well before the 2400 ms that six polls take. The
    // single status call after startbackup shows that polling stopped too.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
    EXPECT_EQ(tool.calls, (std::vector<std::string>{"status", "startbackup", "status"}));
}

} // namespace
} // namespace bw
