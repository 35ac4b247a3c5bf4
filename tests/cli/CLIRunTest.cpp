// The run step with the transport and the output hooks replaced: exit codes,
// what goes to which stream, and the approval wait.
#include "cli/CLIRun.hpp"

#include "cli/CLICommand.hpp"
#include "model/Codable.hpp"
#include "model/Plan.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace bw {
namespace {

// The parameters are kept as written JSON, so a test can compare them with a plain string.
struct Call {
    std::string method;
    std::string params;
};

// A transport that answers from a script, one answer per call, and the
// streams and pauses a run produced.
struct Session {
    // Taken from the front, so tests push the answers in the order of the calls they expect.
    std::deque<Result<JSON, TransportFailure>> answers;
    std::vector<Call> calls;
    std::vector<std::string> out;
    std::vector<std::string> err;
    // Counts the pauses asked for; nothing sleeps.
    int waits = 0;

    // Each call is recorded before it is answered, so calls also holds those that failed. When the
    // script has run out the answer is appNotRunning, so a call the test did not plan for usually
    // shows as exit code 3.
    int run(const std::vector<std::string>& args) {
        CLI::Transport transport = [this](std::string_view method, const JSON::Object& params) {
            calls.push_back({std::string(method), JSON(params).write().value()});
            if (answers.empty())
                return Result<JSON, TransportFailure>(fail(TransportFailure(AgentTransportError::appNotRunning)));
            // Copied before pop_front, which destroys the element at the front.
            auto next = answers.front();
            answers.pop_front();
            return next;
        };
        // The comma expression stores the text and then yields true, the hook's sign that the
        // write worked. The clock is fixed, so relative times come out the same on each run.
        CLI::Hooks hooks{[this](std::string_view text) { return out.emplace_back(text), true; },
                         [this](std::string_view text) { err.emplace_back(text); }, [this] { ++waits; },
                         [] { return Date::fromEpoch(1'800'000'000); }};
        return CLI::run(args, transport, hooks);
    }
};

// Builds the reply by encoding a real PlanStatus, so the tool gets the form that its own decoder
// reads. Only done carries outcomes, and their 5,000 and 1,000 bytes add up to the 6,000 moved to
// Trash.
JSON planStatus(PlanState state) {
    PlanStatus status;
    status.planID = "p1";
    status.state = state;
    if (state == PlanState::done) {
        status.outcomes = {ItemOutcome{"i1", ItemResult::moved, {}, {}, 5'000},
                           ItemOutcome{"i2", ItemResult::moved, {}, {}, 1'000}};
        status.movedToTrash = 6'000;
    }
    return encodeJSON(status).value();
}

Result<JSON, TransportFailure> answer(JSON json) { return json; }
Result<JSON, TransportFailure> refusal(RPCFault fault) { return fail(TransportFailure(std::move(fault))); }

TEST(CLIRun, UsageHelpAndVersionNeverConnect) {
    // Three ways to misuse the tool: the same spot named twice, an unknown verb, and an argument
    // that help does not take. All give 2, with the usage on the error stream.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scan", "a", "a"}, {"nonsense"}, {"help", "x"}}) {
        Session s;
        EXPECT_EQ(s.run(args), 2);
        EXPECT_EQ(s.err, std::vector<std::string>{std::string(CLI::usage)});
        EXPECT_TRUE(s.out.empty() && s.calls.empty());
    }
    Session help;
    EXPECT_EQ(help.run({"help"}), 0);
    EXPECT_EQ(help.out, std::vector<std::string>{std::string(CLI::usage)});
    Session json;
    EXPECT_EQ(json.run({"help", "--json"}), 0);
    // In the raw string \n is two characters, the JSON escape of the line break: 10 for the key
    // and quotes, 42 for the first usage line, 2 for the escape and 2 spaces make 56.
    EXPECT_EQ(json.out.at(0).substr(0, 56), R"({"usage":"Usage: brimwell <verb> [--json] [--launch]\n  )");
    Session version;
    EXPECT_EQ(version.run({"version", "--json"}), 0);
    // Only the 12 characters up to the opening quote are compared, so the test holds for whatever
    // version is built in.
    EXPECT_EQ(version.out.at(0).substr(0, 12), R"({"version":")");
    EXPECT_TRUE(help.calls.empty() && json.calls.empty() && version.calls.empty());
}

TEST(CLIRun, FailuresMapToMessagesAndExitCodes) {
    struct Case {
        // Holds a transport failure, a fault sent back by the application, or a successful reply
        // of the wrong shape. A fault prints its own message, except agentsOff, which gives the
        // same sentence as accessOff. The exit code separates refusals (4) and dead plans (6) from
        // the rest (1), with 3 kept for an application that is not running.
        Result<JSON, TransportFailure> answer;
        std::vector<std::string> args;
        int exit;
        const char* message;
    } cases[] = {
        {fail(TransportFailure(AgentTransportError::appNotRunning)),
         {"status"},
         3,
         "Brimwell is not running. Start it, or run with --launch."},
        {fail(TransportFailure(AgentTransportError::accessOff)),
         {"status", "--launch"},
         4,
         "Brimwell is running, but agent access is off. Turn it on in Brimwell's settings (Agents)."},
        {refusal(RPCFault::agentsOff()),
         {"spots"},
         4,
         "Brimwell is running, but agent access is off. Turn it on in Brimwell's settings (Agents)."},
        {refusal(RPCFault::notPermitted()), {"plan", "a"}, 4, "not-permitted"},
        {refusal(RPCFault::spotReadOnly()), {"plan", "a"}, 4, "spot-read-only-for-agents"},
        {refusal(RPCFault{-32001, "something-else"}), {"spots"}, 1, "something-else"},
        {refusal(RPCFault{-32004, "plan-expired"}), {"apply", "p1"}, 6, "plan-expired"},
        {refusal(RPCFault{-32004, "plan-invalidated"}), {"apply", "p1"}, 6, "plan-invalidated"},
        {refusal(RPCFault::internalError()), {"status"}, 1, "internal-error"},
        {fail(TransportFailure(AgentTransportError::invalidResponse)),
         {"status"},
         1,
         "Could not complete the Brimwell request."},
        {fail(TransportFailure(AgentTransportError::launchFailed)),
         {"status", "--launch"},
         1,
         "Could not complete the Brimwell request."},
        {fail(TransportFailure(SocketError("connect", EACCES))),
         {"status"},
         1,
         "Could not complete the Brimwell request."},
        // A reply of the wrong shape: nothing on standard output.
        {answer(JSON(JSON::Array{})), {"status"}, 1, "Could not complete the Brimwell request."},
        {answer(JSON(JSON::Object{{"state", JSON("done")}})),
         {"apply", "p1"},
         1,
         "Could not complete the Brimwell request."},
    };
    for (auto& c : cases) {
        Session s;
        // One answer only: if the tool tried again, the empty script would answer appNotRunning,
        // and the rows that expect another message would fail.
        s.answers.push_back(c.answer);
        EXPECT_EQ(s.run(c.args), c.exit) << c.message;
        EXPECT_EQ(s.err, std::vector<std::string>{c.message});
        EXPECT_TRUE(s.out.empty()) << c.message;
    }
}

TEST(CLIRun, JsonPrintsTheReplyAsOneSortedLine) {
    Session s;
    s.answers.push_back(answer(JSON(JSON::Array{JSON(JSON::Object{{"z", JSON(1)}, {"a", JSON("x/y")}})})));
    EXPECT_EQ(s.run({"status", "--json"}), 0); // not a disk status, but printed as it came
    // The keys were given as z, a and come out sorted, and the slash is written as \/ by the JSON
    // writer.
    EXPECT_EQ(s.out, std::vector<std::string>{R"([{"a":"x\/y","z":1}])"});
    EXPECT_EQ(s.calls.at(0).method, "disk_status");
    EXPECT_TRUE(s.err.empty());
}

TEST(CLIRun, ApplyWaitsForTheUsersDecision) {
    struct Case {
        // A draft or approved plan is waited on just like one awaiting approval or running. The
        // others end the run at once: done gives 0, denied 5, expired and invalidated 6. With
        // --no-wait the first reply ends it with 0 whatever is still open.
        std::vector<PlanState> states; // the first reply, then each poll
        std::vector<std::string> args;
        int exit;
        int polls;
    } cases[] = {
        {{PlanState::awaitingApproval, PlanState::awaitingApproval, PlanState::running, PlanState::done},
         {"apply", "p1"},
         0,
         3},
        {{PlanState::awaitingApproval, PlanState::denied}, {"apply", "p1"}, 5, 1},
        {{PlanState::awaitingApproval, PlanState::approved, PlanState::expired}, {"apply", "p1"}, 6, 2},
        {{PlanState::draft, PlanState::invalidated}, {"apply", "p1"}, 6, 1},
        {{PlanState::done}, {"apply", "p1"}, 0, 0},
        {{PlanState::denied}, {"apply", "p1"}, 5, 0},
        {{PlanState::awaitingApproval}, {"apply", "p1", "--no-wait"}, 0, 0},
    };
    for (const auto& c : cases) {
        Session s;
        for (PlanState state : c.states) s.answers.push_back(answer(planStatus(state)));
        EXPECT_EQ(s.run(c.args), c.exit);
        EXPECT_EQ(s.waits, c.polls);
        // Asserted before calls[0] is read. Equal counts also show that polling stopped at the
        // first final state, with no answer left over and no call too many.
        ASSERT_EQ(s.calls.size(), c.states.size());
        EXPECT_EQ(s.calls[0].method, "request_approval");
        for (std::size_t i = 1; i < s.calls.size(); ++i) EXPECT_EQ(s.calls[i].method, "plan_status");
        for (const Call& call : s.calls) EXPECT_EQ(call.params, R"({"plan_id":"p1"})");
        // The waiting line once, and only the final state on standard output.
        EXPECT_EQ(s.err, c.polls > 0 ? std::vector<std::string>{"Waiting for approval in Brimwell"}
                                     : std::vector<std::string>{});
        ASSERT_EQ(s.out.size(), 1u);
        // "Plan p1. " is nine characters; the state after it differs from case to case.
        EXPECT_EQ(s.out[0].substr(0, 9), "Plan p1. ");
    }
    Session done;
    done.answers = {answer(planStatus(PlanState::awaitingApproval)), answer(planStatus(PlanState::done))};
    EXPECT_EQ(done.run({"apply", "p1"}), 0);
    // The 96 characters are 15 for the first line, 47 for the second and 34 of the third, line
    // breaks included. 6,000 bytes read as 6 KB because sizes count in thousands.
    EXPECT_EQ(done.out.at(0).substr(0, 96), "Plan p1. done.\nMoved 2 items to Trash. Size at scan was 6 KB.\n"
                                            "Trash on the same disk frees space");

    // The application quits during the wait: the poll's failure ends the run.
    Session quit;
    // Only the first call has an answer, so the first poll finds the script empty and gets
    // appNotRunning.
    quit.answers = {answer(planStatus(PlanState::awaitingApproval))};
    EXPECT_EQ(quit.run({"apply", "p1"}), 3);
    EXPECT_TRUE(quit.out.empty());
    // The last entry is checked because the waiting line was written before it.
    EXPECT_EQ(quit.err.back(), "Brimwell is not running. Start it, or run with --launch.");
}

TEST(CLIRun, AStandardOutputThatFailsIsAFailure) {
    CLI::Hooks hooks = CLI::Hooks::standard();
    // Returning false reports a failed write. The version text needs no connection, so the write
    // alone turns the exit code to 1.
    hooks.out = [](std::string_view) { return false; };
    hooks.err = [](std::string_view) {};
    EXPECT_EQ(CLI::run({"version"}, {}, hooks), 1);
}

TEST(CLIRun, WithoutATransportTheSocketOfTheSupportFolderIsUsed) {
    test::TempDir support;
    // Points the tool at an empty folder for the length of this test. No socket is there, so the
    // default transport finds nothing to connect to, even if the application is running on this
    // machine.
    test::ScopedEnv env("BRIMWELL_SUPPORT_DIR", support.path().c_str());
    std::vector<std::string> err;
    CLI::Hooks hooks = CLI::Hooks::standard();
    // Any text on standard output fails the test; the comma then gives the hook its true.
    hooks.out = [](std::string_view) { return ADD_FAILURE(), true; };
    hooks.err = [&](std::string_view text) { err.emplace_back(text); };
    EXPECT_EQ(CLI::run({"status"}, {}, hooks), 3);
    EXPECT_EQ(err, std::vector<std::string>{"Brimwell is not running. Start it, or run with --launch."});
}

} // namespace
} // namespace bw
