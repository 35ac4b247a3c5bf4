// The scan run: every spot of a list discovered, measured and given its
// coverage, each spot and each candidate within budgets of its own, then the
// home folder map when asked. Also the two questions plan making and Trash
// moves ask the scanner: the local snapshot list and whether an application
// cache still has the class it was scanned with.

#include "scan/Scanner.hpp"

#include "scan/ScanBatch.hpp"

#include "model/EngineIDs.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanRecord.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotDiscovery.hpp"
#include "spots/SpotOwnership.hpp"
#include "spots/SyncedFiles.hpp"
#include "spots/SyncedRoots.hpp"
#include "system/ProcessReader.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

namespace bw {

namespace {

constexpr double temporaryOpenFileSeconds = 1;
constexpr double agentOpenFileSeconds = 2;

bool needsOpenFileCheck(SpotLayout layout) {
    return layout == SpotLayout::temporary || layout == SpotLayout::agentSessions ||
           layout == SpotLayout::agentBrowsers;
}

} // namespace

ScanBatch Scanner::scan(const std::vector<SpotDefinition>& spots, bool includeHome, std::stop_token cancel) const {
    const FSPath::MountSet mounts = FSPath::mountPaths();
    ScanBudget discoveryBudget(discoveryLimits, cancel);

    const bool anySynced = std::any_of(spots.begin(), spots.end(),
                                       [](const SpotDefinition& spot) { return spot.layout == SpotLayout::synced; });
    const SyncedRoots synced =
        SyncedRoots::find(paths, materializationDisabled && anySynced ? &discoveryBudget : nullptr);
    const SafetyGate scanGate(SafetyGate::Policy(settings, paths, running, {}, true, synced));
    VolumeIDCache volumeIDs;

    // The unavailable simulators, looked for at most once per scan.
    std::optional<std::vector<Candidate>> simulators;
    std::unique_ptr<ScanBudget> simulatorBudget;

    ScanBatch batch;
    for (const SpotDefinition& spot : spots) {
        if (cancel.stop_requested()) break; // every remaining spot is skipped
        ScanBudget spotBudget(discoveryLimits, cancel);

        // Open files: a gate of the spot's own that knows which paths are busy.
        std::optional<SafetyGate> ownGate;
        if (needsOpenFileCheck(spot.layout)) {
            OpenPaths open;
            if (spot.layout == SpotLayout::temporary) {
                const double seconds = std::min(temporaryOpenFileSeconds, spotBudget.remaining());
                open = ProcessReader::openPaths(paths.temporaryRoots, seconds, false, cancel);
            } else if (agentOpenPaths) {
                const double seconds = std::min(agentOpenFileSeconds, spotBudget.remaining());
                open = agentOpenPaths(spot.allowedRoots(paths, settings), seconds);
            }
            if (!open.complete) spotBudget.skip(SkipReason::timeout);
            ownGate.emplace(SafetyGate::Policy(settings, paths, running, open.paths, open.complete, synced));
        }
        const SafetyGate& gate = ownGate ? *ownGate : scanGate;

        std::vector<MeasuredItem> items;
        std::optional<bool> sizeUnavailable;
        if (spot.needsProjectRoots(settings)) {
            spotBudget.skip(SkipReason::notConfigured);
            sizeUnavailable = true;
        } else if (spot.layout == SpotLayout::snapshots) {
            std::optional<std::vector<SnapshotInfo>> list = snapshots(spotBudget.remaining());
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
        } else if (!materializationDisabled) {
            // Nothing on disk is walked while reading could download files.
            spotBudget.skip(SkipReason::accessDenied);
        } else if (spot.layout == SpotLayout::synced) {
            spotBudget.addSkips(discoveryBudget);
            items = SyncedFiles(*this, gate, mounts).measure(spot, synced, spotBudget);
            if (spot.info.id == "icloud.gitevicted") sizeUnavailable = true;
        } else {
            std::vector<Candidate> candidates;
            const bool simulatorSpot = spot.layout == SpotLayout::simulators || spot.info.id == "dev.coresim.devices";
            if (simulatorSpot && !simulators) {
                simulatorBudget = std::make_unique<ScanBudget>(discoveryLimits, cancel);
                if (const SpotDefinition* unavailable = SpotCatalog::find("sim.unavailable"))
                    simulators = SpotDiscovery(*this, gate, mounts, *simulatorBudget).candidates(*unavailable);
                else
                    simulators.emplace();
            }
            if (spot.layout == SpotLayout::simulators) {
                spotBudget.addSkips(*simulatorBudget);
                candidates = *simulators;
            } else {
                candidates = SpotDiscovery(*this, gate, mounts, spotBudget).candidates(spot);
            }

            std::vector<std::string> unavailablePaths;
            if (simulators)
                for (const Candidate& device : *simulators) unavailablePaths.push_back(device.path);
            const SpotOwnership ownership(paths, settings, unavailablePaths);

            // Candidates in discovery order; a folder that holds secrets or
            // histories gives way to its other children, measured in its place.
            std::vector<Candidate> pending(std::make_move_iterator(candidates.rbegin()),
                                           std::make_move_iterator(candidates.rend()));
            while (!pending.empty()) {
                const Candidate candidate = std::move(pending.back());
                pending.pop_back();
                if (cancel.stop_requested()) {
                    spotBudget.skip(SkipReason::timeout);
                    break;
                }
                double seconds = limits.seconds;
                if (agentData(candidate.rule)) {
                    if (!spotBudget.checkTime()) break;
                    seconds = std::min(limits.seconds, spotBudget.remaining());
                }
                ScanBudget itemBudget(WalkLimits{limits.items, seconds, limits.depth}, cancel);
                std::vector<std::string> secrets;
                if (std::optional<MeasuredItem> item =
                        measure(candidate, spot, itemBudget, gate, mounts, ownership, volumeIDs, &secrets))
                    items.push_back(std::move(*item));
                spotBudget.addSkips(itemBudget);
                if (secrets.empty()) continue;
                // Bounded by the spot's own time: each level re-walks what it splits.
                if (!spotBudget.checkTime()) break;
                std::vector<Candidate> beside = besideSecrets(candidate, secrets, spotBudget, gate, mounts);
                std::move(beside.rbegin(), beside.rend(), std::back_inserter(pending));
            }
            // No simulator found and a partial coverage: the size is unknown.
            if (spot.layout == SpotLayout::simulators && candidates.empty() && !spotBudget.coverage().complete)
                sizeUnavailable = true;
        }

        batch.spots.push_back(MeasuredSpot{spot.info.id, EngineIDs::random(), now, spotBudget.coverage(),
                                           std::move(items), sizeUnavailable});
    }

    if (includeHome && !cancel.stop_requested()) {
        if (materializationDisabled) {
            HomeFootprints home = homeFootprint(scanGate, mounts, cancel);
            batch.home = std::move(home.entries);
            batch.homeCoverage = std::move(home.coverage);
        } else {
            batch.home = std::vector<HomeFootprint>{};
            batch.homeCoverage = Coverage{false, {{SkipReason::accessDenied, 1}}};
        }
        batch.homeSampledAt = now;
    }
    return batch;
}

std::vector<Candidate> Scanner::besideSecrets(const Candidate& folder, const std::vector<std::string>& secrets,
                                              ScanBudget& budget, const SafetyGate& gate,
                                              const FSPath::MountSet& mounts) const {
    std::vector<Candidate> out;
    for (std::string& child : children(folder.path, budget, gate, mounts, false, false)) {
        // The named entry itself is never offered; a folder that holds one
        // is split again when it is measured.
        if (std::find(secrets.begin(), secrets.end(), child) != secrets.end()) continue;
        if (CredentialRules::heldBackName(PolicyKeys::lastComponent(FSPath::policy(child)))) continue;
        Candidate candidate = folder;
        candidate.path = std::move(child);
        candidate.name.reset();
        out.push_back(std::move(candidate));
    }
    return out;
}

std::optional<std::vector<SnapshotInfo>> Scanner::snapshots(double timeout) const {
    if (snapshotReader) return snapshotReader(timeout);
    // This system has no local snapshot tool: the list cannot be read.
    return std::nullopt;
}

bool Scanner::cacheClassIsCurrent(const ScanRecord& record) const {
    if (record.spotID != "app.caches") return true;
    if (record.classOverride || !record.appOwner) return true;
    return appURL && appURL(*record.appOwner).has_value();
}

} // namespace bw
