#pragma once
// The identity snapshot of one cleanup item: where it is, what it is (its
// status and its parent folder's identity), which spot and rule found it, and
// what the user reviewed of it. The safety gate judges records, plans hold
// them whole, and the journal stores the forJournal() copy, which never
// carries the review fingerprint.

#include "model/Codable.hpp"
#include "model/FileIdentity.hpp"
#include "model/FileMetadata.hpp"
#include "model/SpotScan.hpp"
#include "scan/ReviewFingerprint.hpp"
#include "spots/CandidateRule.hpp"

#include <optional>
#include <string>

namespace bw {

struct ScanRecord {
    std::string path;                      // absolute, as discovery and the walk name it
    FileMetadata file;                     // status at scan time, links not followed
    FileIdentity parent;                   // the folder that held the item at scan time
    std::optional<std::string> volumeUUID; // the volume holding the item
    std::string spotID;
    std::optional<std::string> appOwner; // owning application's identifier, when known
    CandidateRule rule = CandidateRule::ordinary;
    std::optional<SpotClass> classOverride;             // replaces the spot's class for this item
    bool isMount = false;                               // a mount point, or on another device than its parent
    std::optional<std::string> worktreeAdmin;           // a linked Git worktree's administrative folder
    std::optional<ReviewFingerprint> reviewFingerprint; // absent until measured, and in the journal

    // A copy without the review fingerprint, every other field unchanged.
    ScanRecord forJournal() const {
        ScanRecord copy = *this;
        copy.reviewFingerprint.reset();
        return copy;
    }

    friend bool operator==(const ScanRecord&, const ScanRecord&) = default;

    // JSON form: the field names as keys; the optional fields are written only
    // when present and may be missing or null on reading. Dates inside `file`
    // follow the coder of the carrier.
    template <class C>
    static void coding(C& c) {
        c.field("path", &ScanRecord::path);
        c.field("file", &ScanRecord::file);
        c.field("parent", &ScanRecord::parent);
        c.field("volumeUUID", &ScanRecord::volumeUUID);
        c.field("spotID", &ScanRecord::spotID);
        c.field("appOwner", &ScanRecord::appOwner);
        c.field("rule", &ScanRecord::rule);
        c.field("classOverride", &ScanRecord::classOverride);
        c.field("isMount", &ScanRecord::isMount);
        c.field("worktreeAdmin", &ScanRecord::worktreeAdmin);
        c.field("reviewFingerprint", &ScanRecord::reviewFingerprint);
    }
};

} // namespace bw
