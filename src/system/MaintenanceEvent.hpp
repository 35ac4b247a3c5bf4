#pragma once
// The records of maintenance runs. Every fix run, and every force quit, is
// written to the journal as two MaintenanceEvents under one id: a requested
// one before it starts and one with the final result when it has ended.

#include "model/Codable.hpp"
#include "platform/Date.hpp"
#include "platform/Random.hpp"

#include <optional>
#include <string>

namespace bw {

struct MaintenanceResult {
    enum class Outcome { requested, done, cancelled, failed };

    Outcome outcome = Outcome::requested;
    std::optional<std::string> detail; // a failure text, a success note, or none

    // Shown right after a run: "Done", "Done. <detail>", "Cancelled" (the
    // detail is not shown), "Failed: <detail or Unknown reason>" ...
    std::string text() const;
    // Shown in the history and to agents: as text(), except that a requested
    // result without detail reads "Result not recorded". (The history shows
    // text() for a request whose run has a later event: maintenanceResults.)
    std::string recordedText() const;

    static MaintenanceResult requested(std::optional<std::string> detail = {}) {
        return {Outcome::requested, std::move(detail)};
    }
    static MaintenanceResult done(std::optional<std::string> detail = {}) { return {Outcome::done, std::move(detail)}; }
    static MaintenanceResult cancelled() { return {Outcome::cancelled, std::nullopt}; }
    static MaintenanceResult failed(std::optional<std::string> detail) { return {Outcome::failed, std::move(detail)}; }

    friend bool operator==(const MaintenanceResult&, const MaintenanceResult&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("outcome", &MaintenanceResult::outcome);
        c.field("detail", &MaintenanceResult::detail);
    }
};
BW_ENUM_CASES(MaintenanceResult::Outcome, requested, done, cancelled, failed)

struct MaintenanceEvent {
    // The action under which force quits of applications are recorded.
    static constexpr std::string_view forceQuitAction = "Force Quit";

    std::string id;                    // upper-case UUID, shared by a run's two records
    std::string action;                // a Fix raw value, or forceQuitAction
    std::optional<std::string> target; // absent for fixes; the process name of a force quit
    Date at;
    MaintenanceResult result;

    // A fresh random (version 4) UUID in its standard upper-case text form.
    static std::string newID(const Random::Source& source = Random::systemBytes);

    friend bool operator==(const MaintenanceEvent&, const MaintenanceEvent&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("id", &MaintenanceEvent::id);
        c.field("action", &MaintenanceEvent::action);
        c.field("target", &MaintenanceEvent::target);
        c.field("at", &MaintenanceEvent::at);
        c.field("result", &MaintenanceEvent::result);
    }
};

} // namespace bw
