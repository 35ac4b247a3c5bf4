// Cloud conflict copies: a copy ("Report 2.pdf") is compared with its
// original ("Report.pdf") by size, then structure, then the SHA-256 of every
// file, and offered for the Trash only when identical. Nothing is read while
// a cheaper test can still tell the two apart, and no file is read in a way
// that could make a cloud service download it.

#include "discovery/SyncedFiles.hpp"
#include "platform/RetryEINTR.hpp"
#include "scan/ReviewFingerprint.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/SpotDefinition.hpp"
#include "spots/SyncedNames.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

using Comparison = ICloudConflict::Comparison;

// Borrows from the walked entries: both the view and the pointer dangle once the entry vector is
// changed, moved from or destroyed.
struct Relative {
    std::string_view path; // the entry's path below its tree
    const FootprintEntry* entry;
};

// The entries of a tree by their paths below it, in byte order; a folder's
// own first entry (the folder itself) is left out.
std::vector<Relative> relativeEntries(const std::string& root, const std::vector<FootprintEntry>& entries,
                                      bool directory) {
    // Sorting makes two trees comparable index by index whatever order they were walked in. For a
    // package "Report 2.pkg" the entry "Report 2.pkg/a" becomes "/a", the same as in its original.
    // For a single file the root's own path is cut off whole, leaving an empty path on both sides,
    // so the differing file names do not count as a difference.
    std::vector<Relative> out;
    out.reserve(entries.size());
    for (std::size_t i = directory ? 1 : 0; i < entries.size(); ++i) {
        const std::string& path = entries[i].path;
        out.push_back({std::string_view(path).substr(std::min(root.size(), path.size())), &entries[i]});
    }
    std::sort(out.begin(), out.end(), [](const Relative& a, const Relative& b) { return a.path < b.path; });
    return out;
}

// The change time moves on writes and on metadata changes, and unlike the modification time it
// cannot be set back through the usual file calls, so equality is a stronger sign that nothing was
// touched.
bool sameChangeTime(const FileMetadata& a, const FileMetadata& b) { return a.ctime == b.ctime; }

} // namespace

// Reads the link through its opened parent folder, without following it. The target is returned as
// stored, so relative targets are compared as text and not resolved.
std::optional<std::string> SyncedFiles::linkTarget(const std::string& path) {
    auto folder = FSPath::openDirectory(FSPath::parent(path));
    if (!folder) return std::nullopt;
    const std::string name = FSPath::name(path);
    char buffer[linkTargetLimit];
    const ssize_t length = ::readlinkat(folder->get(), name.c_str(), buffer, sizeof buffer);
    // readlinkat cuts a long target silently, so a completely filled buffer may hold only part of
    // it and is treated as a failure; two long targets with the same beginning could otherwise
    // look equal.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Hashes one walked file and gives nothing unless the bytes read belong to the entry that was
// walked. Identity and change time are checked by name, again on the open descriptor, and once
// more after the last read. A time limit reached halfway also gives nothing, never a partial
// digest.
std::optional<Sha256::Digest> SyncedFiles::hash(const FootprintEntry& entry, ScanBudget& budget) const {
    auto folder = FSPath::openDirectory(FSPath::parent(entry.path));
    if (!folder) return std::nullopt;
    const std::string name = FSPath::name(entry.path);

    // Still the entry that was walked, unchanged since, and here.
    auto examined = FileMetadata::at(name, folder->get());
    if (!examined || !examined->sameEntry(entry.file) || !sameChangeTime(*examined, entry.file)) return std::nullopt;
    // Must come before the open and read, since reading a file whose content is only in the cloud
    // would make the system fetch it.
    if (scanner.isNotDownloaded(entry.path, *examined)) return std::nullopt;

    // The entry may be swapped between the check and the open: O_NOFOLLOW refuses a link put in
    // its place, and O_NONBLOCK keeps a fifo from blocking the open.
    const int raw = retryOpenat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    const UniqueFd file(raw);
    auto opened = FileMetadata::of(file.get());
    // Ties the descriptor to the entry just examined by name, and repeats the dataless test in
    // case the content was evicted in between.
    if (!opened || !opened->sameEntry(*examined) || opened->isDataless() || !sameChangeTime(*opened, *examined))
        return std::nullopt;

    Sha256 digest;
    std::vector<char> buffer(hashChunk);
    std::int64_t total = 0;
    for (;;) {
        if (!budget.checkTime()) return std::nullopt;
        const ssize_t n = retryRead(file.get(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        total += n;
        // Stops a growing file early instead of following it to its end: for a size of 10,000
        // bytes, the read that brings the total above 10,000 ends the hash.
        if (total > examined->logical) return std::nullopt; // grew while read
        if (!digest.update(buffer.data(), static_cast<std::size_t>(n))) return std::nullopt;
    }
    auto after = FileMetadata::of(file.get());
    // The total catches a file that became shorter, the change time one that was rewritten at the
    // same length.
    if (total != examined->logical || !after || !sameChangeTime(*after, *examined)) return std::nullopt;
    return digest.finish();
}

// Has three kinds of outcome. No value means that no verdict could be reached; a pair returned
// early keeps its default comparison, meaning a difference was found; otherwise the comparison is
// set to notDownloaded, tooLarge or identical. Both sides must be regular files or both packages,
// so ordinary folders are not compared.
std::optional<SyncedFiles::Pair> SyncedFiles::compare(const std::string& copy, const FileMetadata& file,
                                                      const std::string& original, const FileMetadata& originalFile,
                                                      ScanBudget& budget, bool allocate) const {
    const bool files = file.isRegular() && originalFile.isRegular();
    const bool packages = file.isDirectory() && originalFile.isDirectory() &&
                          Scanner::isPackage(copy, FSPath::name(copy)) &&
                          Scanner::isPackage(original, FSPath::name(original));
    if (!files && !packages) return std::nullopt;

    // Only the copy can be offered, so the caller's allocate choice applies to it alone.
    Pair pair{.copy = inventory(copy, file, budget, allocate),
              .original = inventory(original, originalFile, budget, false)};
    const Tree& a = pair.copy;
    const Tree& b = pair.original;
    // Tested before the sizes, because a tree that is partly in the cloud cannot be read here
    // whatever its size.
    if (a.notDownloaded || a.missingDescendants || b.notDownloaded || b.missingDescendants) {
        pair.comparison = Comparison::notDownloaded;
        return pair;
    }
    if (a.walk.vetoedChild || b.walk.vetoedChild || !a.logical || !b.logical) return std::nullopt;
    if (*a.logical != *b.logical) return pair;
    std::int64_t both = 0;
    // Both trees are read in full, and their sizes are equal by now, so the cost is twice one of
    // them: two trees of 600 bytes count as 1,200 against the limit. A product that overflows is
    // treated as too large.
    if (__builtin_mul_overflow(*a.logical, std::int64_t{2}, &both) || both > pairLimit) {
        pair.comparison = Comparison::tooLarge;
        return pair;
    }

    const auto left = relativeEntries(a.path, a.walk.entries, packages);
    const auto right = relativeEntries(b.path, b.walk.entries, packages);
    // A file compared with nothing walked would compare no bytes at all.
    if (files && (left.empty() || right.empty())) return std::nullopt;
    if (left.size() != right.size()) return pair;

    // Structure first: names, kinds, link targets and sizes.
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!budget.checkTime()) return std::nullopt;
        const FileMetadata& x = left[i].entry->file;
        const FileMetadata& y = right[i].entry->file;
        if (left[i].path != right[i].path || x.kind != y.kind) return pair;
        if (x.isDirectory()) continue;
        if (x.isSymlink()) {
            // Links are compared by their target text, so nothing outside the two trees is opened.
            auto targetX = linkTarget(left[i].entry->path);
            auto targetY = linkTarget(right[i].entry->path);
            if (!targetX || !targetY) {
                budget.skip(SkipReason::accessDenied);
                return std::nullopt;
            }
            if (*targetX != *targetY) return pair;
            continue;
        }
        if (!x.isRegular()) return pair; // fifos, sockets and devices are never called identical
        if (x.logical != y.logical) return pair;
    }

    // Then contents, pair by pair, stopping at the first difference.
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!left[i].entry->file.isRegular()) continue;
        auto digestX = hash(*left[i].entry, budget);
        // The original's file is read only once the copy's has been hashed, which saves a read
        // when the outcome is already lost.
        auto digestY = digestX ? hash(*right[i].entry, budget) : std::nullopt;
        if (!digestX || !digestY) {
            budget.skip(SkipReason::accessDenied);
            return std::nullopt;
        }
        if (*digestX != *digestY) return pair;
    }

    // Each file was checked only around its own hash, so one hashed early could change while later
    // ones were read. Both whole trees are therefore checked again before they are called
    // identical.
    if (Scanner::entriesAreCurrent(a.walk.entries, WalkRecheck::all, budget) &&
        Scanner::entriesAreCurrent(b.walk.entries, WalkRecheck::all, budget)) {
        pair.comparison = Comparison::identical;
        return pair;
    }
    budget.skip(SkipReason::changed);
    return std::nullopt;
}

// Builds the shown item for a copy whose original exists. An item is returned for every comparison
// result, but only an identical pair can carry a record; for the others the record holds the
// reason it cannot be selected.
std::optional<MeasuredItem> SyncedFiles::conflict(const std::string& path, const FileMetadata& file,
                                                  const SpotDefinition& spot, ScanBudget& budget) const {
    const auto originalAt = SyncedNames::originalPath(path);
    if (!originalAt) return std::nullopt;
    const auto probed = scanner.probe(*originalAt, budget);
    if (!probed) return std::nullopt;
    auto pair = compare(path, file, *originalAt, probed->file, budget, true);
    if (!pair) return std::nullopt;

    Result<ScanRecord, SkipReason> record =
        fail(pair->comparison == Comparison::notDownloaded ? SkipReason::dataless : SkipReason::notSelectable);
    if (pair->comparison == Comparison::identical)
        record = selectable(path, file, spot, SpotClass::review, false, true, SkipReason::notSelectable, budget);
    // Taken while the entries are still in the pair; the return statement moves them out.
    if (record) record->reviewFingerprint = ReviewFingerprint(pair->copy.walk.entries);

    ScanItem item = shownItem(path, file, record);
    item.conflict = ICloudConflict{
        .original = {scanner.paths.display(*originalAt), pair->original.logical, probed->file.modified},
        .copy = {scanner.paths.display(path), pair->copy.logical, file.modified},
        .comparison = pair->comparison,
    };
    return MeasuredItem{std::move(item), record ? std::optional(std::move(*record)) : std::nullopt,
                        std::move(pair->copy.walk.entries)};
}

// Repeats the whole comparison from fresh walks, contents included, and trusts no earlier result.
// Every doubt gives false: a name that is not a copy's, an original that is gone, or a comparison
// without a verdict. It also refuses to start unless the scanner has materialization disabled,
// since the hashing reads files.
bool SyncedFiles::stillIdentical(const std::string& path, const FileMetadata& file, ScanBudget& budget) const {
    if (!scanner.materializationDisabled) return false;
    if (!SyncedNames::originalName(FSPath::name(path))) return false;
    if (SyncedNames::isOriginal(path)) return false;
    // Dereferenced without a test, so the originalName check above has to stay ahead of it.
    const std::string originalAt = *SyncedNames::originalPath(path);
    const auto probed = scanner.probe(originalAt, budget);
    if (!probed) return false;
    const auto pair = compare(path, file, originalAt, probed->file, budget, false);
    return pair && pair->comparison == Comparison::identical;
}

} // namespace bw
