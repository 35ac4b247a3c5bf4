/*
 * Tests the operations that an engine interface answers by itself when an implementation leaves
 * them out. A minimal engine supplies the required ones, and a helper runs a coroutine to its end
 * on a fresh event loop. Calls go through a reference to the base class, and the plan that comes
 * back shows which arguments the defaults passed on to makePlan.
 */
#include "model/Engine.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

namespace bw {
namespace {

// An engine that implements only what it must, so the protocol's default
// operations answer the rest. makePlan echoes its arguments into the plan.
class MinimalEngine : public Engine {
public:
    asio::awaitable<DiskStatus> diskStatus() override { co_return DiskStatus{}; }
    asio::awaitable<std::vector<SpotInfo>> spots() override { co_return std::vector<SpotInfo>{}; }
    asio::awaitable<EngineResult<std::vector<SpotScan>>> scan(std::optional<std::vector<std::string>>) override {
        co_return std::vector<SpotScan>{};
    }
    asio::awaitable<std::optional<SpotScan>> lastScan(std::string) override { co_return std::nullopt; }
    asio::awaitable<EngineResult<Plan>> makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                 std::optional<std::vector<std::string>> itemIDs, CleanAction action,
                                                 std::optional<std::string> requestedBy) override {
        // This failure lets the test see whether a default operation hands an error from makePlan
        // back unchanged.
        if (spotIDs.empty()) co_return fail(EngineError::actionNotAllowed("Select at least one item."));
        Plan plan;
        plan.principal = principal;
        plan.spotIDs = std::move(spotIDs);
        // The item identifiers are stored here only so that the test can read them back; an absent
        // list becomes an empty one.
        plan.scanIDs = itemIDs.value_or(std::vector<std::string>{});
        plan.action = action;
        plan.requestedBy = std::move(requestedBy);
        co_return plan;
    }
    asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string id) override {
        co_return fail(EngineError::unknownPlan(id));
    }
    asio::awaitable<std::vector<Plan>> pendingApprovals() override { co_return std::vector<Plan>{}; }
    asio::awaitable<std::optional<PlanStatus>> planStatus(std::string) override { co_return std::nullopt; }
    asio::awaitable<std::vector<ProcessSample>> processes() override { co_return std::vector<ProcessSample>{}; }
    asio::awaitable<std::vector<JournalEntry>> history(int) override { co_return std::vector<JournalEntry>{}; }
    asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest) override { co_return StatusSnapshot{}; }
    asio::awaitable<FleetSummary> fleetSummary(std::string label) override {
        FleetSummary summary;
        summary.label = label;
        co_return summary;
    }
    asio::awaitable<EngineResult<PlanStatus>> approve(std::string id) override {
        co_return fail(EngineError::unknownPlan(id));
    }
    asio::awaitable<EngineResult<PlanStatus>> deny(std::string id) override {
        co_return fail(EngineError::unknownPlan(id));
    }
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string id) override {
        co_return fail(EngineError::unknownPlan(id));
    }
    // Overriding this form hides the base class's overload that takes a destination, so the using
    // declaration below brings it back.
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string id) override {
        co_return fail(EngineError::actionNotAllowed("This item cannot be put back." + id));
    }
    using Engine::putBack;
};

// co_spawn needs a default-constructible result, which Result is not: the
// operation's value travels inside an optional.
template <class T>
T run(asio::awaitable<T> operation) {
    asio::io_context context;
    // The coroutine reaches the operation through this lambda object, so the lambda must stay a
    // named variable until run() returns. A temporary would be gone before the coroutine first
    // resumes.
    auto wrapped = [&]() -> asio::awaitable<std::optional<T>> { co_return co_await std::move(operation); };
    auto future = asio::co_spawn(context, wrapped(), asio::use_future);
    context.run();
    // run() returns once no work is left, so the future is ready here. get() rethrows an exception
    // that ended the operation.
    return *future.get();
}

TEST(Engine, DefaultOperations) {
    MinimalEngine engine;
    Engine& asEngine = engine;

    EXPECT_EQ(run(asEngine.backupStatus()), BackupStatus{});

    // The text of the error shows which overload answered: the one-argument form would have given
    // "This item cannot be put back.entry".
    auto refused = run(asEngine.putBack("entry", "/tmp"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), EngineError::actionNotAllowed("A different destination is unavailable."));

    auto plan = run(asEngine.makeReviewPlan({"pm.npm"}, std::vector<std::string>{"a", "b"}, CleanAction::trash));
    ASSERT_TRUE(plan.ok());
    // The call names neither a principal nor a requester, so both values come from the default
    // operation.
    EXPECT_EQ(plan->principal, Principal::gui);
    EXPECT_FALSE(plan->requestedBy.has_value());
    EXPECT_EQ(plan->spotIDs, std::vector<std::string>{"pm.npm"});
    EXPECT_EQ(plan->scanIDs, (std::vector<std::string>{"a", "b"}));

    auto passedOn = run(asEngine.makeReviewPlan({}, std::nullopt, CleanAction::trash));
    ASSERT_FALSE(passedOn.ok());
    EXPECT_EQ(passedOn.error(), EngineError::actionNotAllowed("Select at least one item."));

    // The helper carries a value out, and this operation gives none to check, so it is spawned by
    // hand. get() still reports an exception.
    asio::io_context context;
    auto released = asio::co_spawn(context, asEngine.releaseReviewPlan("p"), asio::use_future);
    context.run();
    released.get();
}

} // namespace
} // namespace bw
