// The engine state's construction and its operations on the plans, the
// journal, the applications and the small stores: each hops onto the strand
// for its steps on the cores, and runs its blocking parts (open-file probes,
// the application checks) on the worker pool in between.

#include "engine/EngineState.hpp"

#include "engine/OnStrand.hpp"
#include "platform/Offload.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <variant>

namespace bw {

namespace {
// A walk at a time, plus the inventories and system tools beside it.
constexpr std::size_t ownWorkerThreads = 3;
} // namespace

EngineState::EngineState(asio::any_io_executor executor, Services services, JournalIndex journalIndex,
                         bool journalReadable)
    : strand_(asio::make_strand(std::move(executor))),
      services_(std::make_shared<const EngineServices>(std::move(static_cast<EngineServices&>(services)))),
      scans_(services_), plans_(services_, scans_, std::move(journalIndex), journalReadable),
      status_(services_, scans_), apps_(services_, scans_, plans_), lifeline_(std::make_shared<Lifeline>(this)) {
    if (services.workers) {
        workers_ = std::move(services.workers);
    } else {
        // Created only when no executor was given, so a non-null ownWorkers_ also tells the
        // destructor that there are threads to wait for. workers_ merely refers to this pool and
        // is usable only as long as it exists.
        ownWorkers_ = std::make_unique<asio::thread_pool>(ownWorkerThreads);
        workers_ = ownWorkers_->get_executor();
    }
}

// The order matters: first the lifeline is cut, so work that finishes late finds no state to
// report to, then the scan is told to stop, and last the own threads are joined. A pool given from
// outside is left running.
EngineState::~EngineState() {
    {
        // Held for this block only. If the lock were kept until the join, a worker waiting for the
        // mutex and the destructor waiting for the worker would block each other.
        const std::lock_guard held(lifeline_->mutex);
        lifeline_->state = nullptr;
    }
    // Requested before the join, so that a walk on the own pool can end early instead of being
    // waited for to its full length.
    if (activeScan_) activeScan_->stop.request_stop();
    if (ownWorkers_) ownWorkers_->join();
}

// --- plans ---

asio::awaitable<void> EngineState::releaseReviewPlan(std::string planID) {
    // The step refers to planID in this coroutine's frame. Its true carries no meaning and is
    // dropped by the co_await below.
    auto step = [this, &planID] {
        plans_.releaseReview(planID);
        return true;
    };
    co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::string>> EngineState::currentActivePlan() {
    auto step = [this] { return plans_.activePlan(); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<EngineResult<Plan>> EngineState::makePlan(Principal principal, std::vector<std::string> spotIDs,
                                                          std::optional<std::vector<std::string>> itemIDs,
                                                          CleanAction action, std::optional<std::string> requestedBy,
                                                          bool pinForReview, std::optional<BWSettings> settings) {
    // The parameters are taken by value and so belong to the coroutine, which may run after the
    // caller's own arguments are gone; the step can therefore refer to them all.
    auto step = [&] {
        return plans_.makePlanNow(principal, spotIDs, itemIDs, action, requestedBy, pinForReview, settings);
    };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<EngineResult<PlanStatus>> EngineState::requestApproval(std::string planID) {
    // The Now functions of the cores are plain calls without a co_await, so each runs through in
    // one step with no other operation in between.
    auto step = [this, &planID] { return plans_.requestApprovalNow(planID); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<EngineResult<PlanStatus>> EngineState::deny(std::string planID) {
    auto step = [this, &planID] { return plans_.denyNow(planID); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::vector<Plan>> EngineState::pendingApprovals() {
    auto step = [this] { return plans_.pendingApprovalsNow(); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<PlanStatus>> EngineState::planStatus(std::string planID, bool agent) {
    auto step = [this, &planID, agent] { return plans_.planStatusNow(planID, agent); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::vector<JournalEntry>> EngineState::history(std::int64_t limit, std::int64_t offset) {
    auto step = [this, limit, offset] { return plans_.historyNow(limit, offset); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<Mutator> EngineState::mutatorOffStrand(BWSettings settings, ScanRecord record) {
    // The closure owns the settings, the record and a share of the services, and does not capture
    // the state, so a probe still running when the engine is released touches nothing that is
    // gone. The clock is read on the worker, when the mutator is really made.
    auto make = [services = services_, settings = std::move(settings), record = std::move(record)] {
        return services->makeMutator(services->now(), settings, record);
    };
    co_return co_await offload<Mutator>(workers_, std::move(make), asio::use_awaitable);
}

asio::awaitable<EngineResult<PlanStatus>> EngineState::apply(std::string planID, bool approval) {
    // A cancelled apply skips its remaining items but must still reach its
    // final status and release the claim: its strand hops must not throw.
    co_await asio::this_coro::throw_if_cancelled(false);
    // Carries the plan's progress from applyOpen through the steps of each item to applyFinish. It
    // belongs to this call, while the claim on the engine is kept by plans_.
    PlanBook::ApplyRun run;
    auto open = [this, &run, &planID, approval] { return plans_.applyOpen(run, planID, approval); };
    auto opened = co_await onStrand(strand_, std::move(open));
    if (!opened) co_return fail(opened.error());
    // Opening has three results: an error, a status that already answers the call, or an empty
    // optional, and only the last goes on to the items.
    if (*opened) co_return **opened;

    auto cancellation = co_await asio::this_coro::cancellation_state;
    // Since cancellation no longer throws, it is polled: applyNext gets this test and can see a
    // request that arrived while an earlier item was being handled. Any type of cancellation
    // counts.
    const std::function<bool()> cancelled = [&cancellation] {
        return cancellation.cancelled() != asio::cancellation_type::none;
    };
    // Each item takes its steps on the strand with a hop in between, so
    // queued operations run meanwhile; its checker and mover are made on the
    // worker pool (their open-files probes take up to 2 s), never on the
    // strand.
    for (;;) {
        auto next = [this, &run, &cancelled] { return plans_.applyNext(run, cancelled); };
        std::optional<PlanBook::ApplyItem> item = co_await onStrand(strand_, std::move(next));
        // The loop has no other exit than this, so a cancelled run also ends through applyNext and
        // goes on to applyFinish.
        if (!item) break;
        const ScanRecord& record = run.stored.records[item->index];
        // Made anew for each item under the settings that came with it, so the running
        // applications and open paths it knows were read just before this item's verification, not
        // at the start of a long plan.
        const Mutator checker = co_await mutatorOffStrand(item->settings, record);
        auto verify = [this, &run, &item, &checker] { return plans_.applyVerify(run, *item, checker); };
        // An item that fails verification gets neither a mover nor a move; the loop turns to the
        // next one.
        if (!co_await onStrand(strand_, std::move(verify))) continue;
        std::optional<Mutator> mover;
        // Settings in `again` ask for a second mutator made under them, which costs another probe.
        // Without them applyMove gets a null pointer.
        if (item->again) mover.emplace(co_await mutatorOffStrand(*item->again, record));
        auto move = [this, &run, &item, &mover] {
            plans_.applyMove(run, *item, mover ? &*mover : nullptr);
            return true;
        };
        co_await onStrand(strand_, std::move(move));
    }
    auto close = [this, &run] { return plans_.applyFinish(run); };
    co_return co_await onStrand(strand_, std::move(close));
}

asio::awaitable<EngineResult<EngineState::PutBack>> EngineState::putBack(std::string entryID,
                                                                         std::optional<std::string> destination) {
    // The mutator is made on the worker pool (its open-files probe blocks)
    // and the put back taken on the strand with it; should the settings or
    // the entry change in between, a new one is made, a few times at most
    // before the put back makes its own.
    constexpr int offStrandRounds = 3;
    using Step = std::variant<EngineResult<PutBack>, std::pair<BWSettings, ScanRecord>>;
    std::optional<PlanBook::PreparedMutator> prepared;
    // Rounds 0, 1 and 2 may each leave to have a mutator made. Round 3 no longer can, so it takes
    // the put back with whatever is prepared, and the loop ends after three mutators at most.
    for (int round = 0;; ++round) {
        auto step = [this, &entryID, &destination, &prepared, round]() -> Step {
            auto subject = plans_.putBackSubject(entryID);
            // A prepared mutator fits only while both the settings' version and the record equal
            // the ones it was made from. In round 0 there is none, so a known entry goes off the
            // strand at least once.
            const bool serves = prepared && subject && prepared->policy == StoredPlan::version(subject->first) &&
                                prepared->record == subject->second;
            if (subject && !serves && round < offStrandRounds) return std::move(*subject);
            // An entry without a subject also comes here, already in round 0, so putBackNow gives
            // the answer for it and no probe is run in vain.
            return plans_.putBackNow(entryID, destination, prepared);
        };
        Step taken = co_await onStrand(strand_, std::move(step));
        // The variant tells the two ways out of the step apart: a finished result ends the call, a
        // pair of settings and record asks for a mutator.
        if (auto* done = std::get_if<EngineResult<PutBack>>(&taken)) co_return std::move(*done);
        auto& [settings, record] = std::get<std::pair<BWSettings, ScanRecord>>(taken);
        std::string policy = StoredPlan::version(settings);
        // Settings and record are passed as copies, because the record is still needed: the next
        // line stores it with the policy, and the following round compares both with the current
        // state.
        Mutator mutator = co_await mutatorOffStrand(settings, record);
        prepared.emplace(PlanBook::PreparedMutator{std::move(policy), std::move(record), std::move(mutator)});
    }
}

asio::awaitable<Result<void, EngineError>> EngineState::recordMaintenance(MaintenanceEvent event) {
    // The event is moved into the journal line, so this step can run only once.
    auto step = [this, &event] { return plans_.append(JournalEvent::maintenance(std::move(event))); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::vector<MaintenanceEvent>> EngineState::maintenanceHistory() {
    auto step = [this] { return plans_.maintenanceHistory(); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> EngineState::latestFixes() {
    auto step = [this] { return plans_.latestFixes(); };
    co_return co_await onStrand(strand_, std::move(step));
}

// --- stored scans ---

asio::awaitable<std::optional<SpotScan>> EngineState::lastScan(std::string spotID) {
    auto step = [this, &spotID] { return scans_.lastScanNow(spotID); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<StatusSnapshot> EngineState::statusSnapshot(StatusRequest request) {
    auto step = [this, &request] {
        // The readers call the cores directly, which is allowed because readStatusSnapshot runs
        // inside this step on the strand. Going through the public operations would take a hop for
        // each read and let other operations change the scans or the history in between.
        StatusReads reads;
        reads.spots = [this] { return scans_.spotInfo(); };
        reads.lastScan = [this](const std::string& spotID) { return scans_.lastScanNow(spotID); };
        reads.history = [this](int limit) { return plans_.historyNow(limit, 0); };
        // Asked with agent false, so the statuses are those meant for the interface, including
        // plans that agents are not shown.
        reads.planStatus = [this](const std::string& planID) { return plans_.planStatusNow(planID, false); };
        return readStatusSnapshot(request, reads);
    };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::vector<SpotInfo>> EngineState::spotInfo() {
    auto step = [this] { return scans_.spotInfo(); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::vector<SpotInfo>> EngineState::spotInfo(BWSettings settings) {
    auto step = [this, &settings] { return scans_.spotInfo(settings); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::optional<std::map<std::string, std::int64_t>>>
EngineState::selectionSizes(std::set<std::string> itemIDs, std::vector<std::string> spotIDs) {
    auto step = [this, &itemIDs, &spotIDs] { return scans_.selectionSizes(itemIDs, spotIDs); };
    co_return co_await onStrand(strand_, std::move(step));
}

// --- applications ---

asio::awaitable<Scanner> EngineState::appScanner() {
    auto step = [this] { return apps_.appScanner(); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<std::pair<Scanner, std::uint64_t>> EngineState::appInventoryContext(bool refreshing) {
    auto step = [this, refreshing] { return apps_.appInventoryContext(refreshing); };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<bool> EngineState::appIsCurrent(AppInventoryKey key) {
    // The generation on the strand, before and after the bundle is read
    // again on the worker pool.
    auto listed = [this, &key] { return key.generation == apps_.appInventoryGeneration(); };
    // Passed as a copy, since the same test is needed again at the end. The read of the bundle
    // leaves the strand, and the inventory may be refreshed meanwhile: a key of generation 4
    // passes here, but if the inventory stands at 5 after the read, the last test answers false
    // even though the bundle matched.
    if (!co_await onStrand(strand_, listed)) co_return false;
    auto onDisk = [&key] { return matchesOnDisk(key); };
    if (!co_await offload<bool>(workers_, std::move(onDisk), asio::use_awaitable)) co_return false;
    co_return co_await onStrand(strand_, std::move(listed));
}

asio::awaitable<Result<AppTrashReview, AppRemovalError>> EngineState::reviewApp(InstalledApp app, SignReader sign,
                                                                                RunningCheck running) {
    auto open = [this, &app] { return apps_.reviewOpen(app); };
    // A refusal on the strand ends the review before the costly inspection of the bundle starts.
    if (auto opened = co_await onStrand(strand_, std::move(open)); !opened) co_return fail(opened.error());
    auto inspect = [this, &app, &sign, &running] { return AppRemoval::inspect(*services_, app, sign, running); };
    auto inspected =
        co_await offload<Result<AppTrashReview, AppRemovalError>>(workers_, std::move(inspect), asio::use_awaitable);
    if (!inspected) co_return fail(inspected.error());
    // The engine may have changed while the worker inspected the bundle, so the finished review
    // goes back to the core, which has the last word on it.
    auto close = [this, &app, &inspected] { return apps_.reviewClose(app, std::move(*inspected)); };
    co_return co_await onStrand(strand_, std::move(close));
}

asio::awaitable<Result<AppTrashOutcome, AppRemovalError>> EngineState::trashApp(AppTrashReview review, SignReader sign,
                                                                                RunningCheck running) {
    // Once the intent is written the engine is held until the result is:
    // the strand hops after it must not throw on cancellation.
    co_await asio::this_coro::throw_if_cancelled(false);
    auto open = [this, &review] { return apps_.trashOpen(review); };
    // The settings returned by opening are the ones the preparation below is judged under, so a
    // change made meanwhile does not mix two sets of rules in one check.
    auto settings = co_await onStrand(strand_, std::move(open));
    if (!settings) co_return fail(settings.error());

    using Prepared = Result<AppRemoval::PreparedMove, AppRemovalError>;
    auto check = [this, &review, &settings, &sign, &running] {
        return AppRemoval::prepare(*services_, review, *settings, sign, running);
    };
    Prepared prepared = co_await offload<Prepared>(workers_, std::move(check), asio::use_awaitable);
    // Nothing has been journaled yet, so a failed preparation leaves no intent without a result.
    if (!prepared) co_return fail(prepared.error());

    // Written after the checks and before the move: if the program dies during the move, the
    // journal still shows what was under way. When the intent cannot be written, the call ends
    // with the bundle untouched.
    auto intent = [this, &review, &prepared] { return apps_.trashIntent(review, *prepared); };
    auto intentID = co_await onStrand(strand_, std::move(intent));
    if (!intentID) co_return fail(intentID.error());

    auto move = [this, &review, &prepared, &sign, &running] {
        return AppRemoval::move(*services_, review, *prepared, sign, running);
    };
    AppRemoval::MoveEnd end = co_await offload<AppRemoval::MoveEnd>(workers_, std::move(move), asio::use_awaitable);
    // The end of the move is not examined here. Success or failure, it goes to trashClose with the
    // intent's id, so that a result is recorded for the intent in both cases.
    auto close = [this, &review, &intentID, &end] { return apps_.trashClose(review, *intentID, std::move(end)); };
    co_return co_await onStrand(strand_, std::move(close));
}

// --- update results ---

asio::awaitable<std::optional<UpdateReport>> EngineState::updates() {
    // Returns a copy made on the strand, so a later storeUpdates cannot change the report the
    // caller holds.
    auto step = [this] { return updates_; };
    co_return co_await onStrand(strand_, std::move(step));
}

asio::awaitable<void> EngineState::storeUpdates(UpdateReport report) {
    auto step = [this, &report] {
        // Replaces the former report as a whole; results of two runs are not merged.
        updates_ = std::move(report);
        return true;
    };
    co_await onStrand(strand_, std::move(step));
}

} // namespace bw
