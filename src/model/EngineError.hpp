#pragma once
// The error of the engine protocols. Five cases carry one text (an identifier,
// a reason or a description); the others carry nothing. Callers word it for
// users and agents: the type has no description of its own.
//
// JSON form: one key, the case name, whose value is an object holding the text
// under "_0" ({"unknownSpot":{"_0":"pm.npm"}}) or nothing ({"busy":{}}).
// Reading counts only keys that name a case and requires exactly one.

#include "model/Codable.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

// The cases, one small record each (see the JSON form above). A case without
// values reads nothing from its object.
struct EngineErrorCases {
    struct UnknownSpot {
        static constexpr std::string_view caseName = "unknownSpot";
        std::string text; // the spot identifier
        template <class C>
        static void coding(C& c) {
            c.field("_0", &UnknownSpot::text);
        }
        friend bool operator==(const UnknownSpot&, const UnknownSpot&) = default;
    };
    struct UnknownItem {
        static constexpr std::string_view caseName = "unknownItem";
        std::string text; // the item identifier
        template <class C>
        static void coding(C& c) {
            c.field("_0", &UnknownItem::text);
        }
        friend bool operator==(const UnknownItem&, const UnknownItem&) = default;
    };
    struct UnknownPlan {
        static constexpr std::string_view caseName = "unknownPlan";
        std::string text; // the plan identifier
        template <class C>
        static void coding(C& c) {
            c.field("_0", &UnknownPlan::text);
        }
        friend bool operator==(const UnknownPlan&, const UnknownPlan&) = default;
    };
    struct PlanExpired {
        static constexpr std::string_view caseName = "planExpired";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const PlanExpired&, const PlanExpired&) = default;
    };
    struct PlanInvalidated {
        static constexpr std::string_view caseName = "planInvalidated";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const PlanInvalidated&, const PlanInvalidated&) = default;
    };
    struct PlanAlreadyClaimed {
        static constexpr std::string_view caseName = "planAlreadyClaimed";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const PlanAlreadyClaimed&, const PlanAlreadyClaimed&) = default;
    };
    struct NotApproved {
        static constexpr std::string_view caseName = "notApproved";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const NotApproved&, const NotApproved&) = default;
    };
    struct ActionNotAllowed {
        static constexpr std::string_view caseName = "actionNotAllowed";
        std::string text; // the reason
        template <class C>
        static void coding(C& c) {
            c.field("_0", &ActionNotAllowed::text);
        }
        friend bool operator==(const ActionNotAllowed&, const ActionNotAllowed&) = default;
    };
    struct JournalUnavailable {
        static constexpr std::string_view caseName = "journalUnavailable";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const JournalUnavailable&, const JournalUnavailable&) = default;
    };
    struct Busy {
        static constexpr std::string_view caseName = "busy";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const Busy&, const Busy&) = default;
    };
    struct AgentsDisabled {
        static constexpr std::string_view caseName = "agentsDisabled";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const AgentsDisabled&, const AgentsDisabled&) = default;
    };
    struct PermissionLevel {
        static constexpr std::string_view caseName = "permissionLevel";
        template <class C>
        static void coding(C&) {}
        friend bool operator==(const PermissionLevel&, const PermissionLevel&) = default;
    };
    struct InternalError {
        static constexpr std::string_view caseName = "internalError";
        std::string text; // a short description
        template <class C>
        static void coding(C& c) {
            c.field("_0", &InternalError::text);
        }
        friend bool operator==(const InternalError&, const InternalError&) = default;
    };

    using Variant = std::variant<UnknownSpot, UnknownItem, UnknownPlan, PlanExpired, PlanInvalidated,
                                 PlanAlreadyClaimed, NotApproved, ActionNotAllowed, JournalUnavailable, Busy,
                                 AgentsDisabled, PermissionLevel, InternalError>;
};

struct EngineError : EngineErrorCases::Variant {
    using Cases = EngineErrorCases;
    using variant::variant;

    // The cases in declaration order (the order of the coding keys).
    enum class Kind : std::uint8_t {
        unknownSpot, // text: the spot identifier
        unknownItem, // text: the item identifier
        unknownPlan, // text: the plan identifier
        planExpired,
        planInvalidated,
        planAlreadyClaimed,
        notApproved,
        actionNotAllowed, // text: the reason
        journalUnavailable,
        busy,
        agentsDisabled,
        permissionLevel,
        internalError, // text: a short description
    };

    static EngineError unknownSpot(std::string spotID) { return Cases::UnknownSpot{std::move(spotID)}; }
    static EngineError unknownItem(std::string itemID) { return Cases::UnknownItem{std::move(itemID)}; }
    static EngineError unknownPlan(std::string planID) { return Cases::UnknownPlan{std::move(planID)}; }
    static EngineError planExpired() { return Cases::PlanExpired{}; }
    static EngineError planInvalidated() { return Cases::PlanInvalidated{}; }
    static EngineError planAlreadyClaimed() { return Cases::PlanAlreadyClaimed{}; }
    static EngineError notApproved() { return Cases::NotApproved{}; }
    static EngineError actionNotAllowed(std::string reason) { return Cases::ActionNotAllowed{std::move(reason)}; }
    // Plans only move items to the Trash; an action that would delete them
    // outright is refused with this tag.
    static EngineError deleteDisabled() { return actionNotAllowed("delete-disabled-in-1.0"); }
    // The settings could not be read, so no cleanup policy holds.
    static EngineError settingsUnavailable() { return actionNotAllowed("settings-unavailable"); }
    static EngineError journalUnavailable() { return Cases::JournalUnavailable{}; }
    static EngineError busy() { return Cases::Busy{}; }
    static EngineError agentsDisabled() { return Cases::AgentsDisabled{}; }
    static EngineError permissionLevel() { return Cases::PermissionLevel{}; }
    static EngineError internalError(std::string description) { return Cases::InternalError{std::move(description)}; }

    Kind kind() const { return static_cast<Kind>(index()); }
    // The case name, as used for the coding key ("actionNotAllowed").
    std::string_view caseName() const;
    // The carried text, or nothing for the cases that carry none.
    std::optional<std::string_view> text() const;

    friend bool operator==(const EngineError& a, const EngineError& b) {
        return static_cast<const Cases::Variant&>(a) == static_cast<const Cases::Variant&>(b);
    }
};

} // namespace bw
