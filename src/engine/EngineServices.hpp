#pragma once
// What the engine is built from: the settings, the clock, the paths, the
// journal file and the side effects (Trash moves, open-file probes, tool
// reads), given once at construction and never changed. The engine's cores
// and its actor share one copy; work on the worker pool holds it too, so it
// outlives the engine while that work finishes. (The worker pool itself is
// the actor's: EngineState::Services.)

#include "cleanup/JournalIndex.hpp"
#include "cleanup/Mutator.hpp"
#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/EnginePaths.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"
#include "scan/ScanBatch.hpp"
#include "scan/WalkLimits.hpp"
#include "spots/SpotDefinition.hpp"
#include "system/ProcessReader.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

class ProcessMonitor;
class RunningAppsProvider;

struct EngineServices {
    using SettingsProvider = std::function<BWSettings()>;
    using Clock = std::function<Date()>;
    using UptimeReader = std::function<double()>;
    using VolumeReader = std::function<std::optional<VolumeStatus>(Date)>;
    using AppURLProbe = std::function<std::optional<std::string>(const std::string& bundleID)>;
    using SnapshotReader = std::function<std::optional<std::vector<SnapshotInfo>>(double timeout)>;
    // The work of one scan: the spots measured in the given order and the
    // home folder map when asked. Runs on the worker pool, never on the
    // strand, and returns soon after `stop` is requested.
    using ScanWork = std::function<ScanBatch(const Scanner& scanner, const std::vector<SpotDefinition>& spots,
                                             bool includeHome, std::stop_token stop)>;

    SettingsProvider settings; // a fresh settings copy at every call
    std::shared_ptr<const RunningAppsProvider> apps;
    Clock clock; // the engine's current time
    EnginePaths paths;
    WalkLimits limits = WalkLimits::measure();   // walk budgets of every scanner
    bool readAppleTools = true;                  // scanners may run system tools
    bool materializationDisabled = true;         // passed to every scanner
    AppURLProbe appURL;                          // application lookup for scanners
    SnapshotReader snapshotReader;               // local snapshot list for scanners; may be empty
    VolumeReader volumeReader;                   // the volume of "/" at a date; nothing when unreadable
    UptimeReader uptime;                         // empty: the system uptime
    std::shared_ptr<const EventJournal> journal; // the journal file
    // Whether a record's cache class still holds under these settings.
    // Empty: the cacheClassIsCurrent of a scanner made from them with no
    // running applications.
    std::function<bool(const BWSettings&, const ScanRecord&)> classIsCurrent;
    // The Trash function every mutator gets. Empty: the desktop's Trash
    // (Mutator::moveToSystemTrash).
    TrashFunction moveToTrash;
    // The paths processes hold open under `roots`, looked for at most
    // `seconds`: the current user's processes, or everyone's with
    // `allUsers`. Runs on the worker pool. Empty: the process table
    // (the scanner's sweep for the current user, ProcessReader::openPaths
    // for everyone).
    std::function<OpenPaths(const std::vector<std::string>& roots, double seconds, bool allUsers)> openPaths;

    // --- shared scans ---
    // Empty: the scanner's own scan with the scan's stop token.
    ScanWork scanWork;

    // --- disk status and fleet summary ---
    // The backup state at a date; runs on the worker pool. Empty:
    // DejaDupReader::read, the backup tool's settings.
    std::function<BackupStatus(Date)> backupReader;
    // The process samples of the fleet summary; none without a monitor.
    std::shared_ptr<ProcessMonitor> monitor;

    // --- readings every core makes through the services ---

    Date now() const { return clock ? clock() : Date::now(); }
    BWSettings readSettings() const { return settings ? settings() : BWSettings{}; }
    // The current system uptime, through the injected reader when given.
    double currentUptime() const;
    // The bundle ids of the running applications; none without a provider.
    std::set<std::string> runningBundleIDs() const;

    // The scanner for these settings and running applications: the engine's
    // paths, the clock reading `now`, walk limits, tool switch,
    // materialization flag, application lookup and snapshot reader.
    Scanner makeScanner(Date now, const BWSettings& settings, std::set<std::string> running) const;
    // The mutator that moves or puts back one record's item: its scanner and
    // a gate that knows the running applications and the paths processes
    // hold open under the item (for agent data and temporary items; the
    // probes take at most 2 s and 1 s). Blocking: belongs on the worker pool.
    Mutator makeMutator(Date now, const BWSettings& settings, const ScanRecord& record) const;
};

} // namespace bw
