#include "system/Fix.hpp"
#include "system/FixRunner.hpp"
#include "system/MaintenanceEvent.hpp"

#include "model/PlainJSON.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <sys/stat.h>
#include <thread>

namespace bw {
namespace {

using Outcome = MaintenanceResult::Outcome;

TEST(Fix, TableHoldsTheExactTexts) {
    struct Row {
        Fix fix;
        const char *raw, *title, *effect, *scope;
        std::optional<std::string_view> confirmation;
    } rows[] = {
        {Fix::dns, "dns", "Flush DNS cache",
         "Makes this computer look up website addresses again. Try it when a site does not load.",
         "It does not make the network faster.",
         "Linux asks for administrator authorization. This clears the DNS cache of the local resolver "
         "(systemd-resolved)."},
        {Fix::quickLook, "quickLook", "Reset Quick Look thumbnail cache",
         "Clears cached thumbnails. The file manager makes new ones when you look at files again.",
         "It does not fix a missing preview plug-in.", std::nullopt},
        {Fix::finder, "finder", "Relaunch file manager", "Restarts the file manager.", "It does not repair files or disks.",
         "Copies and moves in progress stop. File manager windows reopen."},
        {Fix::dock, "dock", "Relaunch Dock", "Restarts the Dock.", "It does not reset your Dock preferences.",
         "The Dock disappears briefly. It reopens automatically."},
        {Fix::loginItems, "loginItems", "Startup applications", "Opens the desktop's Startup Applications settings.",
         "Brimwell changes nothing here.", std::nullopt},
    };
    ASSERT_EQ(Fixes::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const FixDetails& d = Fixes::details(r.fix);
        EXPECT_EQ(Fixes::allCases()[i], r.fix);
        EXPECT_EQ(Fixes::rawValue(r.fix), r.raw);
        EXPECT_EQ(Fixes::fromRawValue(r.raw), r.fix);
        EXPECT_EQ(d.title, r.title);
        EXPECT_EQ(d.effect, r.effect);
        EXPECT_EQ(d.scope, r.scope);
        EXPECT_EQ(d.confirmation, r.confirmation);
        EXPECT_EQ(d.admin, r.fix == Fix::dns);
        EXPECT_EQ(PlainJSON::encode(r.fix).value(), std::string("\"") + r.raw + "\"");
    }
    EXPECT_EQ(Fixes::fromRawValue("DNS"), std::nullopt);
    EXPECT_EQ(Fixes::fromRawValue("quicklook"), std::nullopt);

    EXPECT_EQ(Fixes::details(Fix::quickLook).command, (FixedCommand{"/usr/bin/qlmanage", {"-r", "cache"}}));
    for (Fix f : {Fix::dns, Fix::finder, Fix::dock, Fix::loginItems}) EXPECT_FALSE(Fixes::details(f).command);
    EXPECT_EQ(Fixes::details(Fix::finder).relaunchBundleID, "com.apple.finder");
    EXPECT_EQ(Fixes::details(Fix::finder).relaunchExecutable,
              "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder");
    EXPECT_EQ(Fixes::details(Fix::finder).relaunched, "File manager relaunched");
    EXPECT_EQ(Fixes::details(Fix::dock).relaunchBundleID, "com.apple.dock");
    EXPECT_EQ(Fixes::details(Fix::dock).relaunchExecutable, "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock");
    EXPECT_EQ(Fixes::details(Fix::dock).relaunched, "Dock relaunched");
    EXPECT_FALSE(Fixes::details(Fix::dns).relaunchBundleID);
}

TEST(Fix, DNSLineAndScriptAreBuiltFromFixedPieces) {
    const std::string line = Fixes::dnsCommand("/bin/launchctl", "/usr/bin/dscacheutil", "/bin/kill");
    EXPECT_EQ(line,
              "/usr/bin/dscacheutil -flushcache || exit $?; job=$(/bin/launchctl print system/com.apple.mDNSResponder) "
              "|| exit 84; pid=$(printf '%s\\n' \"$job\" | /usr/bin/awk '/^\\tpid = [1-9][0-9]*$/ { pid=$3; count++ } "
              "END { if (count == 1 && pid > 1 && pid <= 2147483647) print pid }'); [ -n \"$pid\" ] || exit 84; "
              "/bin/kill -HUP \"$pid\" || exit 83");

    const std::string script = Fixes::dnsScript();
    const std::string prefix = "do shell script \"", suffix = "\" with administrator privileges";
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(suffix));
    const std::string body = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    // Every double quote preceded by exactly one backslash; \n and \t doubled.
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '"') continue;
        ASSERT_GE(i, 1u);
        EXPECT_EQ(body[i - 1], '\\');
        EXPECT_TRUE(i < 2 || body[i - 2] != '\\') << i;
    }
    EXPECT_NE(body.find("printf '%s\\\\n'"), std::string::npos);
    EXPECT_NE(body.find("/^\\\\tpid"), std::string::npos);

    // The administrator run is a fixed argument vector: nothing from the
    // environment or elsewhere reaches it.
    test::ScopedEnv path("PATH", "/tmp/evil;rm -rf /");
    test::ScopedEnv home("HOME", "/tmp/\"$(id)\"");
    EXPECT_EQ(FixRunner::administratorDNSCommand(),
              (FixedCommand{"/usr/bin/pkexec", {"/usr/bin/resolvectl", "flush-caches"}}));
}

// Runs the DNS line under /bin/sh with stand-in tools.
class DNSLine : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string tool(const std::string& name, const std::string& body) {
        std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The exit status of the line, and what the signal sender was given.
    std::pair<int, std::string> run(int flushStatus, const std::string& job, int printStatus = 0, int killStatus = 0) {
        std::string flush = tool("flush", "exit " + std::to_string(flushStatus));
        std::string jobFile = dir.write("job.txt", job);
        std::string launchctl = tool("launchctl", "cat " + jobFile + "; exit " + std::to_string(printStatus));
        std::string kill = tool("kill", "printf '%s ' \"$@\" > " + dir.path() + "/killed; exit " + std::to_string(killStatus));
        std::remove((dir.path() + "/killed").c_str());
        auto out = FixedCommand{"/bin/sh", {"-c", Fixes::dnsCommand(launchctl, flush, kill)}}.run(10);
        EXPECT_TRUE(out);
        std::string killed;
        if (FILE* f = std::fopen((dir.path() + "/killed").c_str(), "r")) {
            char buf[256] = {};
            killed = std::string(buf, std::fread(buf, 1, sizeof buf - 1, f));
            std::fclose(f);
        }
        return {out ? out->status : -1, killed};
    }
};

TEST_F(DNSLine, SignalsTheOnePidOrEndsWithItsCodes) {
    const std::string head = "system/com.apple.mDNSResponder = {\n\tstate = running\n";
    EXPECT_EQ(run(0, head + "\tpid = 4321\n}\n"), (std::pair<int, std::string>{0, "-HUP 4321 "}));
    EXPECT_EQ(run(0, head + "\tpid = 4321\n\tpid = 99\n}\n").first, 84);   // two pid lines
    EXPECT_EQ(run(0, head + "\tpid = 1\n}\n").first, 84);                   // pid 1
    EXPECT_EQ(run(0, head + "\tpid = 0123\n}\n").first, 84);                // leading zero: not counted
    EXPECT_EQ(run(0, head + "\t\tpid = 4321\n}\n").first, 84);              // nested line: not counted
    EXPECT_EQ(run(0, head + "\tpid = 2147483648\n}\n").first, 84);          // above the pid range
    EXPECT_EQ(run(3, head + "\tpid = 4321\n}\n"), (std::pair<int, std::string>{3, ""}));  // flusher's own status
    EXPECT_EQ(run(0, head + "\tpid = 4321\n}\n", 1).first, 84);             // service manager failed
    EXPECT_EQ(run(0, head + "\tpid = 4321\n}\n", 0, 1).first, 83);          // signal failed
}

TEST(MaintenanceResult, Texts) {
    struct Case {
        MaintenanceResult result;
        const char *text, *recorded;
    } cases[] = {
        {{Outcome::requested, std::nullopt}, "Requested", "Result not recorded"},
        {{Outcome::requested, "Opened Startup Applications settings"}, "Requested. Opened Startup Applications settings",
         "Requested. Opened Startup Applications settings"},
        {{Outcome::done, std::nullopt}, "Done", "Done"},
        {{Outcome::done, "File manager relaunched"}, "Done. File manager relaunched", "Done. File manager relaunched"},
        {{Outcome::cancelled, std::nullopt}, "Cancelled", "Cancelled"},
        {{Outcome::cancelled, "ignored"}, "Cancelled", "Cancelled"},
        {{Outcome::failed, std::nullopt}, "Failed: Unknown reason", "Failed: Unknown reason"},
        {{Outcome::failed, "Command timed out"}, "Failed: Command timed out", "Failed: Command timed out"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.text(), c.text);
        EXPECT_EQ(c.result.recordedText(), c.recorded);
    }
}

TEST(MaintenanceEvent, JournalFormKeepsKeyOrderAndLeavesOutAbsentFields) {
    MaintenanceEvent bare{"A1", "dns", std::nullopt, Date::fromReference(100.5), {Outcome::requested, std::nullopt}};
    auto text = PlainJSON::encode(bare);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"id":"A1","action":"dns","at":100.5,"result":{"outcome":"requested"}})");
    EXPECT_EQ(PlainJSON::decode<MaintenanceEvent>(*text).value(), bare);

    MaintenanceEvent full{"B2", "Force Quit", "Preview", Date::fromReference(7), {Outcome::failed, "x"}};
    text = PlainJSON::encode(full);
    EXPECT_EQ(*text, R"({"id":"B2","action":"Force Quit","target":"Preview","at":7.0,"result":{"outcome":"failed","detail":"x"}})");
    EXPECT_EQ(PlainJSON::decode<MaintenanceEvent>(*text).value(), full);

    EXPECT_FALSE(PlainJSON::decode<MaintenanceEvent>(R"({"id":"C","action":"dns","at":1,"result":{"outcome":"Done"}})"));
    EXPECT_FALSE(PlainJSON::decode<MaintenanceResult>(R"({"detail":"x"})"));
}

TEST(MaintenanceEvent, NewIDsAreUpperCaseVersionFourUUIDs) {
    std::string id = MaintenanceEvent::newID();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(MaintenanceEvent::newID(), id);
}

Result<CommandOutput, CommandFailure> exited(int status) { return CommandOutput{status, "", ""}; }

TEST(FixRunner, DNSOutcomesMapToTheirResults) {
    struct Case {
        Result<CommandOutput, CommandFailure> outcome;
        MaintenanceResult result;
    } cases[] = {
        {exited(0), {Outcome::done, std::nullopt}},
        {exited(84), {Outcome::failed, "DNS responder not found"}},
        {exited(83), {Outcome::failed, "Cache flushed. The DNS responder could not be signalled"}},
        {exited(126), {Outcome::cancelled, std::nullopt}},
        {exited(127), {Outcome::failed, "Administrator authorization was denied"}},
        {exited(5), {Outcome::failed, "DNS command returned error 5"}},
        {fail(CommandFailure::timeout), {Outcome::failed, "Command timed out"}},
        {fail(CommandFailure::unavailable), {Outcome::failed, "Command unavailable"}},
    };
    for (const auto& c : cases) EXPECT_EQ(FixRunner::dnsResult(c.outcome), c.result);

    EXPECT_EQ(FixRunner::commandResult(exited(0)), MaintenanceResult::done());
    EXPECT_EQ(FixRunner::commandResult(exited(2)), MaintenanceResult::failed("Command exited with code 2"));
    EXPECT_EQ(FixRunner::commandResult(fail(CommandFailure::outputLimit)),
              MaintenanceResult::failed("Command output was too large"));
}

TEST(FixRunner, RunsEachFixThroughItsOwnPath) {
    std::vector<std::pair<FixedCommand, double>> ran;
    FixRunner runner;
    runner.executable = [](const std::string&) { return true; };
    runner.resolver = [] { return true; };
    runner.openLoginItems = [] { return false; };
    runner.runCommand = [&](const FixedCommand& c, double timeout, std::stop_token) {
        ran.emplace_back(c, timeout);
        return exited(0);
    };
    runner.relaunch = [](Fix fix, std::stop_token) { return MaintenanceResult::done(std::string(Fixes::rawValue(fix))); };

    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::done());
    EXPECT_EQ(runner.runBlocking(Fix::quickLook), MaintenanceResult::done());
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].first, FixRunner::administratorDNSCommand());
    EXPECT_EQ(ran[0].second, FixRunner::authorizationTimeout);
    EXPECT_EQ(ran[1].first, *Fixes::details(Fix::quickLook).command);
    EXPECT_EQ(ran[1].second, 10);
    EXPECT_EQ(runner.runBlocking(Fix::dock), MaintenanceResult::done("dock"));
    EXPECT_EQ(runner.runBlocking(Fix::loginItems), MaintenanceResult::failed("Command unavailable"));
    runner.openLoginItems = [] { return true; };
    EXPECT_EQ(runner.runBlocking(Fix::loginItems), MaintenanceResult::requested("Opened Startup Applications settings"));

    // resolvectl not installed, or no resolver on the bus: no authorization is asked for.
    runner.executable = [](const std::string& path) { return path != "/usr/bin/resolvectl"; };
    ran.clear();
    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::failed("Command unavailable"));
    runner.executable = [](const std::string&) { return true; };
    runner.resolver = [] { return false; };
    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::failed("Command unavailable"));
    EXPECT_TRUE(ran.empty());
}

TEST(FixRunner, OnThisSystemTheMissingToolsReportUnavailable) {
    FixRunner runner;
    runner.resolver = [] { return false; };
    EXPECT_EQ(runner.runBlocking(Fix::quickLook), MaintenanceResult::failed("Command unavailable"));
    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::failed("Command unavailable"));
    EXPECT_EQ(runner.runBlocking(Fix::finder), MaintenanceResult::failed("Could not verify the relaunch"));
}

TEST(FixRunner, RunsOnTheWorkersAndResumesOnTheCallersThread) {
    asio::io_context ctx;
    asio::thread_pool pool(1);
    std::thread::id runnerThread;
    FixRunner runner;
    runner.executable = [](const std::string&) { return true; };
    runner.resolver = [] { return true; };
    runner.runCommand = [&](const FixedCommand&, double, std::stop_token) {
        runnerThread = std::this_thread::get_id();
        return exited(84);
    };
    std::thread::id resumedOn;
    auto done = asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<MaintenanceResult> {
            auto result = co_await runner.run(Fix::dns, pool.get_executor());
            resumedOn = std::this_thread::get_id();
            co_return result;
        },
        asio::use_future);
    ctx.run();  // returns only once the result is back: the run kept the loop's work
    EXPECT_EQ(done.get(), MaintenanceResult::failed("DNS responder not found"));
    EXPECT_NE(runnerThread, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
    pool.join();
}

} // namespace
} // namespace bw
