/*
 * Searches synced folders for numbered conflict copies, development folders and Git repositories
 * whose data is not downloaded, and turns finds into measured items. measure probes the roots and
 * walks them with one callback, which picks its test by the spot's id. A development folder is
 * inventoried under a budget of its own and then goes through selectable, which builds a record,
 * asks the safety gate and walks the folder again. A refusal there does not drop the folder: it is
 * still shown, with the reason as its veto. The name rules at the top work from the path and a few
 * status reads, without opening a folder.
 */
#include "spots/SyncedFiles.hpp"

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
#include "spots/SyncedRoots.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <unordered_set>

namespace bw {
namespace {

// A name's extension: the text after its last dot, unless that dot opens the
// name (".profile" has none).
std::optional<std::string_view> extensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// A failed status read counts as no, so a manifest that cannot be examined leaves its folder
// unrecognised.
bool regularFileAt(const std::string& path) {
    auto meta = FileMetadata::at(path);
    return meta && meta->isRegular();
}

// A name's stem: the name without its extension and the dot before it.
std::string_view stemOf(std::string_view name, const std::optional<std::string_view>& extension) {
    // The extension must come from this same name. "Report 2.pdf" has 12 characters and loses 3
    // for "pdf" and 1 for the dot, which leaves the 8 of "Report 2".
    return extension ? name.substr(0, name.size() - extension->size() - 1) : name;
}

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

bool SyncedFiles::isDevFolder(std::string_view path) {
    static constexpr std::array<std::string_view, 5> plain = {"node_modules", ".build", "DerivedData", ".venv",
                                                              "venv"};
    const std::string name = FSPath::name(path);
    for (auto n : plain) {
        if (name == n) return true;
    }
    // "target" is also an everyday folder name, so it needs the manifest beside it as proof.
    if (name == "target") return regularFileAt(FSPath::join(FSPath::parent(path), "Cargo.toml"));
    if (name == "Pods") return regularFileAt(FSPath::join(FSPath::parent(path), "Podfile"));
    return false;
}

// Climbs from the parent, so neither the path nor the root is tested. With root "/r",
// "/r/node_modules/a/b" is nested because the climb meets "/r/node_modules", while
// "/r/node_modules" itself is not.
bool SyncedFiles::isNestedDevFolder(std::string_view path, std::string_view root) {
    std::string current = FSPath::parent(path);
    // Each step removes one component, so the loop ends at "/" or "" at the latest.
    while (current != root && !current.empty()) {
        // A path outside the root never meets it, so the climb gives up at the first folder the
        // root does not contain.
        if (!FSPath::containsExact(root, current)) return false;
        if (isDevFolder(current)) return true;
        std::string up = FSPath::parent(current);
        if (up == current) return false;
        current = std::move(up);
    }
    return false;
}

std::optional<std::string> SyncedFiles::originalName(std::string_view name) {
    const auto extension = extensionOf(name);
    const std::string_view stem = stemOf(name, extension);
    // The empty test must come first, because back() on an empty text is undefined.
    if (stem.empty() || stem.back() < '2' || stem.back() > '9') return std::nullopt;
    // Only a single digit after a blank counts: "Report 12" ends in "2" but has "1" before it, so
    // it is no copy.
    if (stem.size() < 2 || stem[stem.size() - 2] != ' ') return std::nullopt;
    const std::string_view base = stem.substr(0, stem.size() - 2);
    // The base has to be usable as a file name. " 2" would leave nothing, and ". 2" would leave
    // ".", which joined to the folder names the folder itself.
    if (base.empty() || Unicode::endsInWhiteSpace(base) || base == "." || base == "..") return std::nullopt;
    std::string result(base);
    if (extension) result.append(".").append(*extension);
    return result;
}

// Works on text alone: the path it returns need not exist.
std::optional<std::string> SyncedFiles::originalPath(std::string_view path) {
    auto original = originalName(FSPath::name(path));
    if (!original) return std::nullopt;
    return FSPath::join(FSPath::parent(path), *original);
}

bool SyncedFiles::isOriginal(std::string_view path) {
    const std::string name = FSPath::name(path);
    const auto extension = extensionOf(name);
    const std::string_view stem = stemOf(name, extension);
    const std::string folder = FSPath::parent(path);
    // Up to eight siblings are examined: for "Report.pdf" these are "Report 2.pdf" to "Report
    // 9.pdf". An entry of any type counts, not just a regular file.
    for (char digit = '2'; digit <= '9'; ++digit) {
        std::string sibling(stem);
        sibling += ' ';
        sibling += digit;
        if (extension) sibling.append(".").append(*extension);
        auto meta = FileMetadata::at(FSPath::join(folder, sibling));
        // A sibling that cannot be examined cannot be ruled out either.
        if (meta || meta.error() != ENOENT) return true;
    }
    return false;
}

std::vector<MeasuredItem> SyncedFiles::measure(const SpotDefinition& spot, const SyncedRoots& roots,
                                               ScanBudget& budget) const {
    std::vector<MeasuredItem> result;
    std::unordered_set<FileIdentity> rootIDs;
    std::unordered_set<FileIdentity> folderIDs; // shared by every walk of this call
    const std::string& spotID = spot.info.id;

    // iCloud roots come first, so when two entries name the same folder the iCloud path is the one
    // walked.
    std::vector<std::string> all = roots.iCloud;
    all.insert(all.end(), roots.fileProviders.begin(), roots.fileProviders.end());
    for (const std::string& root : all) {
        if (budget.stopped()) break;
        auto probed = scanner.probe(root, budget);
        if (!probed) continue;
        if (!probed->file.isDirectory()) {
            budget.skip(SkipReason::denied);
            continue;
        }
        // Roots are compared by file identity, not by text, so one folder reached by two paths is
        // walked once.
        if (!rootIDs.insert(probed->file.identity).second) continue;
        // A mount can share its parent's device number, as a bind mount does, so the mount list is
        // asked as well.
        const bool rootIsMount =
            probed->file.identity.device != probed->parent.device || FSPath::isMount(root, mounts);

        // Whether the walk may go below the entry; as the not-downloaded
        // handler its answer is not used.
        auto inspect = [&](const std::string& path, const FileMetadata& file) -> bool {
            // A folder already met in this call is not entered again, even from another root,
            // which keeps its contents from being reported twice. Only directories are remembered
            // here.
            if (file.isDirectory() && !folderIDs.insert(file.identity).second) return false;
            // The root is where the search starts and never a find itself, so it is entered
            // without any test.
            if (path == root) return true;
            const bool package = file.isDirectory() && Scanner::isPackage(path, FSPath::name(path));
            if (spotID == conflictsID) {
                // A package is a directory that stands for one document, so its name is judged
                // like that of a file.
                if (file.isRegular() || package) {
                    if (auto item = conflict(path, file, spot, budget)) result.push_back(std::move(*item));
                }
            } else if (spotID == devFoldersID) {
                if (file.isDirectory() && isDevFolder(path)) {
                    result.push_back(devFolder(path, file, spot, budget));
                    // The folder has been measured whole, so the walk stays out of it. Otherwise a
                    // "node_modules" inside another would become a second item and its bytes would
                    // count twice.
                    return false;
                }
            } else if (spotID == gitEvictedID) {
                // A repository that matches is still entered afterwards, unless it is a package,
                // so repositories nested inside it are found too.
                if (file.isDirectory() && !scanner.isNotDownloaded(path, file) &&
                    gitIsEvicted(path, file.identity.device, budget))
                    result.push_back(repository(path, file, spot));
            }
            return !package;
        };
        // Entries that are not downloaded go through the same callback, so a conflict copy is
        // recognised by its name even when its contents are absent.
        scanner.walk(root, probed->file, budget, gate, mounts, spotID,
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

SyncedFiles::Tree SyncedFiles::inventory(const std::string& path, const FileMetadata& file, ScanBudget& budget,
                                         bool allocate) const {
    Tree tree{.path = path, .file = file};
    // The budget may already hold skips from earlier work, so the counts are kept and only an
    // increase during this walk is held against this tree.
    std::array<std::int64_t, ScanBudget::reasonCount> before{};
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = budget.skipCount(static_cast<SkipReason>(i));

    // A file that is not downloaded still has a known logical size, which is added up. A folder in
    // that state hides what it contains, so it only sets missingDescendants.
    tree.walk = scanner.walk(path, file, budget, gate, mounts, localFootprintID,
                             {.report = true,
                              .allocate = allocate,
                              .allowMountRoot = false,
                              .rootIsMount = false,
                              .syncedReport = true,
                              .onNotDownloaded = [&](const std::string&, const FileMetadata& entry) {
                                  if (entry.isRegular())
                                      tree.notDownloaded = sizeSum(tree.notDownloaded.value_or(0), entry.logical);
                                  else if (entry.isDirectory())
                                      tree.missingDescendants = true;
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
    // A vetoed child alone does not spoil the total; it takes a new skip reason or a missing
    // folder as well. With 300 bytes here and 200 in placeholders the total is 500. If a vetoed
    // tree also met a new access error, the logical size stays unset.
    const bool complete = !(tree.walk.vetoedChild && (newReason || tree.missingDescendants));
    if (!file.isDirectory()) tree.logical = file.logical;
    else if (complete) tree.logical = sizeSum(sum, tree.notDownloaded.value_or(0));
    return tree;
}

MeasuredItem SyncedFiles::devFolder(const std::string& path, const FileMetadata& file, const SpotDefinition& spot,
                                    ScanBudget& budget) const {
    const WalkLimits& limits = scanner.limits;
    // The folder gets the full item and depth limits but no more time than the caller has left:
    // with a limit of 60 seconds and 20 remaining it gets 20. A separate budget also lets coverage
    // describe this folder alone.
    ScanBudget child(WalkLimits{limits.items, std::min(budget.remaining(), limits.seconds), limits.depth});
    Tree tree = inventory(path, file, child, true);
    // Skips met in the inventory are handed back, so the caller's budget reports them too.
    budget.addSkips(child);

    // Passed as the reason to give if the parent folder cannot be read; the other refusals bring
    // their own.
    const SkipReason unknown =
        (tree.notDownloaded || tree.missingDescendants) ? SkipReason::dataless : SkipReason::notSelectable;
    // Uses the caller's budget, not the child, so the second walk does not alter the coverage
    // taken from the child below.
    auto record = selectable(path, file, spot, SpotClass::regenerable, tree.walk.vetoedChild, false, unknown, budget);

    ScanItem item = shownItem(path, file, record);
    item.notDownloadedBytes = tree.notDownloaded;
    if (tree.missingDescendants) item.notDownloadedSizeIncomplete = true;
    if (Coverage coverage = child.coverage(); !coverage.complete) item.coverage = std::move(coverage);
    // The record is moved out here, so shownItem has to read it earlier. An item that was refused
    // carries its entries but no record.
    return MeasuredItem{std::move(item), record ? std::optional(std::move(*record)) : std::nullopt,
                        std::move(tree.walk.entries)};
}

// Runs its tests in a fixed order and returns the first refusal: parent status, safety gate,
// numbered copies, second walk. Only a path that passes them all yields a record.
Result<ScanRecord, SkipReason> SyncedFiles::selectable(const std::string& path, const FileMetadata& file,
                                                        const SpotDefinition& spot, SpotClass kind, bool vetoedChild,
                                                        bool conflictCopy, SkipReason unreadableParent,
                                                        ScanBudget& budget) const {
    const auto parent = FileMetadata::at(FSPath::parent(path));
    if (!parent) return fail(unreadableParent);
    // The record holds the identity of both the item and its parent, as read now, along with the
    // mount state and the class the caller chose.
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
    // "Report 2.pdf" with a "Report 2 2.pdf" beside it is refused by the next test.
    if (!verdict.isAllowed()) return fail(*verdict.reason());
    // A copy with numbered copies of its own: which one is the copy is unclear.
    if (conflictCopy && isOriginal(path)) return fail(SkipReason::notSelectable);
    // This walk runs under the asking spot's own id with default options, unlike the inventory,
    // which reports under the local footprint id. One vetoed child or an empty result refuses the
    // whole item.
    const WalkResult again = scanner.walk(path, file, budget, gate, mounts, spot.info.id, {});
    if (again.vetoedChild || again.entries.empty()) return fail(SkipReason::vetoedChild);
    return record;
}

// The selectable flag and the veto come from the same result, so an item has a veto exactly when
// it is not selectable. The id is random, so showing the same path again gives a different one.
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

// Looks for one piece of Git data that is not downloaded, trying the index first and then the pack
// files, and stops at the first hit. False also covers what could not be checked, such as an
// unreadable folder or a spent budget.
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
    // A ".git" that is a file, as in a linked worktree, is no directory and ends the search here.
    if (!usableFolder(git)) return false;
    const std::string index = FSPath::join(git, "index");
    // A missing or downloaded index settles nothing, so the search goes on to the packs.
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
    // Entries are examined relative to the open folder, so the status belongs to the folder being
    // listed even if its path changes meanwhile.
    const int folder = stream->descriptor();
    while (true) {
        auto next = stream->next();
        if (!next) {
            budget.skip(SkipReason::accessDenied);
            return false;
        }
        // An empty value is the end of the listing, unlike the error above, so no skip is
        // recorded.
        if (!next->has_value()) return false;
        // Each entry costs a step, so a huge pack folder cannot outrun the item limit.
        if (!budget.step()) return false;
        const DirectoryStream::Entry& entry = **next;
        if (!entry.unreadable && entry.name.ends_with(".pack")) {
            auto meta = FileMetadata::at(entry.name, folder);
            if (meta && meta->isRegular() && meta->identity.device == device &&
                scanner.isNotDownloaded(FSPath::join(pack, entry.name), *meta))
                return true;
        }
        if (budget.stopped()) return false;
    }
}

// Builds an item for display only: it is never selectable and has neither record nor entries. The
// note carries the spot's own explanation.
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
