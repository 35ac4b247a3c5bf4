#pragma once
// The Scanner: everything one scan, one inventory or one recheck needs to
// look at the disk (the engine's paths, the settings, the running
// applications, the clock reading of this scan, three sets of walk limits,
// two switches and six replaceable probes), and the file-level operations
// built on it:
//
//   walk           a bounded walk of one item's tree that never follows a
//                  symbolic link, never leaves the root's device, asks the
//                  safety gate about every entry and tells whether anything
//                  was left out (vetoedChild) or changed while walked;
//   children       the sorted entries of one directory;
//   probe          the snapshot of one path and the identity of its folder;
//   measure        one discovery candidate turned into a MeasuredItem;
//   homeFootprint  where the space in the home folder goes.
//
// Discovery and the scan run over a list of spots sit above it
// (discovery/SpotDiscovery.hpp, discovery/ScanRun.hpp).
//
// Every directory is opened relative to the descriptor of the folder that
// holds it (O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC) and every entry is read
// with statx relative to that descriptor; no path is resolved again from the
// root inside a walk. A Scanner is made for one scan and then only read; the
// probes may be called from any thread.

#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/EnginePaths.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "platform/Date.hpp"
#include "scan/FootprintEntry.hpp"
#include "scan/MeasuredItem.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/WalkLimits.hpp"
#include "scan/WalkResult.hpp"
#include "system/ProcessReader.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bw {

class SafetyGate;
struct ScanRecord;
class SpotOwnership;
struct Candidate;
struct SpotDefinition;

// What a recheck after a walk looks at again.
enum class WalkRecheck { none, directories, all };

// Volume identifiers already asked for in one scan, by device number.
using VolumeIDCache = std::unordered_map<std::uint64_t, std::string>;

// The switches and callbacks of one walk. Made with designated initializers:
//   scanner.walk(path, file, budget, gate, mounts, spotID, {.report = true, .allocate = true});
struct WalkOptions {
    // A report walk: entries are judged only for mounts, dataless and
    // provider-managed state and readability, not by the gate's entry rules;
    // entries the ownership gives to another spot are left out quietly.
    bool report = false;
    // Read each entry's allocated size.
    bool allocate = false;
    // The root may itself be a mount point.
    bool allowMountRoot = false;
    // Treat the root as a mount point even when it is not among the mounts.
    bool rootIsMount = false;
    // The deepest directory level whose contents are read; absent: the
    // scanner's limits.depth.
    std::optional<std::int64_t> depthLimit = {};
    // Entries below the root that belong to a spot of better priority are
    // left out. Not owned; must outlive the walk.
    const SpotOwnership* ownership = nullptr;
    // After the walk, stat the walked directories (or all walked entries)
    // again and report `changed` when any differs.
    WalkRecheck recheck = WalkRecheck::none;
    // Only directories become entries; the listing skips everything else.
    bool directoriesOnly = false;
    // The walk of a synced (cloud) folder.
    bool syncedReport = false;
    // Told every entry refused because its contents are not on this machine.
    std::function<void(const std::string& path, const FileMetadata& file)> onNotDownloaded = {};
    // When given, accepted entries are handed to it instead of being stored.
    // The entry is only valid during the call.
    std::function<void(const FootprintEntry& entry)> onEntry = {};
    // Makes the walk a discovery walk: accepted entries are not stored, and
    // only a directory for which it answers true is descended into.
    std::function<bool(const std::string& path, const FileMetadata& file)> discover = {};
};

// The sizes of the entries directly in the home folder, largest first, and
// the coverage of the whole measurement.
struct HomeFootprints {
    std::vector<HomeFootprint> entries;
    Coverage coverage;
};

struct Scanner {
    using AppURLProbe = std::function<std::optional<std::string>(const std::string& bundleID)>;
    using SnapshotReader = std::function<std::optional<std::vector<SnapshotInfo>>(double timeout)>;
    using SimulatorTool =
        std::function<std::optional<std::string>(const std::string& tool, const std::vector<std::string>& arguments,
                                                 double timeout, const std::optional<std::string>& developerDirectory)>;
    using ServiceProbe = std::function<bool()>;
    using NotDownloadedProbe = std::function<bool(const std::string& path)>;
    using OpenPathsProbe = std::function<OpenPaths(const std::vector<std::string>& roots, double seconds)>;

    // The snapshot of a probed path and the identity of the folder holding it.
    struct Probe {
        FileMetadata file;
        FileIdentity parent;
    };

    EnginePaths paths;
    BWSettings settings;
    std::set<std::string> running; // identifiers of the running applications
    Date now;                      // the clock reading of this scan
    WalkLimits limits;             // measuring one item; its depth is every walk's default
    WalkLimits discoveryLimits = WalkLimits::discovery();
    WalkLimits homeLimits = WalkLimits::home();
    bool readAppleTools = true;          // the scan may run system tools
    bool materializationDisabled = true; // while false, nothing is walked
    AppURLProbe appURL;                  // default: the installed application with that identifier
    SnapshotReader snapshotReader;       // replaces the local snapshot list; default absent
    SimulatorTool simulatorTool;         // default: SimulatorList::readTool (no output where the tool is absent)
    ServiceProbe simulatorServiceRunning;
    NotDownloadedProbe providerNotDownloaded; // default: false (no cloud placeholders here)
    OpenPathsProbe agentOpenPaths;            // default: the open-paths sweep for the current user
    OpenPathsProbe temporaryOpenPaths;        // default: the sweep over every user's processes

    // The first five fields; the others take their defaults and may be set
    // afterwards.
    Scanner(EnginePaths paths, BWSettings settings, std::set<std::string> running, Date now, WalkLimits limits);

    // The bounded walk of the tree at `path`, whose snapshot the caller holds
    // in `root`. Never fails: every refusal is a skip in `budget`.
    WalkResult walk(const std::string& path, const FileMetadata& root, ScanBudget& budget, const SafetyGate& gate,
                    const FSPath::MountSet& mounts, std::string_view spotID, const WalkOptions& options = {}) const;

    // The full paths of one directory's entries, sorted ascending; empty when
    // the directory cannot be listed. An entry whose name is not UTF-8 is
    // left out and recorded as nameNotUTF8 (no record could name it); with
    // `counts`, only when it answers true for the name's bytes: a caller that
    // offers some names only records those it would have offered.
    std::vector<std::string> children(const std::string& path, ScanBudget& budget, const SafetyGate& gate,
                                      const FSPath::MountSet& mounts, bool allowMountRoot = false,
                                      bool discovery = false,
                                      const std::function<bool(std::string_view)>& counts = {}) const;

    // The path's snapshot (links not followed) and its folder's identity.
    std::optional<Probe> probe(const std::string& path, ScanBudget& budget) const;

    // A directory the system presents as one file; discovery never searches
    // inside one.
    static bool isPackage(const std::string& path, std::string_view name);

    // True when the entries in scope are still what they were (same entry,
    // same change time). Records nothing and never stops the budget.
    static bool entriesAreCurrent(const std::vector<FootprintEntry>& entries, WalkRecheck scope,
                                  const ScanBudget& budget);

    // True when the item's contents are not on this machine.
    bool isNotDownloaded(const std::string& path, const FileMetadata& file) const;

    // One candidate measured: nothing when it fails a hard rule, else the
    // item with its record, footprint and veto. `volumeIDs` is read and
    // updated in place. With `secrets`, a folder whose walk met names that
    // hold secrets or histories gives no item and those paths there: the
    // caller offers what lies beside them instead of the whole folder.
    std::optional<MeasuredItem> measure(const Candidate& candidate, const SpotDefinition& spot, ScanBudget& budget,
                                        const SafetyGate& gate, const FSPath::MountSet& mounts,
                                        const SpotOwnership& ownership, VolumeIDCache& volumeIDs,
                                        std::vector<std::string>* secrets = nullptr) const;

    // The children of a folder candidate that held `secrets` (paths its
    // walk refused for their names), each a candidate like the folder; the
    // named entries are left out.
    std::vector<Candidate> besideSecrets(const Candidate& folder, const std::vector<std::string>& secrets,
                                         ScanBudget& budget, const SafetyGate& gate,
                                         const FSPath::MountSet& mounts) const;

    // Where the space in the home folder goes, within homeLimits shared out
    // between its entries. `cancel` stops it as a cancelled scan does;
    // `uptime` replaces the monotonic clock of its budgets.
    HomeFootprints homeFootprint(const SafetyGate& gate, const FSPath::MountSet& mounts, std::stop_token cancel = {},
                                 const UptimeClock& uptime = {}) const;

    // The local snapshot list: the snapshot reader's answer when one is set;
    // nothing otherwise, since this system has no local snapshot tool.
    std::optional<std::vector<SnapshotInfo>> snapshots(double timeout) const;
    // False only for an application cache scanned under the spot's own class
    // whose owning application is no longer installed.
    bool cacheClassIsCurrent(const ScanRecord& record) const;
};

// How the home footprint shares out its allowance: each of the `left`
// entries still to measure gets an equal part of the items and of the time
// that remain, and what an entry does not use passes on to the next.
class HomeAllowance {
public:
    struct Share {
        std::int64_t items = 0;
        double seconds = 0;
    };

    HomeAllowance(std::int64_t items, double deadline) : itemsLeft_(items), deadline_(deadline) {}

    // The share of the next entry when `left` entries (at least 1) remain;
    // the items round up.
    Share next(std::int64_t left, double now) const;
    // The entry's walk used this many entries.
    void used(std::int64_t visited) { itemsLeft_ -= visited; }
    std::int64_t itemsLeft() const { return itemsLeft_; }

private:
    std::int64_t itemsLeft_;
    double deadline_;
};

} // namespace bw
