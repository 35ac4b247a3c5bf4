/*
 * Walks each distinct synced root and tests the entries against the one spot asked for, giving
 * back measured items. A single callback in measure sees downloaded and not-downloaded entries
 * alike and picks the test by spot ID. A build folder is then inventoried for its sizes and put
 * through the gate and a second walk, while an evicted repository is only shown. Problems met on
 * the way are counted as skips in the caller's budget, so a short list has to be read together
 * with that budget.
 */
#include "discovery/SyncedFiles.hpp"

#include "model/DirectoryStream.hpp"
#include "model/EngineIDs.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "platform/Saturating.hpp"
#include "platform/Unicode.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/SpotDefinition.hpp"
#include "spots/SyncedNames.hpp"
#include "spots/SyncedRoots.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <unordered_set>

namespace bw {
namespace {

// Sizes here are never negative, so any overflow of a sum holds it at the top.
std::int64_t sizeSum(std::int64_t a, std::int64_t b) {
    return checkedAdd(a, b).value_or(std::numeric_limits<std::int64_t>::max());
}

constexpr std::string_view conflictsID = "icloud.conflicts";
constexpr std::string_view devFoldersID = "icloud.devfolders";
constexpr std::string_view gitEvictedID = "icloud.gitevicted";
// Trees are inventoried as the iCloud Drive local footprint, whatever spot asks.
constexpr std::string_view localFootprintID = "icloud.local";

} // namespace

// When the budget stops, the loop ends before the next root and the items found so far are still
// returned.
std::vector<MeasuredItem> SyncedFiles::measure(const SpotDefinition& spot, const SyncedRoots& roots,
                                               ScanBudget& budget) const {
    std::vector<MeasuredItem> result;
    std::unordered_set<FileIdentity> rootIDs;
    std::unordered_set<FileIdentity> folderIDs; // shared by every walk of this call
    const std::string& spotID = spot.info.id;

    std::vector<std::string> all = roots.iCloud;
    // Order matters when one folder is in both lists: the first spelling wins, so its items carry
    // the iCloud path.
    all.insert(all.end(), roots.fileProviders.begin(), roots.fileProviders.end());
    for (const std::string& root : all) {
        if (budget.stopped()) break;
        auto probed = scanner.probe(root, budget);
        if (!probed) continue;
        if (!probed->file.isDirectory()) {
            budget.skip(SkipReason::denied);
            continue;
        }
        // Roots are compared by file identity and not by path, so two spellings of one folder are
        // walked once.
        if (!rootIDs.insert(probed->file.identity).second) continue;
        // Either sign is enough: a device other than the parent's, or an entry in the mount table.
        // The walk is told the result along with allowMountRoot, as a root may be a volume of its
        // own.
        const bool rootIsMount = probed->file.identity.device != probed->parent.device || FSPath::isMount(root, mounts);

        // Whether the walk may go below the entry; as the not-downloaded
        // handler its answer is not used.
        auto inspect = [&](const std::string& path, const FileMetadata& file) -> bool {
            // Every folder is noted before any other test. If one root lies inside another, the
            // folders already seen in the first walk are refused in the second, so nothing below
            // them is listed twice. Files are not tracked.
            if (file.isDirectory() && !folderIDs.insert(file.identity).second) return false;
            if (path == root) return true;
            // A package is a folder handled as one thing: it may be a conflict copy itself, and
            // the last line of this lambda keeps the walk out of it.
            const bool package = file.isDirectory() && Scanner::isPackage(path, FSPath::name(path));
            if (spotID == conflictsID) {
                // Plain folders are passed through for this spot: only files and packages are
                // offered as conflict copies.
                if (file.isRegular() || package) {
                    if (auto item = conflict(path, file, spot, budget)) result.push_back(std::move(*item));
                }
            } else if (spotID == devFoldersID) {
                if (file.isDirectory() && SyncedNames::isDevFolder(path)) {
                    result.push_back(devFolder(path, file, spot, budget));
                    // Stopping here makes the folder one item. A build folder nested in another
                    // belongs to the outer one and gets no item of its own.
                    return false;
                }
            } else if (spotID == gitEvictedID) {
                // The not-downloaded test comes first, so gitIsEvicted does not look inside a
                // folder whose contents are not here. A match does not end the descent, so a
                // repository nested in this one is found too.
                if (file.isDirectory() && !scanner.isNotDownloaded(path, file) &&
                    gitIsEvicted(path, file.identity.device, budget))
                    result.push_back(repository(path, file, spot));
            }
            return !package;
        };
        // The walk's own result is dropped, because the callbacks have already gathered the items.
        // Both lead to inspect, so an entry is tested whether or not its contents are here.
        scanner.walk(
            root, probed->file, budget, gate, mounts, spotID,
            {.report = true,
             .allocate = false,
             .allowMountRoot = true,
             .rootIsMount = rootIsMount,
             .syncedReport = true,
             .onNotDownloaded = [&](const std::string& path, const FileMetadata& file) { inspect(path, file); },
             .discover = inspect});
    }
    return result;
}

// Walks one item and works out its logical size. The total is left absent when something of
// unknown size was passed over, so that a partial sum is not shown as the whole.
SyncedFiles::Tree SyncedFiles::inventory(const std::string& path, const FileMetadata& file, ScanBudget& budget,
                                         bool allocate) const {
    Tree tree{.path = path, .file = file};
    std::array<std::int64_t, ScanBudget::reasonCount> before{};
    // The budget may already hold skips from earlier work. Only a count that rises above this
    // snapshot belongs to the walk below.
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = budget.skipCount(static_cast<SkipReason>(i));

    tree.walk = scanner.walk(path, file, budget, gate, mounts, localFootprintID,
                             {.report = true,
                              .allocate = allocate,
                              .allowMountRoot = false,
                              .rootIsMount = false,
                              .syncedReport = true,
                              .onNotDownloaded = [&](const std::string&, const FileMetadata& entry) {
                                  // The sum stays absent until the first file that is not
                                  // downloaded, so an empty placeholder gives zero and not "none".
                                  // A folder that is not here has contents of unknown size and can
                                  // only raise the flag.
                                  if (entry.isRegular())
                                      tree.notDownloaded = sizeSum(tree.notDownloaded.value_or(0), entry.logical);
                                  else if (entry.isDirectory()) tree.missingDescendants = true;
                              }});

    std::int64_t sum = 0;
    for (const FootprintEntry& entry : tree.walk.entries)
        if (entry.file.isRegular()) sum = sizeSum(sum, entry.file.logical);

    // Placeholders alone leave the total whole: their sizes are known.
    bool newReason = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (static_cast<SkipReason>(i) == SkipReason::dataless) continue;
        if (budget.skipCount(static_cast<SkipReason>(i)) > before[i]) newReason = true;
    }
    // For example, 3 MB here and a 2 MB placeholder raise only the dataless count, and the total
    // is 5 MB. One more entry skipped for another reason, or a missing folder, leaves the total
    // absent if the walk also reports a vetoed child.
    const bool complete = !(tree.walk.vetoedChild && (newReason || tree.missingDescendants));
    if (!file.isDirectory()) tree.logical = file.logical;
    else if (complete) tree.logical = sizeSum(sum, tree.notDownloaded.value_or(0));
    return tree;
}

MeasuredItem SyncedFiles::devFolder(const std::string& path, const FileMetadata& file, const SpotDefinition& spot,
                                    ScanBudget& budget) const {
    const WalkLimits& limits = scanner.limits;
    // A budget of its own lets this folder's coverage be told apart from the rest of the scan.
    // Items and depth start afresh, but time does not: with 10 seconds left and a limit of 30, the
    // folder gets 10. Its skips are added to the caller's budget afterwards.
    ScanBudget child(WalkLimits{limits.items, std::min(budget.remaining(), limits.seconds), limits.depth});
    Tree tree = inventory(path, file, child, true);
    budget.addSkips(child);

    const SkipReason unknown =
        (tree.notDownloaded || tree.missingDescendants) ? SkipReason::dataless : SkipReason::notSelectable;
    // This runs on the caller's budget, not the child's, so the second walk does not alter the
    // coverage reported for the item.
    auto record = selectable(path, file, spot, SpotClass::regenerable, tree.walk.vetoedChild, false, unknown, budget);

    ScanItem item = shownItem(path, file, record);
    item.notDownloadedBytes = tree.notDownloaded;
    if (tree.missingDescendants) item.notDownloadedSizeIncomplete = true;
    if (Coverage coverage = child.coverage(); !coverage.complete) item.coverage = std::move(coverage);
    // The item has already taken its veto or selectable state from the record, so the record can
    // be moved out now. A refused folder is still shown, without a record. The entries of the
    // inventory go along as its footprint.
    return MeasuredItem{std::move(item), record ? std::optional(std::move(*record)) : std::nullopt,
                        std::move(tree.walk.entries)};
}

Result<ScanRecord, SkipReason> SyncedFiles::selectable(const std::string& path, const FileMetadata& file,
                                                       const SpotDefinition& spot, SpotClass kind, bool vetoedChild,
                                                       bool conflictCopy, SkipReason unreadableParent,
                                                       ScanBudget& budget) const {
    // The parent's identity becomes part of the record, so no record can be made without it.
    const auto parent = FileMetadata::at(FSPath::parent(path));
    if (!parent) return fail(unreadableParent);
    ScanRecord record{.path = path,
                      .file = file,
                      .parent = parent->identity,
                      .volumeUUID = FSPath::volumeUUID(path),
                      .spotID = spot.info.id,
                      .appOwner = std::nullopt,
                      .rule = CandidateRule::ordinary,
                      .classOverride = kind,
                      .isMount = FSPath::isMount(path, mounts),
                      .worktreeAdmin = std::nullopt,
                      .reviewFingerprint = std::nullopt};
    const SafetyGate::Verdict verdict = gate.check(record, spot, scanner.settings, mounts, vetoedChild);
    if (!verdict.isAllowed()) return fail(*verdict.reason());
    // A copy with numbered copies of its own: which one is the copy is unclear.
    if (conflictCopy && SyncedNames::isOriginal(path)) return fail(SkipReason::notSelectable);
    // This walk uses the default options, not the reporting ones of inventory. An empty result is
    // refused like a vetoed child, since an item that was walked would at least list itself.
    const WalkResult again = scanner.walk(path, file, budget, gate, mounts, spot.info.id, {});
    if (again.vetoedChild || again.entries.empty()) return fail(SkipReason::vetoedChild);
    return record;
}

ScanItem SyncedFiles::shownItem(const std::string& path, const FileMetadata& file,
                                const Result<ScanRecord, SkipReason>& record) const {
    ScanItem item{.id = EngineIDs::random(),
                  .displayPath = scanner.paths.display(path),
                  .name = FSPath::name(path),
                  .modified = file.modified,
                  .selectable = record.ok()};
    if (!record) item.veto = record.error();
    return item;
}

// Looks at the index first and then at the packs, and stops at the first one that is not
// downloaded. False also covers "could not tell": an unreadable folder or a spent budget ends the
// search that way. A .git that is a file, as in a linked worktree, does not count.
bool SyncedFiles::gitIsEvicted(const std::string& path, std::uint64_t device, ScanBudget& budget) const {
    // A folder on the repository's device, not a mount point, whose contents
    // are here; a folder failing only the last test records dataless.
    auto usableFolder = [&](const std::string& folder) -> std::optional<FileMetadata> {
        auto meta = FileMetadata::at(folder);
        if (!meta || !meta->isDirectory() || meta->identity.device != device || FSPath::isMount(folder, mounts))
            return std::nullopt;
        if (scanner.isNotDownloaded(folder, *meta)) {
            budget.skip(SkipReason::dataless);
            return std::nullopt;
        }
        return *meta;
    };

    const std::string git = FSPath::join(path, ".git");
    if (!usableFolder(git)) return false;
    const std::string index = FSPath::join(git, "index");
    // An index that is absent or already here settles nothing, so the search goes on to the packs.
    if (auto meta = FileMetadata::at(index);
        meta && meta->isRegular() && meta->identity.device == device && scanner.isNotDownloaded(index, *meta))
        return true;
    const std::string objects = FSPath::join(git, "objects");
    if (!usableFolder(objects)) return false;
    const std::string pack = FSPath::join(objects, "pack");
    const auto packMeta = usableFolder(pack);
    if (!packMeta) return false;

    auto stream = DirectoryStream::openExamined(pack, *packMeta);
    if (!stream) {
        budget.skip(SkipReason::accessDenied);
        return false;
    }
    if (budget.stopped()) return false;
    const int folder = stream->descriptor();
    while (true) {
        auto next = stream->next();
        // Two layers are unwrapped: a failed result is a read error and is recorded, while a
        // success holding no entry is the normal end of the folder.
        if (!next) {
            budget.skip(SkipReason::accessDenied);
            return false;
        }
        if (!next->has_value()) return false;
        if (!budget.step()) return false;
        const DirectoryStream::Entry& entry = **next;
        // Only the .pack files count, as they hold the objects. Other files in the folder are
        // passed over even if they are not downloaded.
        if (!entry.unreadable && entry.name.ends_with(".pack")) {
            // The name is looked up relative to the open descriptor, so the metadata belongs to
            // the folder being listed.
            auto meta = FileMetadata::at(entry.name, folder);
            if (meta && meta->isRegular() && meta->identity.device == device &&
                scanner.isNotDownloaded(FSPath::join(pack, entry.name), *meta))
                return true;
        }
        if (budget.stopped()) return false;
    }
}

// Built without a record or footprint: the item is only for display, and its note is the spot's
// own explanation.
MeasuredItem SyncedFiles::repository(const std::string& path, const FileMetadata& file,
                                     const SpotDefinition& spot) const {
    ScanItem item{.id = EngineIDs::random(),
                  .displayPath = scanner.paths.display(path),
                  .name = FSPath::name(path),
                  .modified = file.modified,
                  .selectable = false,
                  .veto = SkipReason::notSelectable,
                  .note = spot.info.whySafe};
    return MeasuredItem{std::move(item), std::nullopt, {}};
}

} // namespace bw
