#pragma once
// The bounded wire form of a machine's status summary, sent to paired
// machines and shown to agents, and an agent's row for one paired machine.
// Texts and lists are capped when a summary is made from the engine's: label
// 80 characters, version 32, at most 16 alerts, the 5 busiest processes with
// names of at most 128 characters, four class totals ("characters" are
// user-perceived characters). Reading takes a peer's summary as sent, apart
// from the five-process cut when it is turned back into a FleetSummary.

#include "model/Codable.hpp"
#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct FleetWireSummary {
    struct Volume {
        std::int64_t capacity = 0;
        std::int64_t available = -1; // -1: no usable figure
        std::int64_t freeNow = 0;
        Date sampledAt{};

        template <class C>
        static void coding(C& c) {
            c.field("capacity", &Volume::capacity);
            c.field("available", &Volume::available);
            c.field("freeNow", &Volume::freeNow);
            c.field("sampledAt", &Volume::sampledAt);
        }
        friend bool operator==(const Volume&, const Volume&) = default;
    };

    struct Process {
        std::string name{};
        std::optional<double> cpuPercent{};
        std::optional<std::int64_t> memoryBytes{};
        double runningSeconds = 0;

        template <class C>
        static void coding(C& c) {
            c.field("name", &Process::name);
            c.field("cpuPercent", &Process::cpuPercent);
            c.field("memoryBytes", &Process::memoryBytes);
            c.field("runningSeconds", &Process::runningSeconds);
        }
        friend bool operator==(const Process&, const Process&) = default;
    };

    static constexpr std::size_t labelCharacters = 80;
    static constexpr std::size_t versionCharacters = 32;
    static constexpr std::size_t nameCharacters = 128;
    static constexpr std::size_t maxAlerts = 16;
    static constexpr std::size_t maxProcesses = 5;
    static constexpr std::size_t maxClasses = 4;

    std::string label{};
    std::string appVersion{};
    double uptimeSeconds = 0;
    Volume volume{};
    std::optional<double> availableFraction{};
    std::vector<AlertFlag> alerts{};
    std::vector<Process> topProcesses{};
    std::int64_t longRunningCount = 0;
    std::int64_t runawayCount = 0;
    std::optional<Date> lastScanAt{};
    std::vector<ClassTotal> byClass{};
    Date sampledAt{};
    std::optional<Date> lastBackup{};
    std::optional<bool> backupConfigured{};

    FleetWireSummary() = default;
    explicit FleetWireSummary(const FleetSummary& summary);
    // The summary as a reader rebuilds it from a received wire form.
    FleetSummary summary() const;

    template <class C>
    static void coding(C& c) {
        c.field("label", &FleetWireSummary::label);
        c.field("appVersion", &FleetWireSummary::appVersion);
        c.field("uptimeSeconds", &FleetWireSummary::uptimeSeconds);
        c.field("volume", &FleetWireSummary::volume);
        c.field("availableFraction", &FleetWireSummary::availableFraction);
        c.field("alerts", &FleetWireSummary::alerts);
        c.field("topProcesses", &FleetWireSummary::topProcesses);
        c.field("longRunningCount", &FleetWireSummary::longRunningCount);
        c.field("runawayCount", &FleetWireSummary::runawayCount);
        c.field("lastScanAt", &FleetWireSummary::lastScanAt);
        c.field("byClass", &FleetWireSummary::byClass);
        c.field("sampledAt", &FleetWireSummary::sampledAt);
        c.field("lastBackup", &FleetWireSummary::lastBackup);
        c.field("backupConfigured", &FleetWireSummary::backupConfigured);
    }
    friend bool operator==(const FleetWireSummary&, const FleetWireSummary&) = default;
};

// One paired machine as an agent sees it; the poller's last attempt and issue
// are not carried.
struct FleetAgentPeerStatus {
    FleetPeer peer{};
    std::optional<Date> lastSeen{};
    bool stale = false;
    std::optional<FleetWireSummary> summary{};
    std::optional<std::string> error{};

    FleetAgentPeerStatus() = default;
    explicit FleetAgentPeerStatus(const FleetPeerStatus& status);

    template <class C>
    static void coding(C& c) {
        c.field("peer", &FleetAgentPeerStatus::peer);
        c.field("lastSeen", &FleetAgentPeerStatus::lastSeen);
        c.field("stale", &FleetAgentPeerStatus::stale);
        c.field("summary", &FleetAgentPeerStatus::summary);
        c.field("error", &FleetAgentPeerStatus::error);
    }
    friend bool operator==(const FleetAgentPeerStatus&, const FleetAgentPeerStatus&) = default;
};

} // namespace bw
