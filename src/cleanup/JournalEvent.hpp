#pragma once
// The journal's records: one JournalEvent per line of journal.jsonl, written
// with the journal's plain coder (PlainJSON: keys in declaration order, "/"
// escaped, every date a number of seconds since 2001-01-01).
//
// An event is an object with exactly one key, the case name, whose value
// holds the case's values under "_0" (and "_1" for outcome and recovery):
//   {"intent":{"_0":{...}}}   {"recovery":{"_0":{...},"_1":{...}}}
// Reading counts only the keys that name a case and requires exactly one.
//
// Relations every reader relies on: a result or recovery answers the intent
// whose id is its intentID, and the last one whose recoveryPending is not
// true settles it; restored and restoreClosed settle the restoreIntent with
// the same entry id (the id of the intent whose move is undone); a plan's
// latest status is its last status line, or the status of a later recovery
// line for that plan.

#include "cleanup/JournalLocation.hpp"
#include "cleanup/StoredPlan.hpp"
#include "model/FileIdentity.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"
#include "scan/ScanRecord.hpp"
#include "system/MaintenanceEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {

// One item about to be moved; written before the move.
struct JournalIntent {
    std::string id; // EngineIDs::random(); also the history entry's id
    Date at;
    std::string planID;
    Principal principal = Principal::gui;
    CleanAction action = CleanAction::trash;
    std::string itemID;
    ScanRecord record; // without its review fingerprint (ScanRecord::forJournal)
    std::optional<std::int64_t> sizeAtScan;
    // Trash entries that already were this file before the move (hard links),
    // which a later search of the Trash must not take for the moved item.
    std::optional<std::vector<std::string>> preexistingTrashLinks;
    // The Trash info file the move will make (<trash>/info/NAME.trashinfo)
    // and the whole text it will hold: recovery removes a file there that
    // holds exactly that text when the move died before its rename. Absent
    // when no Trash name was chosen beforehand; older lines have no text,
    // and their file is then left where it is (it may be another program's).
    std::optional<std::string> trashInfo;
    std::optional<std::string> trashInfoText;

    friend bool operator==(const JournalIntent&, const JournalIntent&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("id", &JournalIntent::id);
        c.field("at", &JournalIntent::at);
        c.field("planID", &JournalIntent::planID);
        c.field("principal", &JournalIntent::principal);
        c.field("action", &JournalIntent::action);
        c.field("itemID", &JournalIntent::itemID);
        c.field("record", &JournalIntent::record);
        c.field("sizeAtScan", &JournalIntent::sizeAtScan);
        c.field("preexistingTrashLinks", &JournalIntent::preexistingTrashLinks);
        c.field("trashInfo", &JournalIntent::trashInfo);
        c.field("trashInfoText", &JournalIntent::trashInfoText);
    }
};

// What became of the item of an intent.
struct JournalResult {
    std::string intentID;
    ItemOutcome outcome;
    std::optional<JournalLocation> trash; // where the item lies in the Trash, when moved and found
    std::optional<bool> recoveryPending;  // true only from recovery that could not tell

    // Only an explicit true keeps the intent open.
    bool pending() const { return recoveryPending.value_or(false); }

    friend bool operator==(const JournalResult&, const JournalResult&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("intentID", &JournalResult::intentID);
        c.field("outcome", &JournalResult::outcome);
        c.field("trash", &JournalResult::trash);
        c.field("recoveryPending", &JournalResult::recoveryPending);
    }
};

// A history entry about to be put back; written before the rename.
struct RestoreIntent {
    std::string entryID;
    std::string destination;        // absolute path the item goes back to
    FileIdentity destinationParent; // the destination's folder when the put back began

    friend bool operator==(const RestoreIntent&, const RestoreIntent&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("entryID", &RestoreIntent::entryID);
        c.field("destination", &RestoreIntent::destination);
        c.field("destinationParent", &RestoreIntent::destinationParent);
    }
};

// The cases, one small record each, in declaration order.
struct JournalEventCases {
    struct PlanCase {
        static constexpr std::string_view caseName = "plan";
        StoredPlan plan; // records in journal form
        friend bool operator==(const PlanCase&, const PlanCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &PlanCase::plan);
        }
    };
    struct StatusCase {
        static constexpr std::string_view caseName = "status";
        PlanStatus status;
        friend bool operator==(const StatusCase&, const StatusCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &StatusCase::status);
        }
    };
    struct IntentCase {
        static constexpr std::string_view caseName = "intent";
        JournalIntent intent;
        friend bool operator==(const IntentCase&, const IntentCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &IntentCase::intent);
        }
    };
    struct ResultCase {
        static constexpr std::string_view caseName = "result";
        JournalResult result;
        friend bool operator==(const ResultCase&, const ResultCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &ResultCase::result);
        }
    };
    // An item that failed its recheck before any intent was written.
    struct OutcomeCase {
        static constexpr std::string_view caseName = "outcome";
        std::string planID;
        ItemOutcome outcome;
        friend bool operator==(const OutcomeCase&, const OutcomeCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &OutcomeCase::planID);
            c.field("_1", &OutcomeCase::outcome);
        }
    };
    struct RestoreIntentCase {
        static constexpr std::string_view caseName = "restoreIntent";
        RestoreIntent restore;
        friend bool operator==(const RestoreIntentCase&, const RestoreIntentCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &RestoreIntentCase::restore);
        }
    };
    struct RestoredCase {
        static constexpr std::string_view caseName = "restored";
        std::string entryID;
        friend bool operator==(const RestoredCase&, const RestoredCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &RestoredCase::entryID);
        }
    };
    struct RestoreClosedCase {
        static constexpr std::string_view caseName = "restoreClosed";
        std::string entryID;
        friend bool operator==(const RestoreClosedCase&, const RestoreClosedCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &RestoreClosedCase::entryID);
        }
    };
    // Crash recovery's verdict on an intent that had no result, with the
    // plan's corrected status when that plan was already done.
    struct RecoveryCase {
        static constexpr std::string_view caseName = "recovery";
        JournalResult verdict;
        std::optional<PlanStatus> status;
        friend bool operator==(const RecoveryCase&, const RecoveryCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &RecoveryCase::verdict);
            c.field("_1", &RecoveryCase::status);
        }
    };

    // One maintenance action: a run of a fix, or a force quit.
    struct MaintenanceCase {
        static constexpr std::string_view caseName = "maintenance";
        MaintenanceEvent event;
        friend bool operator==(const MaintenanceCase&, const MaintenanceCase&) = default;
        template <class C>
        static void coding(C& c) {
            c.field("_0", &MaintenanceCase::event);
        }
    };

    using Variant = std::variant<PlanCase, StatusCase, IntentCase, ResultCase, OutcomeCase, RestoreIntentCase,
                                 RestoredCase, RestoreClosedCase, RecoveryCase, MaintenanceCase>;
};

struct JournalEvent : JournalEventCases::Variant {
    using Cases = JournalEventCases;
    using variant::variant;

    // The cases in declaration order.
    enum class Kind : std::uint8_t {
        plan,
        status,
        intent,
        result,
        outcome,
        restoreIntent,
        restored,
        restoreClosed,
        recovery,
        maintenance,
    };

    static JournalEvent plan(StoredPlan plan) { return Cases::PlanCase{std::move(plan)}; }
    static JournalEvent status(PlanStatus status) { return Cases::StatusCase{std::move(status)}; }
    static JournalEvent intent(JournalIntent intent) { return Cases::IntentCase{std::move(intent)}; }
    static JournalEvent result(JournalResult result) { return Cases::ResultCase{std::move(result)}; }
    static JournalEvent outcome(std::string planID, ItemOutcome outcome) {
        return Cases::OutcomeCase{std::move(planID), std::move(outcome)};
    }
    static JournalEvent restoreIntent(RestoreIntent restore) { return Cases::RestoreIntentCase{std::move(restore)}; }
    static JournalEvent restored(std::string entryID) { return Cases::RestoredCase{std::move(entryID)}; }
    static JournalEvent restoreClosed(std::string entryID) { return Cases::RestoreClosedCase{std::move(entryID)}; }
    static JournalEvent recovery(JournalResult verdict, std::optional<PlanStatus> status) {
        return Cases::RecoveryCase{std::move(verdict), std::move(status)};
    }

    static JournalEvent maintenance(MaintenanceEvent event) { return Cases::MaintenanceCase{std::move(event)}; }

    Kind kind() const { return static_cast<Kind>(index()); }

    friend bool operator==(const JournalEvent& a, const JournalEvent& b) {
        return static_cast<const Cases::Variant&>(a) == static_cast<const Cases::Variant&>(b);
    }
};

} // namespace bw
