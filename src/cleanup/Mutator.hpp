#pragma once
// The one component that moves a user's file or folder. It never deletes:
// its only way of taking an item from its place is the Trash function, and
// its only other change to the file system is the exclusive rename of put
// back. It works in two calls per item, with the caller's journal intent
// between them:
//
//   verify  checks a plan's scan record against the disk right before the
//           intent is written and opens the item's parent folder, which the
//           returned VerifiedItem holds;
//   trash   checks the item again in depth (same file, parent and volume, the
//           safety gate, the owning spot, a fresh bounded walk, the review
//           fingerprint, the age rule, rediscovery, the class and agent-session
//           rules, a conflict copy still identical), asks the caller's hooks,
//           moves the item and checks that it arrived in a Trash folder of its
//           volume and left its old place.
//
// The move is made relative to the parent folder that verify opened without
// following any symbolic link (VerifiedItem::parent), never by resolving the
// path again: a folder swapped in above the item after the checks cannot
// redirect it. Every refusal is a MutationFailure; nothing moves unless every
// check passes.

#include "cleanup/JournalEvent.hpp"
#include "cleanup/JournalLocation.hpp"
#include "cleanup/TrashLookup.hpp"
#include "model/EngineError.hpp"
#include "model/EnginePaths.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "model/SpotScan.hpp"
#include "platform/Result.hpp"
#include "platform/Trash.hpp"
#include "platform/UniqueFd.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanRecord.hpp"
#include "scan/Scanner.hpp"
#include "spots/SpotDefinition.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw {

struct MutationFailure {
    enum class Kind : std::uint8_t {
        skipped,    // a check refused the item; it stays where it was
        failed,     // the Trash function failed (code: errno)
        unverified, // the Trash function reported success but the arrival was not confirmed
    };
    Kind kind = Kind::skipped;
    SkipReason reason = SkipReason::changed; // for skipped
    std::int32_t code = 0;                   // for failed

    static MutationFailure skipped(SkipReason reason) { return {Kind::skipped, reason, 0}; }
    static MutationFailure failed(std::int32_t code) { return {Kind::failed, SkipReason::changed, code}; }
    static MutationFailure unverified() { return {Kind::unverified, SkipReason::changed, 0}; }

    friend bool operator==(const MutationFailure& a, const MutationFailure& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::skipped) return a.reason == b.reason;
        if (a.kind == Kind::failed) return a.code == b.code;
        return true;
    }
};

// What trash() may end with: its own refusal, or an error of a caller's hook.
using MutationError = std::variant<MutationFailure, EngineError>;

// A plan item re-verified right before its intent: the parent folder held
// open (closed when the item goes away), the record exactly as it was given,
// the item's status taken through that folder, and the name it will take in
// the Trash (empty when none could be chosen: the move then picks one).
class VerifiedItem {
public:
    int parent() const { return parent_.get(); }
    const ScanRecord& record() const { return record_; }
    const FileMetadata& current() const { return current_; }
    const TrashSlot& trashSlot() const { return slot_; }
    // The info file the move will make and its whole text, for the intent;
    // nothing without a slot.
    std::optional<std::string> trashInfo() const {
        if (slot_.infoPath.empty()) return std::nullopt;
        return slot_.infoPath;
    }
    std::optional<std::string> trashInfoText() const {
        if (slot_.infoPath.empty() || slot_.info.empty()) return std::nullopt;
        return slot_.info;
    }

private:
    friend class Mutator;
    VerifiedItem(UniqueFd parent, ScanRecord record, FileMetadata current, TrashSlot slot)
        : parent_(std::move(parent)), record_(std::move(record)), current_(std::move(current)), slot_(std::move(slot)) {
    }

    UniqueFd parent_;
    ScanRecord record_;
    FileMetadata current_;
    TrashSlot slot_;
};

// One move to the Trash: the entry `name` of the open folder `parent`, whose
// absolute path is `path`; `homeTrash` is the home Trash folder (holding
// files/ and info/) that the lookups also use; `trashName` the name chosen
// for it in the Trash (empty: the Trash function picks one) and `deletedAt`
// the deletion date chosen with it (empty: the Trash function's clock).
struct TrashRequest {
    int parent = -1;
    std::string name;
    std::string path;
    std::string homeTrash;
    std::string trashName;
    std::optional<Date> deletedAt;
};

// The Trash function: the item's new path (nothing when it cannot say), or
// the errno of the failure.
using TrashFunction = std::function<Result<std::optional<std::string>, int>(const TrashRequest&)>;

// The name a Trash function would give the item now, with the info file it
// would make, or the errno of the failure (platform/Trash.hpp).
using TrashNaming = std::function<Result<TrashSlot, int>(const TrashRequest&)>;

// The exclusive rename of put back, relative to held folders: 0 on success,
// else -1 with errno set; it never replaces an existing entry.
using ExclusiveRename =
    std::function<int(int fromDir, const std::string& fromName, int toDir, const std::string& toName)>;

// A caller's hook inside trash(); its error ends the call unchanged.
using MutationHook = std::function<Result<void, MutationError>()>;

class Mutator {
public:
    Scanner scanner; // settings, paths, limits, clock reading and probes of this moment
    SafetyGate gate;
    TrashFunction moveToTrash;       // default: moveToSystemTrash
    ExclusiveRename renameExclusive; // default: renameNoReplace
    TrashNaming nameInTrash = systemTrashSlot;

    Mutator(Scanner scanner, SafetyGate gate, TrashFunction moveToTrash = moveToSystemTrash,
            ExclusiveRename renameExclusive = renameNoReplace);

    // The desktop's Trash (platform/Trash.hpp): the item goes to the home
    // Trash when it is on the home Trash's file system, else to its volume's
    // Trash; never copied across file systems.
    // A request with a trashName takes exactly that name or fails (EEXIST);
    // with a deletedAt its info file records that date.
    static Result<std::optional<std::string>, int> moveToSystemTrash(const TrashRequest& request);
    // The first name free in the Trash that moveToSystemTrash would use, with
    // the text of the info file it will write given that name and date.
    static Result<TrashSlot, int> systemTrashSlot(const TrashRequest& request);
    // renameat2 with RENAME_NOREPLACE.
    static int renameNoReplace(int fromDir, const std::string& fromName, int toDir, const std::string& toName);

    // Checks the record against the disk and opens its parent folder.
    // Refusals: accessDenied while cloud placeholders may be downloaded,
    // changed for anything about the item, its parent or its volume, a
    // not-downloaded conflict copy, and whatever the gate refuses. Last it
    // chooses the item's name in the Trash and its deletion date, so that the
    // caller's intent can name the info file the move will make and its
    // text: crash recovery removes that file, when it holds exactly that
    // text, if the move died before its rename. When no name can be chosen
    // the item has none; its move then fails or picks its own.
    Result<VerifiedItem, MutationFailure> verify(const ScanRecord& record, const SpotDefinition& spot) const;

    // Rechecks and moves the item; gives where it now lies in the Trash.
    // `beforeMove` runs after the checks of the scanned state, `policyIsCurrent`
    // after the last gate check (false refuses as changed), `deadlineCheck`
    // right before the Trash function; each at most once. Empty hooks do
    // nothing and an empty `policyIsCurrent` answers true.
    Result<JournalLocation, MutationError> trash(const VerifiedItem& item, const SpotDefinition& spot,
                                                 const MutationHook& beforeMove = {},
                                                 const MutationHook& deadlineCheck = {},
                                                 const std::function<bool()>& policyIsCurrent = {}) const;

    // Puts the Trash item at `trash` back at `destination` (a full path) or,
    // when absent, at its scan-time path. The checks run in a fixed order and
    // the first refusal ends the call: the item must still be the entry that
    // was moved, directly in a Trash folder of its own volume; the destination
    // folder must be on that volume (and be the scan-time folder when no
    // destination is given), the gate must allow the item there and the name
    // must be free. Then `writeIntent` records the put back (its error is
    // returned unchanged and nothing moves), the item is walked and every
    // entry judged at its future path, the checks are repeated,
    // `policyIsCurrent` is asked (false: planInvalidated; empty: true), and
    // the item is renamed exclusively relative to the held Trash and
    // destination folders, then looked for at its destination. After a put
    // back its .trashinfo is removed. Refusals are actionNotAllowed with a
    // fixed sentence.
    Result<void, EngineError>
    restore(const JournalIntent& intent, const JournalLocation& trash, const std::optional<std::string>& destination,
            const std::function<bool()>& policyIsCurrent,
            const std::function<Result<void, EngineError>(const RestoreIntent&)>& writeIntent) const;

    // The home Trash folder (files/ and info/) that moves and lookups share.
    std::string homeTrash() const;

    // The Trash lookup (cleanup/TrashLookup.hpp) for records and intents.
    static std::vector<std::string> trashDirectories(const ScanRecord& record, const EnginePaths& paths);
    static std::optional<bool> presence(const FileMetadata& file, const std::string& path,
                                        const std::optional<FileIdentity>& parent);
    static std::optional<std::vector<JournalLocation>> trashMatches(const ScanRecord& record, const EnginePaths& paths);
    static TrashSearch findInTrash(const JournalIntent& intent, const EnginePaths& paths);

private:
    // The item's record as it is now, read through its held parent folder.
    Result<ScanRecord, MutationFailure> currentRecord(const VerifiedItem& item, const FSPath::MountSet& mounts) const;
};

} // namespace bw
