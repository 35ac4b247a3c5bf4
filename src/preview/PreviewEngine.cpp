// The preview engine's construction, its status and listing operations, the
// simulated scan, the stand-in for quitting an application and the item
// update that plans and put backs go through.

#include "preview/PreviewEngine.hpp"

#include "model/AppInfo.hpp"
#include "platform/Random.hpp"

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace bw {

namespace {

// The figures a preview summary reports whatever the processes hold.
constexpr double sampleUptimeSeconds = 262'800;
constexpr std::size_t maxTopProcesses = 5;

// The wait is measured on the steady clock, so setting the system time does not stretch or shorten
// it. Cancelling the awaiting coroutine makes the wait throw through use_awaitable.
asio::awaitable<void> steadyPause(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace

PreviewEngine::PreviewEngine() : PreviewEngine(Parts{}) {}

// Copies the shared sample into this engine's own state, so changes made through one engine do not
// show in another. When two given scans share a spot id, emplace keeps the first.
PreviewEngine::PreviewEngine(Parts parts) : clock_(std::move(parts.clock)), pause_(std::move(parts.pause)) {
    for (const SpotScan& scan : parts.scans ? *parts.scans : scans()) state_.currentScans.emplace(scan.spotID, scan);
    state_.currentProcesses = samples();
    state_.entries = journal();
    state_.plans.emplace(approval().id, approval());
}

// --- status and listings ---

DiskStatus PreviewEngine::diskStatusNow(Date now) const {
    // The scans come out in the map's order, by spot id, not in catalog order.
    std::vector<SpotScan> current;
    current.reserve(state_.currentScans.size());
    for (const auto& [id, scan] : state_.currentScans) current.push_back(scan);
    return diskStatus(current, now);
}

// std::mutex is not recursive, so an operation that holds it calls the helpers ending in Now and
// not another public operation.
asio::awaitable<DiskStatus> PreviewEngine::diskStatus() {
    std::lock_guard lock(mutex_);
    co_return diskStatusNow(clockNow());
}

// Needs no lock: the catalog, like the backup status below, belongs to the read-only sample and
// not to state_.
asio::awaitable<std::vector<SpotInfo>> PreviewEngine::spots() { co_return catalog(); }

asio::awaitable<BackupStatus> PreviewEngine::backupStatus() { co_return backup(); }

asio::awaitable<std::vector<ProcessSample>> PreviewEngine::processes() {
    std::lock_guard lock(mutex_);
    co_return state_.currentProcesses;
}

std::optional<SpotScan> PreviewEngine::lastScanNow(const std::string& spotID) const {
    auto found = state_.currentScans.find(spotID);
    if (found == state_.currentScans.end()) return std::nullopt;
    return found->second;
}

asio::awaitable<std::optional<SpotScan>> PreviewEngine::lastScan(std::string spotID) {
    std::lock_guard lock(mutex_);
    co_return lastScanNow(spotID);
}

std::vector<JournalEntry> PreviewEngine::historyNow(int limit) const {
    // Must come before the cast below, where a limit of -1 would turn into a huge unsigned count
    // and return the whole history.
    if (limit <= 0) return {};
    const auto count = std::min(state_.entries.size(), static_cast<std::size_t>(limit));
    return std::vector<JournalEntry>(state_.entries.begin(), state_.entries.begin() + count);
}

asio::awaitable<std::vector<JournalEntry>> PreviewEngine::history(int limit) {
    std::lock_guard lock(mutex_);
    co_return historyNow(limit);
}

asio::awaitable<StatusSnapshot> PreviewEngine::statusSnapshot(StatusRequest request) {
    std::lock_guard lock(mutex_);
    StatusReads reads;
    reads.spots = [] { return catalog(); };
    // These callbacks run while the lock is held, so they use the Now forms; locking again on the
    // same thread would be undefined behaviour.
    reads.lastScan = [this](const std::string& spotID) { return lastScanNow(spotID); };
    reads.history = [this](int limit) { return historyNow(limit); };
    reads.planStatus = [this](const std::string& planID) { return planStatusNow(planID); };
    co_return readStatusSnapshot(request, reads);
}

asio::awaitable<FleetSummary> PreviewEngine::fleetSummary(std::string label) {
    std::lock_guard lock(mutex_);
    const Date now = clockNow();
    const DiskStatus status = diskStatusNow(now);
    FleetSummary summary;
    summary.label = std::move(label);
    summary.appVersion = AppInfo::version();
    summary.uptimeSeconds = sampleUptimeSeconds;
    summary.volume = status.volume;
    // The alerts and the two counts match the sample's one runaway process, node, and its one
    // long-running process, python3. Neither has a bundle id, so quitApplication cannot remove
    // them and the fixed figures go on agreeing with the list.
    summary.alerts = {AlertFlag::runaway, AlertFlag::longRunning};
    const auto& processes = state_.currentProcesses;
    // The first five samples are taken as they stand, without sorting; the sample's seven give
    // five, a list of three gives three.
    const auto shown = processes.size() <= maxTopProcesses ? processes.size() : maxTopProcesses;
    summary.topProcesses.assign(processes.begin(), processes.begin() + shown);
    summary.longRunningCount = 1;
    summary.runawayCount = 1;
    summary.lastScanAt = status.lastScanAt;
    if (status.overview) summary.byClass = status.overview->reclaimableByClass;
    summary.sampledAt = now;
    co_return summary;
}

// --- scan ---

asio::awaitable<EngineResult<std::vector<SpotScan>>>
PreviewEngine::scan(std::optional<std::vector<std::string>> spotIDs) {
    // No list means the whole catalog. A list that is given but empty stays empty: the scan still
    // pauses and then returns no scans.
    std::vector<std::string> ids;
    if (spotIDs) {
        ids = std::move(*spotIDs);
    } else {
        for (const SpotInfo& spot : catalog()) ids.push_back(spot.id);
    }
    // The lambda bounds the lock to this lookup, so it is released before the pause. With several
    // unknown ids the first in request order is reported.
    const auto unknown = [&]() -> std::optional<std::string> {
        std::lock_guard lock(mutex_);
        for (const std::string& id : ids) {
            if (!state_.currentScans.contains(id)) return id;
        }
        return std::nullopt;
    }();
    if (unknown) co_return fail(EngineError::unknownSpot(*unknown));

    // Other operations run meanwhile; the lock is not held here.
    if (pause_) {
        co_await pause_(scanPause);
    } else {
        co_await steadyPause(scanPause);
    }
    // A pause that ended as the caller was cancelled still changes nothing.
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
        throw asio::system_error(asio::error::operation_aborted);

    std::lock_guard lock(mutex_);
    const Date now = clockNow();
    std::vector<SpotScan> fresh;
    fresh.reserve(ids.size());
    for (const std::string& id : ids) {
        auto current = state_.currentScans.find(id);
        if (current == state_.currentScans.end()) continue;
        // Copied only after the pause, so items that were moved or put back in the meantime are
        // reported where they are now.
        SpotScan scan = current->second;
        // Plans that recorded the old id can no longer be applied, since applyNow looks for that
        // id among the current scans.
        scan.scanID = Random::uuidText();
        scan.scannedAt = now;
        scan.sizeUnavailable.reset();
        current->second = scan;
        fresh.push_back(std::move(scan));
    }
    co_return fresh;
}

// --- quitting an application ---

asio::awaitable<EngineResult<void>> PreviewEngine::quitApplication(std::string instanceID) {
    std::lock_guard lock(mutex_);
    auto& processes = state_.currentProcesses;
    // The sample's Safari row passes all three tests; node runs as the current user but has no
    // bundle id, and WindowServer belongs to another user, so both are refused.
    auto found = std::find_if(processes.begin(), processes.end(), [&](const ProcessSample& sample) {
        return sample.id() == instanceID && sample.bundleID && sample.isCurrentUser;
    });
    if (found == processes.end()) co_return fail(EngineError::actionNotAllowed(instanceID));
    processes.erase(found);
    co_return EngineResult<void>{};
}

// --- the item update ---

void PreviewEngine::updateItems(const std::string& spotID, const std::function<void(std::vector<ScanItem>&)>& change) {
    auto found = state_.currentScans.find(spotID);
    if (found == state_.currentScans.end()) return;
    SpotScan& scan = found->second;
    // The change works on a copy, so the scan keeps its old list if the callback throws.
    std::vector<ScanItem> items = scan.items;
    change(items);
    // Stability puts an appended item behind those of equal size: a 1,200 MB file moved to the
    // Trash lands after the 1,200 MB one already there.
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size.allocated > b.size.allocated; });
    scan.scanID = Random::uuidText();
    // Must come before the next line, which moves the items away.
    scan.tally = tally(items);
    scan.items = std::move(items);
}

} // namespace bw
