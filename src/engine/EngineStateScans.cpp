// Shared scans: a request joins the scan that runs or launches one for the
// spots it still lacks, so any number of requests share one walk. The walk
// runs on the worker pool; its end, every registration and every leave are
// steps on the strand, so a waiter is resumed exactly once and by the strand
// alone.

#include "discovery/ScanRun.hpp"
#include "engine/EngineState.hpp"
#include "engine/OnStrand.hpp"
#include "model/EngineIDs.hpp"
#include "platform/Offload.hpp"
#include "spots/SpotCatalog.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/bind_executor.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>

namespace bw {

// The collection of one scan request, kept in its coroutine's frame and read
// or changed only by strand steps while the coroutine waits for them.
struct EngineState::ScanRequest {
    const std::vector<SpotDefinition>& requested;
    const bool homeWanted;
    std::int64_t startGeneration = 0;
    std::set<std::string> remaining;
    bool home = false;
    std::map<std::string, const MeasuredSpot*> measured; // held by `batches`
    std::vector<std::shared_ptr<const ScanBatch>> batches;
    std::set<std::string> givenUp; // launched for but never returned

    ScanRequest(const std::vector<SpotDefinition>& requested, bool homeWanted)
        : requested(requested), homeWanted(homeWanted) {}

    void restart(std::int64_t generation) {
        startGeneration = generation;
        remaining.clear();
        for (const SpotDefinition& d : requested) remaining.insert(d.info.id);
        home = homeWanted;
        measured.clear();
        batches.clear();
        givenUp.clear();
    }
    bool complete() const { return remaining.empty() && !home; }
};

// One wait of a request, shared by its cancellation handler and the strand.
// `scanID` is written and read on the strand only.
struct EngineState::WaitTicket {
    std::string waiter = EngineIDs::random();
    std::optional<std::string> scanID;
    std::atomic<bool> cancelled = false;
};

namespace {

[[noreturn]] void throwCancelled() { throw asio::system_error(asio::error::operation_aborted); }

asio::awaitable<void> throwIfCancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throwCancelled();
}

ScanBatch scannerScan(const Scanner& scanner, const std::vector<SpotDefinition>& spots, bool includeHome,
                      std::stop_token stop) {
    return scanSpots(scanner, spots, includeHome, std::move(stop));
}

} // namespace

asio::awaitable<EngineResult<std::vector<SpotScan>>>
EngineState::scan(std::optional<std::vector<std::string>> spotIDs) {
    auto requested = ScanStore::definitions(spotIDs, &services_->paths);
    if (!requested) co_return fail(requested.error());
    if (spotIDs && spotIDs->empty()) {
        co_await throwIfCancelled();
        co_return std::vector<SpotScan>{};
    }

    ScanRequest request(*requested, !spotIDs.has_value());
    auto begin = [this, &request] {
        request.restart(scans_.cleanupGeneration());
        return true;
    };
    co_await onStrand(strand_, std::move(begin));
    for (;;) {
        co_await throwIfCancelled();
        ScanOutcome outcome = co_await joinScan(request);
        auto take = [this, &request, &outcome] { return takeOutcome(request, outcome); };
        if (co_await onStrand(strand_, std::move(take))) break;
    }
    co_await throwIfCancelled();
    auto reply = [this, &request] { return answer(request); };
    co_return co_await onStrand(strand_, std::move(reply));
}

asio::awaitable<EngineState::ScanOutcome> EngineState::joinScan(ScanRequest& request) {
    auto ticket = std::make_shared<WaitTicket>();
    auto initiation = [this, &request, ticket](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            // Runs wherever the cancellation is emitted: it only marks the
            // ticket and leaves the rest to the strand.
            slot.assign([this, ticket](asio::cancellation_type) {
                ticket->cancelled = true;
                asio::post(strand_, [this, ticket] { leaveScan(ticket->scanID, ticket->waiter); });
            });
        }
        // The handler is move-only; the waiter must be copyable.
        using Handler = decltype(handler);
        auto shared = std::make_shared<Handler>(std::move(handler));
        ScanWaiter waiter = [shared](std::error_code ec, ScanOutcome outcome) {
            auto home = asio::get_associated_executor(*shared);
            asio::post(home, [shared, ec, outcome = std::move(outcome)]() mutable {
                auto own = asio::get_associated_cancellation_slot(*shared);
                if (own.is_connected()) own.clear();
                (*shared)(ec, std::move(outcome));
            });
        };
        asio::post(strand_, [this, &request, ticket, waiter = std::move(waiter)]() mutable {
            registerWaiter(request, ticket, std::move(waiter));
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code, ScanOutcome)>(
        std::move(initiation), asio::use_awaitable);
}

void EngineState::registerWaiter(ScanRequest& request, const std::shared_ptr<WaitTicket>& ticket, ScanWaiter waiter) {
    if (ticket->cancelled) {
        // Cancelled before it could wait: nothing is launched for it, and a
        // scan nobody waits for any more stops.
        if (activeScan_ && activeScan_->waiters.empty()) activeScan_->stop.request_stop();
        waiter(asio::error::operation_aborted, {});
        return;
    }
    if (!activeScan_) {
        std::vector<SpotDefinition> spots;
        for (const SpotDefinition& d : SpotCatalog::byPriority()) {
            if (request.remaining.contains(d.info.id)) spots.push_back(d);
        }
        launchScan(spots, request.home);
    }
    ticket->scanID = activeScan_->id;
    activeScan_->waiters.emplace(ticket->waiter, std::move(waiter));
}

void EngineState::launchScan(const std::vector<SpotDefinition>& spots, bool includeHome) {
    std::string id = EngineIDs::random();
    const BWSettings settings = services_->readSettings();
    std::string policy = StoredPlan::version(settings);
    const Date launchedAt = services_->now();
    const std::int64_t launchGeneration = scans_.cleanupGeneration();
    ScanWork work = services_->scanWork ? services_->scanWork : ScanWork(scannerScan);

    ActiveScan active;
    active.id = id;
    for (const SpotDefinition& d : spots) active.spots.insert(d.info.id);
    active.includeHome = includeHome;
    std::stop_token token = active.stop.get_token();
    activeScan_ = std::move(active);

    // The running applications are read on the worker pool with the walk.
    auto walk = [services = services_, work = std::move(work), settings, launchedAt, spots, includeHome, token] {
        const Scanner scanner = services->makeScanner(launchedAt, settings, services->runningBundleIDs());
        return work(scanner, spots, includeHome, token);
    };
    auto finished = [lifeline = lifeline_, id, token, launchGeneration, policy = std::move(policy)](ScanBatch batch) {
        const std::lock_guard held(lifeline->mutex);
        EngineState* self = lifeline->state;
        if (!self) return;
        const bool usable = !token.stop_requested() && self->scans_.cleanupGeneration() == launchGeneration;
        self->finishScan(id, usable ? std::make_shared<const ScanBatch>(std::move(batch)) : nullptr, policy);
    };
    // The strand as a plain executor, so the pending walk keeps the event
    // loop's work count.
    const asio::any_io_executor onStrandAgain(strand_);
    offload<ScanBatch>(workers_, std::move(walk), asio::bind_executor(onStrandAgain, std::move(finished)));
}

void EngineState::leaveScan(const std::optional<std::string>& scanID, const std::string& waiter) {
    if (!activeScan_ || !scanID || *scanID != activeScan_->id) return;
    auto found = activeScan_->waiters.find(waiter);
    if (found != activeScan_->waiters.end()) {
        ScanWaiter resume = std::move(found->second);
        activeScan_->waiters.erase(found);
        resume(asio::error::operation_aborted, {});
    }
    if (activeScan_->waiters.empty()) activeScan_->stop.request_stop();
}

void EngineState::finishScan(const std::string& scanID, std::shared_ptr<const ScanBatch> batch,
                             const std::string& policy) {
    if (!activeScan_ || activeScan_->id != scanID) return;
    ActiveScan done = std::move(*activeScan_);
    activeScan_.reset();

    ScanOutcome outcome;
    if (batch) {
        scans_.storeScans(*batch, policy);
        scans_.storeHome(*batch);
        outcome.lacking = std::move(done.spots);
        for (const MeasuredSpot& spot : batch->spots) outcome.lacking.erase(spot.id);
        outcome.homeLacking = done.includeHome && !batch->home;
        outcome.batch = std::move(batch);
    }
    for (auto& [waiter, resume] : done.waiters) resume({}, outcome);
}

bool EngineState::takeOutcome(ScanRequest& request, const ScanOutcome& outcome) {
    if (scans_.cleanupGeneration() != request.startGeneration) {
        request.restart(scans_.cleanupGeneration());
        return false;
    }
    if (outcome.batch) {
        bool taken = false;
        for (const MeasuredSpot& spot : outcome.batch->spots) {
            if (request.remaining.erase(spot.id)) {
                request.measured.insert_or_assign(spot.id, &spot);
                taken = true;
            }
        }
        if (taken) request.batches.push_back(outcome.batch);
        if (outcome.batch->home) request.home = false;
        // What a scan launched for it did not return, it will not get by
        // asking again: it gives that up instead of relaunching forever.
        for (const std::string& id : outcome.lacking) {
            if (request.remaining.erase(id)) request.givenUp.insert(id);
        }
        if (outcome.homeLacking) request.home = false;
    }
    return request.complete();
}

std::vector<SpotScan> EngineState::answer(const ScanRequest& request) const {
    bool stored = true;
    for (const auto& [id, spot] : request.measured) {
        auto found = scans_.scans().find(id);
        if (found == scans_.scans().end() || found->second.scanID != spot->scanID) {
            stored = false;
            break;
        }
    }
    std::map<std::string, SpotScan> overridden;
    if (!stored) overridden = scans_.viewsOver(request.measured);
    const std::map<std::string, SpotScan>& chosen = stored ? scans_.rendered() : overridden;

    std::vector<SpotScan> result;
    for (const SpotDefinition& d : request.requested) {
        if (request.givenUp.contains(d.info.id)) continue;
        auto found = chosen.find(d.info.id);
        if (found != chosen.end()) result.push_back(found->second);
    }
    return result;
}

} // namespace bw
