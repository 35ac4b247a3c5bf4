#pragma once
// The whole update check: the system, Homebrew and npm checks and every
// installed application's feed at the same time, gathered into one report.

// Standard headers first: Asio picks its allocation functions from what the
// standard library has declared by then, and every file must agree.
#include "platform/Date.hpp"
#include "system/UpdateAppCheck.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <string>
#include <vector>

namespace bw::UpdateChecks {

// What the check runs; an empty member means the real operation.
struct CheckOperations {
    std::function<std::vector<UpdateRow>()> system; // systemUpdates()
    // packageUpdates(npm, enabled, home) with the standard setup
    std::function<std::vector<UpdateRow>(bool npm, bool enabled, const std::string& home)> packages;
    FeedFetch fetch;                            // httpsFeedFetch()
    std::function<std::string()> systemVersion; // UpdateChecks::systemVersion()
    WallClock clock;                            // the system clock
};

// At most this many application checks run at once.
inline constexpr std::size_t maxAppChecks = 6;

// Checks everything and returns the report: the system rows, one row per
// application in inventory order (then "Other apps" when the inventory is
// partial), the Homebrew rows, the npm rows. Never fails.
//
// The system, Homebrew and npm checks start at once on `workers` and run to
// their end even when the caller is cancelled; the application checks run
// there too, at most maxAppChecks at a time. Every blocking step runs on
// `workers` (give it room for nine at once), none on the caller's executor.
// `checkedAt` is taken when the application checks have finished.
asio::awaitable<UpdateReport> check(ApplicationsInventory apps, bool packages, std::string home,
                                    VersionComparator compare, asio::any_io_executor workers,
                                    CheckOperations operations = {});

} // namespace bw::UpdateChecks
