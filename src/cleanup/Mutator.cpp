#include "cleanup/Mutator.hpp"

#include "discovery/SpotDiscovery.hpp"
#include "discovery/SyncedFiles.hpp"
#include "platform/Trash.hpp"
#include "scan/ReviewFingerprint.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/WalkedSession.hpp"
#include "spots/BuildEvidence.hpp"
#include "spots/CandidateRule.hpp"
#include "spots/SpotOwnership.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace bw {
namespace {

constexpr const char* conflictSpot = "icloud.conflicts";
constexpr double agentOpenPathsSeconds = 2.0;

Failure<MutationFailure> skipped(SkipReason reason) { return fail(MutationFailure::skipped(reason)); }
Failure<MutationFailure> changed() { return skipped(SkipReason::changed); }

// The record rebuilt from a fresh status: what the gate judges now.
ScanRecord freshRecord(const ScanRecord& record, const FileMetadata& file, const FSPath::MountSet& mounts) {
    ScanRecord fresh = record;
    fresh.file = file;
    fresh.isMount = FSPath::isMount(record.path, mounts);
    fresh.worktreeAdmin.reset();
    fresh.reviewFingerprint.reset();
    return fresh;
}

bool sameCTime(const std::optional<FileMetadata::Timestamp>& a, const std::optional<FileMetadata::Timestamp>& b) {
    return a == b; // both absent counts as equal
}

Result<void, MutationError> runHook(const MutationHook& hook) {
    if (!hook) return {};
    return hook();
}

} // namespace

Mutator::Mutator(Scanner scanner, SafetyGate gate, TrashFunction moveToTrash, ExclusiveRename renameExclusive)
    : scanner(std::move(scanner)), gate(std::move(gate)), moveToTrash(std::move(moveToTrash)),
      renameExclusive(std::move(renameExclusive)) {
    if (!this->moveToTrash) this->moveToTrash = moveToSystemTrash;
    if (!this->renameExclusive) this->renameExclusive = renameNoReplace;
}

Result<std::optional<std::string>, int> Mutator::moveToSystemTrash(const TrashRequest& request) {
    Trash::Options options;
    options.homeTrash = request.homeTrash;
    options.trashName = request.trashName;
    options.deletedAt = request.deletedAt;
    auto moved = Trash::moveToTrash(request.parent, request.name, request.path, options);
    if (!moved) return fail(moved.error().code);
    return std::optional<std::string>(moved->path);
}

Result<TrashSlot, int> Mutator::systemTrashSlot(const TrashRequest& request) {
    Trash::Options options;
    options.homeTrash = request.homeTrash;
    auto slot = Trash::freeSlot(request.parent, request.name, request.path, options);
    if (!slot) return fail(slot.error().code);
    return std::move(*slot);
}

int Mutator::renameNoReplace(int fromDir, const std::string& fromName, int toDir, const std::string& toName) {
    return ::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE);
}

std::string Mutator::homeTrash() const { return FSPath::parent(scanner.paths.expand("~/.Trash")); }

std::vector<std::string> Mutator::trashDirectories(const ScanRecord& record, const EnginePaths& paths) {
    return TrashLookup::trashDirectories(TrashLookupItem::of(record), paths);
}

std::optional<bool> Mutator::presence(const FileMetadata& file, const std::string& path,
                                      const std::optional<FileIdentity>& parent) {
    return TrashLookup::presence(file, path, parent);
}

std::optional<std::vector<JournalLocation>> Mutator::trashMatches(const ScanRecord& record, const EnginePaths& paths) {
    return TrashLookup::trashMatches(TrashLookupItem::of(record), paths);
}

TrashSearch Mutator::findInTrash(const JournalIntent& intent, const EnginePaths& paths) {
    return TrashLookup::findInTrash(TrashLookupItem::of(intent.record), intent.preexistingTrashLinks, paths);
}

Result<VerifiedItem, MutationFailure> Mutator::verify(const ScanRecord& record, const SpotDefinition& spot) const {
    // While the system may download cloud placeholders, nothing is touched.
    if (!scanner.materializationDisabled) return skipped(SkipReason::accessDenied);

    FSPath::MountSet mounts = FSPath::mountPaths();
    std::string name = FSPath::name(record.path);
    // Relative lookups with anything but a plain name would leave the held folder.
    if (!FSPath::isPlainName(name)) return changed();
    auto parent = FSPath::openDirectory(FSPath::parent(record.path));
    if (!parent) return changed(); // the descriptor closes itself on every later refusal

    auto current = FileMetadata::at(name, parent->get());
    if (!current || !current->sameEntry(record.file)) return changed();

    auto folder = FileMetadata::of(parent->get());
    if (!folder || folder->identity != record.parent) return changed();

    if (!record.volumeUUID) return changed(); // an item whose volume is unknown is never moved
    auto volume = FSPath::volumeUUID(record.path);
    if (!volume || *volume != *record.volumeUUID) return changed();

    ScanRecord fresh = freshRecord(record, *current, mounts);
    if (spot.info.id == conflictSpot && scanner.isNotDownloaded(record.path, *current)) return changed();

    auto verdict = gate.check(fresh, spot, scanner.settings, mounts, false);
    if (!verdict.isAllowed()) return skipped(*verdict.reason());

    // The Trash name is chosen last, for the intent; the move itself reports
    // a Trash that cannot be used.
    TrashSlot slot;
    if (nameInTrash) {
        auto chosen = nameInTrash(TrashRequest{parent->get(), name, record.path, homeTrash(), {}, {}});
        if (chosen) slot = std::move(*chosen);
    }
    return VerifiedItem(std::move(*parent), record, *current, std::move(slot));
}

Result<ScanRecord, MutationFailure> Mutator::currentRecord(const VerifiedItem& item,
                                                           const FSPath::MountSet& mounts) const {
    const ScanRecord& record = item.record();
    auto current = FileMetadata::at(FSPath::name(record.path), item.parent());
    if (!current || !current->sameEntry(record.file)) return changed();
    // The path must still lead to the held folder and to this entry.
    if (presence(*current, record.path, record.parent) != std::optional<bool>(true)) return changed();
    auto volume = FSPath::volumeUUID(record.path);
    if (volume != record.volumeUUID) return changed();
    return freshRecord(record, *current, mounts);
}

Result<JournalLocation, MutationError> Mutator::trash(const VerifiedItem& item, const SpotDefinition& spot,
                                                      const MutationHook& beforeMove, const MutationHook& deadlineCheck,
                                                      const std::function<bool()>& policyIsCurrent) const {
    const ScanRecord& record = item.record();
    const std::string& path = record.path;
    auto refuse = [](SkipReason reason) { return fail(MutationError(MutationFailure::skipped(reason))); };
    auto refuseWith = [](const MutationFailure& failure) { return fail(MutationError(failure)); };

    // 1-2. The item as it is now, and the gate on it.
    FSPath::MountSet mounts = FSPath::mountPaths();
    auto current = currentRecord(item, mounts);
    if (!current) return refuseWith(current.error());
    if (auto v = gate.check(*current, spot, scanner.settings, mounts, false); !v.isAllowed())
        return refuse(*v.reason());

    // 3. No other spot owns the path (cloud spots have no ownership).
    std::optional<SpotOwnership> ownership;
    if (spot.planKind() != PlanKind::icloudShared) {
        ownership.emplace(scanner.paths, scanner.settings, std::vector<std::string>{});
        if (ownership->excludes(path, record.spotID, current->file, true)) return refuse(SkipReason::changed);
    }

    // 4. The class the item was offered under.
    SpotClass effective = record.classOverride.value_or(spot.info.spotClass);
    bool review = effective == SpotClass::review;
    WalkRecheck scope = review ? WalkRecheck::all : WalkRecheck::directories;

    // 5-9. A fresh bounded walk.
    ScanBudget budget(scanner.limits);
    WalkOptions options;
    options.allocate = review;
    options.recheck = scope;
    if (ownership) options.ownership = &*ownership;
    WalkResult walk = scanner.walk(path, current->file, budget, gate, mounts, record.spotID, options);
    if (spot.info.id == conflictSpot && budget.skipCount(SkipReason::dataless) > 0) return refuse(SkipReason::changed);
    if (walk.vetoedChild) return refuse(SkipReason::vetoedChild);
    if (walk.changed) return refuse(SkipReason::changed);
    if (walk.entries.empty()) return refuse(SkipReason::changed);

    // 10. What the user reviewed is what is there.
    if (review) {
        if (!record.reviewFingerprint || ReviewFingerprint(walk.entries) != *record.reviewFingerprint)
            return refuse(SkipReason::changed);
    }

    // 11. Still old enough for its rule.
    Date newest = record.rule == CandidateRule::agentSession ? WalkedSession::newest(walk) : walk.newest;
    if (!accepts(record.rule, current->file, newest, scanner.now, scanner.settings))
        return refuse(SkipReason::notSelectable);

    // 12-13. The rules of build folders and agent sessions.
    if (record.rule == CandidateRule::build && !hasBuildEvidence(path)) return refuse(SkipReason::notSelectable);
    if (record.rule == CandidateRule::agentSession && !WalkedSession::valid(path, walk.entries, scanner.paths))
        return refuse(SkipReason::changed);

    // 14. Rediscovery of device-support folders: the newest one carries a veto.
    // A folder no longer among the candidates is not refused here.
    if (record.rule == CandidateRule::deviceSupport) {
        SpotDiscovery discovery(scanner, gate, mounts, budget);
        auto candidates = discovery.candidates(spot);
        auto found =
            std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.path == path; });
        if (found != candidates.end() && found->veto) return refuse(SkipReason::notSelectable);
        if (budget.stopped()) return refuse(SkipReason::notSelectable);
    }

    // 15. An application cache still belongs to its application.
    if (!scanner.cacheClassIsCurrent(record)) return refuse(SkipReason::changed);

    // 16.
    if (auto r = runHook(beforeMove); !r) return fail(r.error());

    // 17. Agents' data must not be in use.
    if (agentData(record.rule)) {
        OpenPaths open = scanner.agentOpenPaths({path}, agentOpenPathsSeconds);
        if (!open.paths.empty()) return refuse(SkipReason::inUse);
        if (auto gap = SafetyGate::sweepGap(open)) return refuse(*gap);
    }

    // 18. A conflict copy is still identical to its original.
    if (spot.info.id == conflictSpot) {
        FSPath::MountSet again = FSPath::mountPaths();
        auto second = currentRecord(item, again);
        if (!second) return refuseWith(second.error());
        ScanBudget compareBudget(scanner.limits);
        if (!SyncedFiles(scanner, gate, again).stillIdentical(path, second->file, compareBudget))
            return refuse(SkipReason::changed);
    }

    // 19. Nothing walked has changed since.
    if (!Scanner::entriesAreCurrent(walk.entries, scope, budget)) return refuse(SkipReason::changed);

    // 20-23. The record now: root unchanged since the walk, links unchanged
    // since verify, and the gate once more.
    FSPath::MountSet finalMounts = FSPath::mountPaths();
    auto now = currentRecord(item, finalMounts);
    if (!now) return refuseWith(now.error());
    if (!sameCTime(walk.entries.front().file.ctime, now->file.ctime)) return refuse(SkipReason::changed);
    if (now->file.isRegular()) {
        if (now->file.links != item.current().links) return refuse(SkipReason::changed);
        if (now->file.links != 1 && !sameCTime(item.current().ctime, now->file.ctime))
            return refuse(SkipReason::changed);
    }
    if (auto v = gate.check(*now, spot, scanner.settings, finalMounts, false); !v.isAllowed())
        return refuse(*v.reason());

    // 24-25.
    if (policyIsCurrent && !policyIsCurrent()) return refuse(SkipReason::changed);
    if (auto r = runHook(deadlineCheck); !r) return fail(r.error());

    // 26. The move, relative to the folder verify opened.
    const TrashSlot& slot = item.trashSlot();
    TrashRequest request{item.parent(), FSPath::name(path), path, homeTrash(), slot.name, std::nullopt};
    if (!slot.name.empty()) request.deletedAt = slot.deletedAt;
    auto moved = moveToTrash(request);
    if (!moved) return refuseWith(MutationFailure::failed(moved.error()));

    // 27. Arrival: in a Trash folder of the item's volume, the same entry,
    // and gone from its old place.
    auto unverified = [] { return fail(MutationError(MutationFailure::unverified())); };
    if (!*moved) return unverified();
    std::string destination = FSPath::normalize(**moved);
    auto folders = trashDirectories(record, scanner.paths);
    if (std::find(folders.begin(), folders.end(), FSPath::parent(destination)) == folders.end()) return unverified();
    auto arrived = FileMetadata::at(destination);
    if (!arrived || !arrived->sameEntry(record.file)) return unverified();
    if (presence(*arrived, destination, std::nullopt) != std::optional<bool>(true)) return unverified();
    if (presence(record.file, path, record.parent) == std::optional<bool>(true)) return unverified();

    return JournalLocation{destination, *arrived};
}

} // namespace bw
