/*
 * Wraps another Engine and forwards each call with its arguments, recording the operation name on
 * the way. Each override first asks the inner engine for its awaitable, then passes that to one
 * shared helper, which raises the count and hands the same awaitable back. Results and errors
 * therefore reach the caller exactly as the inner engine produced them. The counts are kept in a
 * plain map without a lock, so calls and reads must not overlap between threads.
 */
#pragma once
// An engine that passes every call on to a real one and counts the calls by
// operation name, so that a test sees how many trips the model makes.

#include "model/Engine.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace bw::test {

class CountingEngine final : public Engine {
public:
    // The pointer must not be null, as the overrides dereference it without a check.
    explicit CountingEngine(std::shared_ptr<Engine> inner) : inner_(std::move(inner)) {}

    // Keys are the method names and appear with the first call. An operation that was never called
    // has no entry, so at() would throw for it, while operator[] would add a 0.
    std::map<std::string, int> calls;

    asio::awaitable<DiskStatus> diskStatus() override { return counted("diskStatus", inner_->diskStatus()); }
    asio::awaitable<std::vector<SpotInfo>> spots() override { return counted("spots", inner_->spots()); }
    // A missing list of spots is passed on as missing and not turned into an empty list, so the
    // inner engine can still tell the two apart.
    asio::awaitable<EngineResult<std::vector<SpotScan>>>
    scan(std::optional<std::vector<std::string>> spotIDs) override {
        return counted("scan", inner_->scan(std::move(spotIDs)));
    }
    asio::awaitable<std::optional<SpotScan>> lastScan(std::string spotID) override {
        return counted("lastScan", inner_->lastScan(std::move(spotID)));
    }
    // Counted apart from makeReviewPlan, so a test can tell which of the two ways to a plan was
    // taken.
    asio::awaitable<EngineResult<Plan>> makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                 std::optional<std::vector<std::string>> itemIDs, CleanAction action,
                                                 std::optional<std::string> requestedBy) override {
        return counted("makePlan", inner_->makePlan(principal, std::move(spotIDs), std::move(itemIDs), action,
                                                    std::move(requestedBy)));
    }
    asio::awaitable<EngineResult<PlanStatus>> requestApproval(std::string planID) override {
        return counted("requestApproval", inner_->requestApproval(std::move(planID)));
    }
    asio::awaitable<std::vector<Plan>> pendingApprovals() override {
        return counted("pendingApprovals", inner_->pendingApprovals());
    }
    asio::awaitable<std::optional<PlanStatus>> planStatus(std::string planID) override {
        return counted("planStatus", inner_->planStatus(std::move(planID)));
    }
    asio::awaitable<std::vector<ProcessSample>> processes() override {
        return counted("processes", inner_->processes());
    }
    asio::awaitable<std::vector<JournalEntry>> history(int limit) override {
        return counted("history", inner_->history(limit));
    }
    asio::awaitable<StatusSnapshot> statusSnapshot(StatusRequest request) override {
        return counted("statusSnapshot", inner_->statusSnapshot(std::move(request)));
    }
    asio::awaitable<FleetSummary> fleetSummary(std::string label) override {
        return counted("fleetSummary", inner_->fleetSummary(std::move(label)));
    }
    asio::awaitable<BackupStatus> backupStatus() override { return counted("backupStatus", inner_->backupStatus()); }
    asio::awaitable<Facilities> facilities() override { return counted("facilities", inner_->facilities()); }
    asio::awaitable<EngineResult<Plan>> makeReviewPlan(std::vector<std::string> spotIDs,
                                                       std::optional<std::vector<std::string>> itemIDs,
                                                       CleanAction action) override {
        return counted("makeReviewPlan", inner_->makeReviewPlan(std::move(spotIDs), std::move(itemIDs), action));
    }
    // The helper also serves operations without a result: T becomes void, and the awaitable is
    // passed through in the same way.
    asio::awaitable<void> releaseReviewPlan(std::string planID) override {
        return counted("releaseReviewPlan", inner_->releaseReviewPlan(std::move(planID)));
    }
    asio::awaitable<EngineResult<PlanStatus>> approve(std::string planID) override {
        return counted("approve", inner_->approve(std::move(planID)));
    }
    asio::awaitable<EngineResult<PlanStatus>> deny(std::string planID) override {
        return counted("deny", inner_->deny(std::move(planID)));
    }
    asio::awaitable<EngineResult<PlanStatus>> apply(std::string planID) override {
        return counted("apply", inner_->apply(std::move(planID)));
    }
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID) override {
        return counted("putBack", inner_->putBack(std::move(entryID)));
    }
    // Shares its key with the overload above. One call of each leaves "putBack" at 2, and the
    // count does not show which was used.
    asio::awaitable<EngineResult<JournalEntry>> putBack(std::string entryID, std::string destination) override {
        return counted("putBack", inner_->putBack(std::move(entryID), std::move(destination)));
    }

private:
    // Counts when the call is made; the inner engine's awaitable is the answer.
    template <class T>
    asio::awaitable<T> counted(const char* name, asio::awaitable<T> call) {
        // This is an ordinary function and not a coroutine, so the count rises at once, even if
        // the caller never awaits the result. Awaiting it later adds nothing. The inner method has
        // already been called as an argument by then, so if that call throws, nothing is counted.
        ++calls[name];
        // An awaitable can be moved but not copied. Returning the by-value parameter by name moves
        // it out, which leaves the caller as its sole owner.
        return call;
    }

    // Shared ownership keeps the real engine alive as long as this wrapper, and a test may hold on
    // to the same engine to set it up or inspect it directly.
    std::shared_ptr<Engine> inner_;
};

} // namespace bw::test
