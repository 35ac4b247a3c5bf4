// The scan run: every spot of a list discovered, measured and given its
// coverage, each spot and each candidate within budgets of its own, then the
// home folder map when asked.

#include "discovery/ScanRun.hpp"

#include "discovery/FileProviderRoots.hpp"
#include "discovery/SpotDiscovery.hpp"
#include "discovery/SyncedFiles.hpp"
#include "model/EngineIDs.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanRecord.hpp"
#include "scan/Scanner.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotOwnership.hpp"
#include "spots/SyncedRoots.hpp"
#include "system/ProcessReader.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

namespace bw {

namespace {

// The longest time spent looking for open files per spot, cut further to what the spot's budget
// has left.
constexpr double temporaryOpenFileSeconds = 1;
constexpr double agentOpenFileSeconds = 2;

bool needsOpenFileCheck(SpotLayout layout) {
    return layout == SpotLayout::temporary || layout == SpotLayout::agentSessions ||
           layout == SpotLayout::agentBrowsers;
}

} // namespace

// Runs the spots in list order and appends one MeasuredSpot for each that was started, even when
// nothing in it could be read. A cancel leaves the later spots out of the batch.
ScanBatch scanSpots(const Scanner& scanner, const std::vector<SpotDefinition>& spots, bool includeHome,
                    std::stop_token cancel) {
    const FSPath::MountSet mounts = FSPath::mountPaths();
    ScanBudget discoveryBudget(scanner.discoveryLimits, cancel);

    const bool anySynced = std::any_of(spots.begin(), spots.end(),
                                       [](const SpotDefinition& spot) { return spot.layout == SpotLayout::synced; });
    SyncedRoots synced = SyncedRoots::find(scanner.paths);
    // Listing the provider folders could itself start downloads, so it is done only with
    // materialization disabled, and is spared when no spot needs it. Problems met go to
    // discoveryBudget and reach each synced spot's coverage through addSkips below.
    if (scanner.materializationDisabled && anySynced)
        synced.fileProviders = FileProviderRoots::find(scanner.paths, discoveryBudget);
    const SafetyGate scanGate(
        SafetyGate::Policy(scanner.settings, scanner.paths, scanner.running, {}, std::nullopt, synced));
    VolumeIDCache volumeIDs;

    // The unavailable simulators, looked for at most once per scan.
    std::optional<std::vector<Candidate>> simulators;
    // Kept beside the list because the simulators spot adds the skips of that lookup to its own
    // coverage, whichever spot caused the lookup.
    std::unique_ptr<ScanBudget> simulatorBudget;

    ScanBatch batch;
    for (const SpotDefinition& spot : spots) {
        if (cancel.stop_requested()) break; // every remaining spot is skipped
        ScanBudget spotBudget(scanner.discoveryLimits, cancel);

        // Open files: a gate of the spot's own that knows which paths are busy.
        std::optional<SafetyGate> ownGate;
        if (needsOpenFileCheck(spot.layout)) {
            OpenPaths open;
            if (spot.layout == SpotLayout::temporary) {
                const double seconds = std::min(temporaryOpenFileSeconds, spotBudget.remaining());
                open = scanner.temporaryOpenPaths
                           ? scanner.temporaryOpenPaths(scanner.paths.temporaryRoots, seconds)
                           : ProcessReader::openPaths(scanner.paths.temporaryRoots, seconds, false, cancel);
            } else if (scanner.agentOpenPaths) {
                const double seconds = std::min(agentOpenFileSeconds, spotBudget.remaining());
                open = scanner.agentOpenPaths(spot.allowedRoots(scanner.paths, scanner.settings), seconds);
            }
            // Counted under what it left unknown: time, or a process that could not be read.
            const std::optional<SkipReason> gap = SafetyGate::sweepGap(open);
            if (gap) spotBudget.skip(*gap);
            // The gap goes into the policy too, so the gate is told that its list of open paths
            // may be incomplete.
            ownGate.emplace(
                SafetyGate::Policy(scanner.settings, scanner.paths, scanner.running, open.paths, gap, synced));
        }
        // Refers to ownGate without copying it, so it is valid for this spot only.
        const SafetyGate& gate = ownGate ? *ownGate : scanGate;

        std::vector<MeasuredItem> items;
        std::optional<bool> sizeUnavailable;
        // The order of the branches matters: a spot without its roots needs no disk access, and
        // the snapshot list comes from a call of its own, so both precede the test for
        // materialization.
        if (spot.needsProjectRoots(scanner.settings)) {
            spotBudget.skip(SkipReason::notConfigured);
            sizeUnavailable = true;
        } else if (spot.layout == SpotLayout::snapshots) {
            std::optional<std::vector<SnapshotInfo>> list = scanner.snapshots(spotBudget.remaining());
            // No list means it could not be read; an empty list means no snapshots, and then
            // neither a skip nor an unknown size is set.
            if (!list) {
                spotBudget.skip(SkipReason::accessDenied);
                sizeUnavailable = true;
            } else if (!list->empty()) {
                spotBudget.skip(SkipReason::notSelectable);
                for (const SnapshotInfo& snapshot : *list) {
                    ScanItem item;
                    item.id = EngineIDs::random();
                    item.name = snapshot.name;
                    item.modified = snapshot.date;
                    item.selectable = false;
                    item.veto = SkipReason::notSelectable;
                    item.note = "Linux does not report snapshot sizes.";
                    items.push_back(MeasuredItem{std::move(item), std::nullopt, {}});
                }
                sizeUnavailable = true;
            }
        } else if (!scanner.materializationDisabled) {
            // Nothing on disk is walked while reading could download files.
            spotBudget.skip(SkipReason::accessDenied);
        } else if (spot.layout == SpotLayout::synced) {
            spotBudget.addSkips(discoveryBudget);
            items = SyncedFiles(scanner, gate, mounts).measure(spot, synced, spotBudget);
            if (spot.info.id == "icloud.gitevicted") sizeUnavailable = true;
        } else {
            std::vector<Candidate> candidates;
            const bool simulatorSpot = spot.layout == SpotLayout::simulators || spot.info.id == "dev.coresim.devices";
            // The device spot needs the unavailable simulators too, for the ownership below, so
            // either spot triggers the one lookup.
            if (simulatorSpot && !simulators) {
                simulatorBudget = std::make_unique<ScanBudget>(scanner.discoveryLimits, cancel);
                // When the catalog has no such spot the list is set empty, not left unset: it is
                // dereferenced below and must not be looked up again.
                if (const SpotDefinition* unavailable = SpotCatalog::find("sim.unavailable"))
                    simulators = SpotDiscovery(scanner, gate, mounts, *simulatorBudget).candidates(*unavailable);
                else simulators.emplace();
            }
            if (spot.layout == SpotLayout::simulators) {
                spotBudget.addSkips(*simulatorBudget);
                candidates = *simulators;
            } else {
                candidates = SpotDiscovery(scanner, gate, mounts, spotBudget).candidates(spot);
            }

            std::vector<std::string> unavailablePaths;
            if (simulators)
                for (const Candidate& device : *simulators) unavailablePaths.push_back(device.path);
            const SpotOwnership ownership(scanner.paths, scanner.settings, unavailablePaths);

            // Candidates in discovery order; a folder that holds secrets or
            // histories gives way to its other children, measured in its place.
            std::vector<Candidate> pending(std::make_move_iterator(candidates.rbegin()),
                                           std::make_move_iterator(candidates.rend()));
            // A stack filled in reverse, so back() is the next in order. If A, B, C are pending
            // and A gives way to A1 and A2, these are pushed as A2, A1 and the order becomes A1,
            // A2, B, C. Only the elements were moved out of `candidates`, which keeps its size, so
            // candidates.empty() after the loop still tells whether any were found.
            while (!pending.empty()) {
                const Candidate candidate = std::move(pending.back());
                pending.pop_back();
                if (cancel.stop_requested()) {
                    // A cancel counts as a timeout; the items measured so far are kept, with the
                    // cut recorded.
                    spotBudget.skip(SkipReason::timeout);
                    break;
                }
                double seconds = scanner.limits.seconds;
                // Agent data is also held to the spot's own remaining time: with an item limit of
                // 30 s and 4 s left it gets 4 s. Other candidates get the full limit each.
                if (agentData(candidate.rule)) {
                    if (!spotBudget.checkTime()) break;
                    seconds = std::min(scanner.limits.seconds, spotBudget.remaining());
                }
                ScanBudget itemBudget(WalkLimits{scanner.limits.items, seconds, scanner.limits.depth}, cancel);
                std::vector<std::string> secrets;
                if (std::optional<MeasuredItem> item =
                        scanner.measure(candidate, spot, itemBudget, gate, mounts, ownership, volumeIDs, &secrets))
                    items.push_back(std::move(*item));
                // Added whether or not an item came out, so a candidate that could not be measured
                // still leaves its skips with the spot.
                spotBudget.addSkips(itemBudget);
                if (secrets.empty()) continue;
                // Bounded by the spot's own time: each level re-walks what it splits.
                if (!spotBudget.checkTime()) break;
                std::vector<Candidate> beside = scanner.besideSecrets(candidate, secrets, spotBudget, gate, mounts);
                std::move(beside.rbegin(), beside.rend(), std::back_inserter(pending));
            }
            // No simulator found and a partial coverage: the size is unknown.
            if (spot.layout == SpotLayout::simulators && candidates.empty() && !spotBudget.coverage().complete)
                sizeUnavailable = true;
        }

        // Coverage is taken last, after the skips of the measured candidates have been added.
        batch.spots.push_back(MeasuredSpot{spot.info.id, EngineIDs::random(), scanner.now, spotBudget.coverage(),
                                           std::move(items), sizeUnavailable});
    }

    if (includeHome && !cancel.stop_requested()) {
        if (scanner.materializationDisabled) {
            HomeFootprints home = scanner.homeFootprint(scanGate, mounts, cancel);
            batch.home = std::move(home.entries);
            batch.homeCoverage = std::move(home.coverage);
        } else {
            // An empty list with an incomplete coverage tells the caller that the home folder was
            // asked for but not walked.
            batch.home = std::vector<HomeFootprint>{};
            batch.homeCoverage = Coverage{false, {{SkipReason::accessDenied, 1}}};
        }
        batch.homeSampledAt = scanner.now;
    }
    return batch;
}

} // namespace bw
