#pragma once
// The installed applications: the bundles ("*.app" folders) under
// "/Applications" and "~/Applications", listed with their Info.plist fields
// and, on request, their sizes; the folders in the user's Library named after
// an application's bundle identifier (leftovers, listed for review only); and
// the check that no process runs from inside a bundle. Stateless functions
// over plain values; nothing is stored. Every listing is bounded by its own
// walk budget and never fails: what it left out is in its coverage.

#include "engine/AppTrash.hpp"
#include "model/FSPath.hpp"
#include "model/SpotScan.hpp"
#include "scan/Scanner.hpp"
#include "spots/SpotDefinition.hpp"
#include "system/InstalledApp.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class RunningAppsProvider;
class SafetyGate;

// One Library folder named after an application's bundle identifier.
struct AppLeftover {
    std::string path;
    std::optional<ReportSize> size; // absent for container folders
    bool container = false;         // in "Containers" or "Group Containers"

    const std::string& id() const { return path; }
    // Shown like a report-only cleanup item: never selectable.
    static constexpr SpotClass spotClass = SpotClass::report;
    static constexpr bool selectable = false;

    friend bool operator==(const AppLeftover&, const AppLeftover&) = default;
};

struct AppLeftoverInventory {
    std::vector<AppLeftover> items;
    Coverage coverage = Coverage::full();
};

struct InstalledApps {
    static constexpr std::string_view spotID = "apps.installed";
    // The spot the removal checks and allowed roots use; not in the catalog
    // and never scanned.
    static const SpotDefinition& spot();

    // The Library folders searched for leftovers, in order ("~/Library/<name>",
    // through EnginePaths expansion).
    static constexpr std::array<std::string_view, 7> libraryFolders = {
        "Application Support", "Caches", "Preferences", "Logs", "Saved Application State", "HTTPStorages", "WebKit"};
    static constexpr std::array<std::string_view, 2> containers = {"Containers", "Group Containers"};

    // Every application in the spot's roots, sorted by name as a file manager
    // sorts (stable), stamped with `generation`. Bounded by 2,000 items and
    // 8 s (20 s with sizes), depth 128; at most five folder levels below a
    // root. `uptime` replaces the monotonic clock of its budgets.
    static ApplicationsInventory inventory(const Scanner& scanner, bool includeSizes, std::uint64_t generation,
                                           std::stop_token cancel = {}, const UptimeClock& uptime = {});

    // The Library folders named exactly like the bundle identifier (at most
    // one per folder, in folder order), measured except for containers.
    // Bounded by 50,000 items and 5 s.
    static AppLeftoverInventory leftovers(const std::string& bundleID, const Scanner& scanner,
                                          std::stop_token cancel = {}, const UptimeClock& uptime = {});

    // What the running check learns of one process.
    struct ProcessLook {
        std::optional<std::string> executable;
        std::optional<std::uint32_t> owner;
        bool exited = false;
    };
    // Inspects one process before the deadline (seconds on the uptime clock).
    using Inspect = std::function<ProcessLook(std::int32_t pid, double deadline)>;
    // The running check a review and a move call: the bundle path and its
    // identifier in; inUse or incomplete out.
    using RunningCheck =
        std::function<Result<void, AppTrashError>(const std::string& path, const std::string& bundleID)>;

    static constexpr double runningCheckSeconds = 2;

    // inUse when a process's executable lies inside the bundle; incomplete
    // when the process list is missing, the 2 s run out, or a process could
    // not be told apart (no executable path, or no owner).
    static Result<void, AppTrashError> checkRunning(const std::string& bundle,
                                                    const std::optional<std::vector<std::int32_t>>& pids,
                                                    const Inspect& inspect, const UptimeClock& uptime = {});
    // The standard check: every process of /proc, by the standard inspection.
    static Result<void, AppTrashError> checkRunning(const std::string& bundle, const std::string& bundleID);
    // The standard inspection of one process: its status read twice around
    // the read of its executable, so that a reused pid is not mistaken for
    // the process; a kernel thread runs no program and is passed over like
    // an exited process.
    static ProcessLook inspect(std::int32_t pid, double deadline);

    // Names of the other running applications of the bundle identifier's
    // family (the identifier itself, or it followed by "."), whose
    // executables are not inside the bundle; sorted, duplicates kept.
    static std::vector<std::string> relatedApps(const std::string& bundle, const std::string& bundleID,
                                                const RunningAppsProvider& apps);

    // The size of one folder as the listings report it: a walk of at most
    // 100,000 items and the smaller of 1 s and the listing's remaining time.
    static ReportSize measureFolder(const Scanner& scanner, const std::string& path, const FileMetadata& file,
                                    const SafetyGate& gate, const FSPath::MountSet& mounts, double remaining,
                                    std::stop_token cancel = {}, const UptimeClock& uptime = {});
};

} // namespace bw
