/*
 * Checks how a fix becomes a MaintenanceResult: which exit codes and failures give which text,
 * which callback each fix goes through, and on which thread the work is done. The runner's outside
 * steps are replaceable callbacks, so a test sets them, calls runBlocking() or run(), and compares
 * the result. Recorded commands show whether anything was asked to run at all, which matters for
 * the DNS fix because its command asks for administrator authorization.
 */
#include "system/FixRunner.hpp"

#include "system/Fix.hpp"
#include "system/MaintenanceEvent.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace bw {
namespace {

using Outcome = MaintenanceResult::Outcome;

// A command that ran to its end, with no output. A nonzero status still sits on the success side
// of the Result; the error side is for commands that gave no usable outcome, such as a timeout.
Result<CommandOutput, CommandFailure> exited(int status) { return CommandOutput{status, "", ""}; }

TEST(FixRunner, DNSOutcomesMapToTheirResults) {
    // 83 and 84 are the codes the shell line from Fixes::dnsCommand ends with, while 126 and 127
    // are pkexec's own for a dismissed dialog and a missing authorization. Other nonzero codes,
    // like 5, are put into the text as a number.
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

    // The general mapping knows no special codes: a nonzero status only becomes "Command exited
    // with code 2", without the DNS wording.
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
    // Records the command and its timeout in place of running it, and reports success.
    runner.runCommand = [&](const FixedCommand& c, double timeout, std::stop_token) {
        ran.emplace_back(c, timeout);
        return exited(0);
    };
    // Would answer "done" with the fix's name. The relaunch fixes below expect "Command
    // unavailable", so reaching this callback by mistake would show in their results.
    runner.relaunch = [](Fix fix, std::stop_token) {
        return MaintenanceResult::done(std::string(Fixes::rawValue(fix)));
    };

    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::done());
    // Must hold before ran[0] is read.
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].first, FixRunner::administratorDNSCommand());
    EXPECT_EQ(ran[0].second, FixRunner::authorizationTimeout);
    // Without a command or a relaunch record nothing runs.
    for (Fix fix : {Fix::quickLook, Fix::finder, Fix::dock})
        EXPECT_EQ(runner.runBlocking(fix), MaintenanceResult::failed("Command unavailable"));
    // Still just the DNS run: the three fixes above were refused before runCommand.
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(runner.runBlocking(Fix::loginItems), MaintenanceResult::failed("Command unavailable"));
    runner.openLoginItems = [] { return true; };
    // Success here is "requested" and not "done", because opening the settings leaves the change
    // itself to the user.
    EXPECT_EQ(runner.runBlocking(Fix::loginItems),
              MaintenanceResult::requested("Opened Startup Applications settings"));

    // resolvectl not installed, or no resolver on the bus: no authorization is asked for.
    runner.executable = [](const std::string& path) { return path != "/usr/bin/resolvectl"; };
    // Emptied so that the check at the end speaks only for the two refused DNS runs.
    ran.clear();
    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::failed("Command unavailable"));
    // Every tool counts as installed again, which leaves the resolver as the only reason for the
    // next refusal.
    runner.executable = [](const std::string&) { return true; };
    runner.resolver = [] { return false; };
    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::failed("Command unavailable"));
    EXPECT_TRUE(ran.empty());
}

TEST(FixRunner, OnThisSystemTheMissingToolsReportUnavailable) {
    FixRunner runner;
    // The other callbacks keep their defaults. Answering "no resolver" makes the DNS run end early
    // on any machine, so the test never brings up an authorization dialog.
    runner.resolver = [] { return false; };
    EXPECT_EQ(runner.runBlocking(Fix::quickLook), MaintenanceResult::failed("Command unavailable"));
    EXPECT_EQ(runner.runBlocking(Fix::dns), MaintenanceResult::failed("Command unavailable"));
    EXPECT_EQ(runner.runBlocking(Fix::finder), MaintenanceResult::failed("Command unavailable"));
}

TEST(FixRunner, RunsOnTheWorkersAndResumesOnTheCallersThread) {
    asio::io_context ctx;
    // A single worker apart from ctx, which this thread runs itself, so the two thread ids
    // compared below can tell the places apart.
    asio::thread_pool pool(1);
    // Needs no lock: it is written on the worker before the coroutine resumes, and read only after
    // ctx.run() has returned.
    std::thread::id runnerThread;
    FixRunner runner;
    runner.executable = [](const std::string&) { return true; };
    runner.resolver = [] { return true; };
    runner.runCommand = [&](const FixedCommand&, double, std::stop_token) {
        runnerThread = std::this_thread::get_id();
        return exited(84);
    };
    std::thread::id resumedOn;
    // The coroutine uses this test's locals by reference, so they must live until it ends;
    // ctx.run() below sees to that.
    auto done = asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<MaintenanceResult> {
            auto result = co_await runner.run(Fix::dns, pool.get_executor());
            resumedOn = std::this_thread::get_id();
            co_return result;
        },
        asio::use_future);
    ctx.run(); // returns only once the result is back: the run kept the loop's work
    // Status 84 has passed through the same mapping as in the blocking path. The future is already
    // filled, so get() does not wait.
    EXPECT_EQ(done.get(), MaintenanceResult::failed("DNS responder not found"));
    EXPECT_NE(runnerThread, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
    pool.join();
}

} // namespace
} // namespace bw
