/*
 * Runs the system, package and application checks side by side and joins their rows in a fixed
 * order. Each check works on the workers and hands its result to a channel, which the coroutine
 * reads when it needs it, so the order of finishing does not show in the report. The three long
 * checks start before the application loop, which keeps a limited number of checks in flight. Work
 * and callbacks own what they use, because they can outlive the coroutine.
 */
#include "system/UpdateCheckRun.hpp"

#include "platform/Offload.hpp"
#include "system/UpdatePackages.hpp"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <map>
#include <memory>

namespace bw::UpdateChecks {
namespace {

using RowsChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::vector<UpdateRow>)>;
// A channel value must be default-constructible, hence the optional.
using AppRow = std::pair<std::size_t, std::optional<UpdateRow>>;
using AppChannel = asio::experimental::concurrent_channel<void(asio::error_code, AppRow)>;

// Starts `work` on the workers; its rows arrive on the returned channel. The
// work is not tied to the caller: it finishes even when nobody waits.
std::shared_ptr<RowsChannel> start(asio::any_io_executor home, asio::any_io_executor workers,
                                   std::function<std::vector<UpdateRow>()> work) {
    // Room for one value lets the single result be stored before anybody receives it; with no
    // buffer, a send without a waiting receiver would fail and the rows would be lost. The
    // callback shares ownership, so a late result still has a channel to go to.
    auto channel = std::make_shared<RowsChannel>(home, 1);
    offload<std::vector<UpdateRow>>(workers, std::move(work), [channel](std::vector<UpdateRow> rows) {
        channel->try_send(asio::error_code{}, std::move(rows));
    });
    return channel;
}

UpdateRow otherApps() {
    UpdateRow row("Apps", "Other apps", UpdateState::notChecked);
    row.reason = "app inventory is partial";
    return row;
}

} // namespace

asio::awaitable<UpdateReport> check(ApplicationsInventory apps, bool packages, std::string home,
                                    VersionComparator compare, asio::any_io_executor workers,
                                    CheckOperations operations) {
    if (!operations.system) operations.system = [] { return systemUpdates(); };
    if (!operations.packages) {
        operations.packages = [](bool npm, bool enabled, const std::string& folder) {
            return packageUpdates(npm, enabled, folder);
        };
    }
    if (!operations.fetch) operations.fetch = httpsFeedFetch();
    if (!operations.systemVersion) operations.systemVersion = [] { return UpdateChecks::systemVersion(); };
    if (!operations.clock) operations.clock = systemWallClock();

    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto systemRows = start(executor, workers, operations.system);
    // The function and the folder are copied into the closure, since the work may still run after
    // this coroutine's frame is gone.
    auto brewRows = start(executor, workers, [packagesOf = operations.packages, packages, home] {
        return packagesOf(false, packages, home);
    });
    auto npmRows = start(executor, workers, [packagesOf = operations.packages, packages, home] {
        return packagesOf(true, packages, home);
    });

    // Read once and copied into each application check, so they all judge compatibility by the
    // same version.
    const std::string os = operations.systemVersion();
    // There is a slot for every application, so a send cannot fail for lack of room. A dropped row
    // would leave the count of running checks too high and the draining loop waiting for good.
    auto finished = std::make_shared<AppChannel>(executor, std::max<std::size_t>(apps.apps.size(), 1));
    // Keyed by inventory position: rows arrive in order of finishing, and walking the map restores
    // the inventory's order.
    std::map<std::size_t, UpdateRow> appRows;
    std::size_t running = 0;
    for (std::size_t i = 0; i < apps.apps.size(); ++i) {
        // At the limit, one result is taken before the next check starts, whichever finishes
        // first. With 6 running and a seventh application to go, this waits for one slot, not for
        // the whole batch.
        if (running == maxAppChecks) {
            AppRow done = co_await finished->async_receive(asio::use_awaitable);
            if (done.second) appRows.insert_or_assign(done.first, std::move(*done.second));
            --running;
        }
        auto checkOne = [app = apps.apps[i], i, os, compare, fetch = operations.fetch] {
            return AppRow{i, checkApp(app, os, compare, fetch)};
        };
        offload<AppRow>(workers, std::move(checkOne),
                        [finished](AppRow row) { finished->try_send(asio::error_code{}, std::move(row)); });
        ++running;
    }
    // Collects the checks still in flight once the last one has been started.
    while (running > 0) {
        AppRow done = co_await finished->async_receive(asio::use_awaitable);
        if (done.second) appRows.insert_or_assign(done.first, std::move(*done.second));
        --running;
    }

    UpdateReport report;
    report.checkedAt = operations.clock();
    // The receives follow report order. A check that ended earlier has its rows waiting in its
    // channel, so this costs no extra time.
    report.rows = co_await systemRows->async_receive(asio::use_awaitable);
    for (auto& [index, row] : appRows) report.rows.push_back(std::move(row));
    if (!apps.coverage.complete) report.rows.push_back(otherApps());
    // Plain pointers suffice for the loop because the shared pointers above stay in the
    // coroutine's frame.
    for (auto* channel : {brewRows.get(), npmRows.get()}) {
        std::vector<UpdateRow> rows = co_await channel->async_receive(asio::use_awaitable);
        for (UpdateRow& row : rows) report.rows.push_back(std::move(row));
    }
    co_return report;
}

} // namespace bw::UpdateChecks
