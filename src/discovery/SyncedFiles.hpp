#pragma once
// Inspection of the synced (cloud) folders for the three synced spots:
//   "icloud.conflicts"  conflict copies ("Report 2.pdf" beside "Report.pdf"),
//                       selectable only when proven identical to the
//                       original by size, structure and the SHA-256 of every
//                       file, and proven again just before the move;
//   "icloud.devfolders" build and dependency folders kept in synced folders;
//   "icloud.gitevicted" Git repositories whose index or packs are not
//                       downloaded (reported, never selectable).
// The folder and name rules the safety gate applies to those items are
// SyncedNames (spots/SyncedNames.hpp).
//
// Only metadata is read, except the contents of a conflict copy and its
// original, which are hashed through descriptors opened relative to their
// checked parent folder and never when that could make a cloud service
// download them. Every problem is a skip in the caller's budget.
//
//   SyncedFiles files(scanner, gate, mounts);
//   std::vector<MeasuredItem> items = files.measure(spot, roots, budget);

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "model/SpotScan.hpp"
#include "platform/Result.hpp"
#include "platform/Sha256.hpp"
#include "scan/MeasuredItem.hpp"
#include "scan/WalkResult.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct Scanner;
class SafetyGate;
class ScanBudget;
struct SpotDefinition;
struct SyncedRoots;

struct SyncedFiles {
    const Scanner& scanner;
    const SafetyGate& gate;
    const FSPath::MountSet& mounts; // as FSPath::mountPaths gives them

    // Contents are compared only while both sides together stay within this.
    static constexpr std::int64_t pairLimit = 1'000'000'000;
    // Bytes read from a file at a time while hashing.
    static constexpr std::size_t hashChunk = 131'072;
    // A symbolic link's target must be shorter than this to be compared.
    static constexpr std::size_t linkTargetLimit = 1'024;

    SyncedFiles(const Scanner& scanner, const SafetyGate& gate, const FSPath::MountSet& mounts)
        : scanner(scanner), gate(gate), mounts(mounts) {}

    // The items of one synced spot below the roots (iCloud roots, then File
    // Provider roots), each distinct folder walked once; any other spot gives
    // none. The items carry size zero: their footprints are sized later.
    std::vector<MeasuredItem> measure(const SpotDefinition& spot, const SyncedRoots& roots, ScanBudget& budget) const;

    // The recheck before a selected conflict copy is moved: true only when
    // contents may be read, the name is still a copy's, the copy has no
    // numbered copies of its own, and the whole comparison with the original
    // finds it identical again now.
    bool stillIdentical(const std::string& path, const FileMetadata& file, ScanBudget& budget) const;

private:
    // One inventoried file, package or folder.
    struct Tree {
        std::string path = {};
        FileMetadata file = {};
        WalkResult walk = {};                     // the item itself first
        std::optional<std::int64_t> logical = {}; // absent when the total is not known
        std::optional<std::int64_t> notDownloaded = {};
        bool missingDescendants = false; // a folder below is not downloaded
    };

    struct Pair {
        Tree copy = {};
        Tree original = {};
        ICloudConflict::Comparison comparison = ICloudConflict::Comparison::differs;
    };

    Tree inventory(const std::string& path, const FileMetadata& file, ScanBudget& budget, bool allocate) const;
    // The record that lets an item of class `kind` be selected, or why it is
    // not: the gate's verdict, for a conflict copy that it has no numbered
    // copies of its own, then a fresh walk that must find the item whole.
    // When the parent folder cannot be read the reason is `unreadableParent`.
    Result<ScanRecord, SkipReason> selectable(const std::string& path, const FileMetadata& file,
                                              const SpotDefinition& spot, SpotClass kind, bool vetoedChild,
                                              bool conflictCopy, SkipReason unreadableParent, ScanBudget& budget) const;
    // The item shown for a path: selectable when there is a record, else with the reason.
    ScanItem shownItem(const std::string& path, const FileMetadata& file,
                       const Result<ScanRecord, SkipReason>& record) const;
    MeasuredItem devFolder(const std::string& path, const FileMetadata& file, const SpotDefinition& spot,
                           ScanBudget& budget) const;
    bool gitIsEvicted(const std::string& path, std::uint64_t device, ScanBudget& budget) const;
    MeasuredItem repository(const std::string& path, const FileMetadata& file, const SpotDefinition& spot) const;

    std::optional<MeasuredItem> conflict(const std::string& path, const FileMetadata& file, const SpotDefinition& spot,
                                         ScanBudget& budget) const;
    std::optional<Pair> compare(const std::string& copy, const FileMetadata& file, const std::string& original,
                                const FileMetadata& originalFile, ScanBudget& budget, bool allocate) const;
    std::optional<Sha256::Digest> hash(const FootprintEntry& entry, ScanBudget& budget) const;
    static std::optional<std::string> linkTarget(const std::string& path);
};

} // namespace bw
