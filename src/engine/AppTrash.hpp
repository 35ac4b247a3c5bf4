#pragma once
// Removing an installed application: the review the user confirms, what a
// move ends with, and the errors of both, each with the sentence the user
// sees.

#include "cleanup/StoredPlan.hpp"
#include "model/EngineError.hpp"
#include "model/SpotScan.hpp"
#include "scan/ScanRecord.hpp"
#include "system/CodeSigner.hpp"
#include "system/InstalledApp.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace bw {

class AppTrashError {
public:
    enum class Kind { refused, move, protected_, identity, changed, inUse, incomplete, unverified };

    static AppTrashError refused(SkipReason reason) { return AppTrashError(Kind::refused, reason); }
    static AppTrashError move(std::int32_t code) { return AppTrashError(Kind::move, SkipReason::changed, code); }
    static AppTrashError protected_() { return AppTrashError(Kind::protected_); }
    static AppTrashError identity() { return AppTrashError(Kind::identity); }
    static AppTrashError changed() { return AppTrashError(Kind::changed); }
    static AppTrashError inUse() { return AppTrashError(Kind::inUse); }
    static AppTrashError incomplete() { return AppTrashError(Kind::incomplete); }
    static AppTrashError unverified() { return AppTrashError(Kind::unverified); }

    Kind kind() const { return kind_; }
    SkipReason reason() const { return reason_; } // for refused
    std::int32_t code() const { return code_; }   // for move
    std::string errorDescription() const;

    friend bool operator==(const AppTrashError&, const AppTrashError&) = default;

private:
    explicit AppTrashError(Kind kind, SkipReason reason = SkipReason::changed, std::int32_t code = 0)
        : kind_(kind), reason_(reason), code_(code) {}
    Kind kind_;
    SkipReason reason_;
    std::int32_t code_;
};

// What a review or a move fails with: its own error, or the engine's
// (busy, planExpired, planInvalidated, journalUnavailable).
using AppRemovalError = std::variant<AppTrashError, EngineError>;

// The verified state of one application that a move relies on.
struct AppTrashReview {
    ScanItem item;     // the bundle as a cleanup item; size counts hard links once
    ScanRecord record; // its identity when measured
    AppPlist metadata; // always holds a bundle identifier
    CodeSigner signer = CodeSigner::unknown();
    std::string policy;                                      // the settings fingerprint at review time
    std::uint64_t generation = 0;                            // the inventory generation of the application
    ReviewFreshness freshness{Date{}, Date{}, std::nullopt}; // 600 s from the review
    std::vector<std::string> relatedApps;                    // running applications of the same family elsewhere

    const std::string& id() const { return item.id; }
};

enum class AppTrashOutcome {
    moved,
    movedWithoutHistory, // in the Trash, but the journal refused the result line
};

} // namespace bw
