#pragma once
// The error of the engine protocols. Five cases carry one text (an identifier,
// a reason or a description); the others carry nothing. Callers word it for
// users and agents: the type has no description of its own.

#include <cstdint>
#include <string>
#include <string_view>

namespace bw {

class EngineError {
public:
    // Declaration order is the order of the coding keys.
    enum class Kind : std::uint8_t {
        unknownSpot,        // text: the spot identifier
        unknownItem,        // text: the item identifier
        unknownPlan,        // text: the plan identifier
        planExpired,
        planInvalidated,
        planAlreadyClaimed,
        notApproved,
        actionNotAllowed,   // text: the reason
        journalUnavailable,
        busy,
        agentsDisabled,
        permissionLevel,
        internalError,      // text: a short description
    };

    static EngineError unknownSpot(std::string spotID) { return {Kind::unknownSpot, std::move(spotID)}; }
    static EngineError unknownItem(std::string itemID) { return {Kind::unknownItem, std::move(itemID)}; }
    static EngineError unknownPlan(std::string planID) { return {Kind::unknownPlan, std::move(planID)}; }
    static EngineError planExpired() { return {Kind::planExpired, {}}; }
    static EngineError planInvalidated() { return {Kind::planInvalidated, {}}; }
    static EngineError planAlreadyClaimed() { return {Kind::planAlreadyClaimed, {}}; }
    static EngineError notApproved() { return {Kind::notApproved, {}}; }
    static EngineError actionNotAllowed(std::string reason) { return {Kind::actionNotAllowed, std::move(reason)}; }
    static EngineError journalUnavailable() { return {Kind::journalUnavailable, {}}; }
    static EngineError busy() { return {Kind::busy, {}}; }
    static EngineError agentsDisabled() { return {Kind::agentsDisabled, {}}; }
    static EngineError permissionLevel() { return {Kind::permissionLevel, {}}; }
    static EngineError internalError(std::string description) { return {Kind::internalError, std::move(description)}; }

    // Whether a kind carries a text.
    static bool carriesText(Kind kind);
    // The case name, as used for the coding key ("actionNotAllowed").
    static std::string_view caseName(Kind kind);

    Kind kind() const { return kind_; }
    // The carried text; empty for the cases that carry none.
    const std::string& text() const { return text_; }

    friend bool operator==(const EngineError&, const EngineError&) = default;

private:
    EngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace bw
