// Item measurement: one discovery candidate turned into a MeasuredItem. A
// candidate that fails a hard rule gives no item; any other problem becomes
// the item's veto, and what limited its walk is in the item's coverage.

#include "model/EngineIDs.hpp"
#include "platform/FileTimes.hpp"
#include "platform/Unicode.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanRecord.hpp"
#include "scan/Scanner.hpp"
#include "scan/WalkedSession.hpp"
#include "spots/Candidate.hpp"
#include "spots/CandidateRule.hpp"
#include "spots/SpotDefinition.hpp"
#include "spots/SpotOwnership.hpp"

#include <algorithm>

namespace bw {
namespace {

// Items that are only reported: never selectable, walked as report walks.
bool isReportOnly(const SpotDefinition& spot) {
    return spot.info.spotClass == SpotClass::owner || spot.info.spotClass == SpotClass::report ||
           spot.info.id == trashSpotID || spot.info.id == "dev.coresim.devices";
}

Date later(Date a, Date b) { return b.sinceEpoch > a.sinceEpoch ? b : a; }

} // namespace

std::optional<MeasuredItem> Scanner::measure(const Candidate& candidate, const SpotDefinition& spot, ScanBudget& budget,
                                             const SafetyGate& gate, const FSPath::MountSet& mounts,
                                             const SpotOwnership& ownership, VolumeIDCache& volumeIDs,
                                             std::vector<std::string>* secrets) const {
    const std::string& path = candidate.path;
    const std::string& spotID = spot.info.id;

    // 1. The candidate as it is now.
    auto probed = probe(path, budget);
    if (!probed) return std::nullopt;
    const FileMetadata& file = probed->file;

    // 2. A spot of better priority owns it.
    if (ownership.excludes(path, spotID, file, true)) return std::nullopt;

    // 3. Mounts.
    const bool isMount = FSPath::isMount(path, mounts);
    const bool recordMount = isMount || file.identity.device != probed->parent.device;

    // 4. The volume, asked once per device in a scan.
    if (!volumeIDs.contains(file.identity.device) && !file.isSymlink()) {
        if (auto uuid = FSPath::volumeUUID(path)) volumeIDs.emplace(file.identity.device, std::move(*uuid));
    }
    std::optional<std::string> volume;
    if (auto found = volumeIDs.find(file.identity.device); found != volumeIDs.end()) volume = found->second;

    // 5. The record.
    ScanRecord record{path,           file,
                      probed->parent, volume,
                      spotID,         candidate.owner,
                      candidate.rule, candidate.classOverride,
                      recordMount,    candidate.worktreeAdmin,
                      std::nullopt};

    auto makeItem = [&](std::optional<SkipReason> veto, Date newest,
                        std::vector<FootprintEntry> footprint) -> MeasuredItem {
        ScanItem item;
        item.id = EngineIDs::random();
        // Shown texts are UTF-8: a name that is not is shown repaired (the
        // gate refuses such an item, so nothing acts on the shown form).
        item.displayPath = Unicode::repairedUTF8(paths.display(path));
        item.name = Unicode::repairedUTF8(candidate.name.value_or(FSPath::name(path)));
        item.modified = later(file.modified, newest);
        item.selectable = !veto.has_value();
        item.veto = veto;
        item.note = candidate.note;
        item.spotClassOverride = candidate.classOverride;
        item.ownerCommand = candidate.ownerCommand;
        if (Coverage coverage = budget.coverage(); !coverage.complete) item.coverage = std::move(coverage);
        if (candidate.logical) item.logicalBytes = file.logical;
        if (candidate.lastUsed) item.lastUsedAt = FileTimes::accessDate(path);
        return MeasuredItem{std::move(item), record, std::move(footprint)};
    };

    // 6. The mount rule of the walk.
    const bool reportOnly = isReportOnly(spot);
    bool allowMountRoot = false;
    if (reportOnly) {
        const std::vector<std::string> roots = spot.allowedRoots(paths, settings);
        allowMountRoot = spotID == trashSpotID || std::find(roots.begin(), roots.end(), path) != roots.end();
    } else if (gate.crossesMount(path, mounts)) {
        budget.skip(SkipReason::mountPoint);
        return makeItem(SkipReason::mountPoint, file.modified, {});
    }

    // 7. The walk.
    WalkResult walked = walk(path, file, budget, gate, mounts, spotID,
                             {.report = reportOnly,
                              .allocate = true,
                              .allowMountRoot = allowMountRoot,
                              .rootIsMount = recordMount,
                              .depthLimit = limits.depth,
                              .ownership = &ownership});

    // A folder holding secrets or histories is not offered whole: the
    // caller offers its other children one by one.
    if (secrets && !walked.secrets.empty() && walked.secrets.front() != path && file.isDirectory() &&
        candidate.rule != CandidateRule::agentSession) {
        *secrets = std::move(walked.secrets);
        return std::nullopt;
    }

    // 8, 9. Agent sessions are dated by their last use and must be whole
    // and valid sessions.
    Date newest = walked.newest;
    if (candidate.rule == CandidateRule::agentSession) {
        newest = WalkedSession::newest(walked);
        if (walked.vetoedChild || !WalkedSession::valid(path, walked.entries, paths)) return std::nullopt;
    }

    // 10. Agent data that a running process holds open.
    if (agentData(candidate.rule)) {
        for (const std::string& busy : gate.policy().busyPaths()) {
            if (FSPath::contains(path, busy)) {
                budget.skip(SkipReason::inUse);
                return std::nullopt;
            }
        }
    }

    // 11. The age rule, unless the walk may have missed newer files.
    if (budget.skipCount(SkipReason::tooMany) == 0 && budget.skipCount(SkipReason::timeout) == 0 &&
        !accepts(candidate.rule, file, newest, now, settings)) {
        if (candidate.rule != CandidateRule::worktree) return std::nullopt;
        return makeItem(SkipReason::notSelectable, walked.newest, std::move(walked.entries));
    }

    // 12. Files stored outside the candidate that belong to it.
    std::vector<FootprintEntry> footprint = std::move(walked.entries);
    for (const std::string& blob : candidate.blobPaths) {
        if (budget.stopped() || !budget.checkTime()) break;
        auto blobProbe = probe(blob, budget);
        if (!blobProbe || !blobProbe->file.isRegular() || blobProbe->file.identity.device != blobProbe->parent.device ||
            blobProbe->parent.device != file.identity.device) {
            budget.skip(SkipReason::accessDenied);
            continue;
        }
        WalkResult blobWalk = walk(blob, blobProbe->file, budget, gate, mounts, spotID, {.allocate = true});
        std::move(blobWalk.entries.begin(), blobWalk.entries.end(), std::back_inserter(footprint));
    }

    // 13. The verdict.
    std::optional<SkipReason> veto;
    if (reportOnly) {
        veto = SkipReason::notSelectable;
    } else {
        SafetyGate::Verdict verdict = gate.check(record, spot, settings, mounts, walked.vetoedChild);
        veto = verdict.isAllowed() ? candidate.veto : verdict.reason();
    }
    if (!veto) {
        SpotClass itemClass = record.classOverride.value_or(spot.info.spotClass);
        if (itemClass == SpotClass::review) record.reviewFingerprint = ReviewFingerprint(footprint);
    } else if (*veto == SkipReason::inUse || *veto == SkipReason::nameNotUTF8) {
        budget.skip(*veto);
    }

    // 14, 15.
    return makeItem(veto, walked.newest, std::move(footprint));
}

} // namespace bw
