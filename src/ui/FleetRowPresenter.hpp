#pragma once
// What a paired computer's row shows, decided from the status alone (no
// widgets): which of the three forms, every text, the gauge's inputs, the
// alert texts, the issue line, and which parts are drawn dimmed. FleetRow
// draws exactly this; the popover and the Fleet screen build rows with it.
//
// Texts from the other computer (its label, host, process names) arrive
// cleaned and cut (FleetDisplay::remoteText); the row shows them as plain
// text.

#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

enum class FleetRowForm {
    full,           // the Fleet screen's card
    compact,        // the popover, fresh
    condensedStale, // the popover, stale: one dimmed block
};

struct FleetRowGauge {
    VolumeStatus volume{};
    std::optional<std::int64_t> reclaimable;
    std::optional<std::int64_t> reviewBytes;
    bool partial = false;
    bool stale = false; // the summary is dated
    bool compact = false;
};

// The block drawn from a summary (standard layout only).
struct FleetRowDetails {
    FleetRowGauge gauge;
    std::optional<std::string> asOf;       // "As of <date>"
    std::optional<std::string> lastBackup; // "Last backup <age>"
    std::optional<std::string> topProcess; // "Top process: <name>" (full form)
    std::optional<std::string> topCPU;     // "32.4% CPU"
    std::vector<std::string> alerts;
    double opacity = 1; // staleOpacity when dated while the peer is fresh
};

struct FleetRowPresentation {
    FleetRowForm form = FleetRowForm::full;
    std::string label;     // the display label
    std::string available; // "<bytes> available[ at last contact]" or "Available unknown"
    // Condensed form: "<bytes> at last contact", when the space is known.
    std::optional<std::string> spaceAtLastContact;
    std::string lastSeen; // "Never seen" / "Last seen <age> ago"
    std::optional<Date> lastTried;
    std::optional<std::string> issue; // the issue line, when shown
    bool issueIsError = false;
    std::optional<FleetRowDetails> details;
    std::optional<std::string> condensedBackup; // condensed form's "Last backup <age>"
    // The body column (standard layout) or the whole block (condensed).
    double bodyOpacity = 1;
};

FleetRowPresentation presentFleetRow(const FleetPeerStatus& peer, Date now, bool compact);

// The ticking line: "Not tried yet" or "Last tried <age> ago" at `at`.
std::string lastTriedText(std::optional<Date> lastTried, Date at);

// The alert texts of a summary, scanStale left out, worded for a stale peer.
std::vector<std::string> fleetAlertTexts(const std::vector<AlertFlag>& alerts, bool stale);

} // namespace bw
