#pragma once
// Fleet, alert and backup records: the status summary this machine shares with
// its paired machines, the paired machines as stored and as last polled, and
// the backup state.

#include "model/Codable.hpp"
#include "model/DiskStatus.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// An alert condition. A summary lists the ones that hold in the order
// lowSpace, longRunning, runaway, scanStale.
enum class AlertFlag { lowSpace, runaway, longRunning, scanStale };
BW_ENUM_CASES(AlertFlag, lowSpace, runaway, longRunning, scanStale)

struct FleetSummary {
    std::string label{};
    std::string appVersion{};
    double uptimeSeconds = 0;
    VolumeStatus volume{};
    std::optional<double> availableFraction{};
    std::vector<AlertFlag> alerts{};
    // At most five rows in the reduced form of reducedTopProcesses.
    std::vector<ProcessSample> topProcesses{};
    std::int64_t longRunningCount = 0;
    std::int64_t runawayCount = 0;
    std::optional<Date> lastScanAt{};
    std::vector<ClassTotal> byClass{};
    Date sampledAt{};
    std::optional<Date> lastBackup{};
    std::optional<bool> backupConfigured{};

    template <class C>
    static void coding(C& c) {
        c.field("label", &FleetSummary::label);
        c.field("appVersion", &FleetSummary::appVersion);
        c.field("uptimeSeconds", &FleetSummary::uptimeSeconds);
        c.field("volume", &FleetSummary::volume);
        c.field("availableFraction", &FleetSummary::availableFraction);
        c.field("alerts", &FleetSummary::alerts);
        c.field("topProcesses", &FleetSummary::topProcesses);
        c.field("longRunningCount", &FleetSummary::longRunningCount);
        c.field("runawayCount", &FleetSummary::runawayCount);
        c.field("lastScanAt", &FleetSummary::lastScanAt);
        c.field("byClass", &FleetSummary::byClass);
        c.field("sampledAt", &FleetSummary::sampledAt);
        c.field("lastBackup", &FleetSummary::lastBackup);
        c.field("backupConfigured", &FleetSummary::backupConfigured);
    }

    friend bool operator==(const FleetSummary&, const FleetSummary&) = default;
};

// The busiest processes as shared with peers, carrying no process identity:
// of the samples with a CPU figure, the five highest (ties: lower pid first),
// each with its rank (1…5) as pid, its name cleaned by fleetProcessName, not
// the current user's, started at 1970-01-01, no flags, bundle, state or memory
// owner; CPU, memory and running time copied.
std::vector<ProcessSample> reducedTopProcesses(const std::vector<ProcessSample>& samples);

// A process name as shared with peers: the last path component, without
// control or format characters, cut to its first 64 Unicode scalars, and
// "Unknown" when nothing is left. Bytes that are not UTF-8 become U+FFFD.
std::string fleetProcessName(std::string_view name);

// The backup state; every field absent means not known.
struct BackupStatus {
    std::optional<Date> lastBackup{};
    std::optional<bool> configured{};
    std::optional<std::string> destinationName{};
    std::optional<bool> connected{};
    std::optional<bool> running{};
    std::optional<bool> needsFullDiskAccess{};

    template <class C>
    static void coding(C& c) {
        c.field("lastBackup", &BackupStatus::lastBackup);
        c.field("configured", &BackupStatus::configured);
        c.field("destinationName", &BackupStatus::destinationName);
        c.field("connected", &BackupStatus::connected);
        c.field("running", &BackupStatus::running);
        c.field("needsFullDiskAccess", &BackupStatus::needsFullDiskAccess);
    }

    friend bool operator==(const BackupStatus&, const BackupStatus&) = default;
};

// One paired machine as stored in the peer list.
struct FleetPeer {
    std::string id{};
    std::string label{};
    std::string host{};
    std::int64_t port = 0;

    template <class C>
    static void coding(C& c) {
        c.field("id", &FleetPeer::id);
        c.field("label", &FleetPeer::label);
        c.field("host", &FleetPeer::host);
        c.field("port", &FleetPeer::port);
    }

    friend bool operator==(const FleetPeer&, const FleetPeer&) = default;
};

// Why the last exchange with a peer failed; never written to JSON.
enum class FleetPeerIssue {
    noTailnetAddress,
    incompleteTailnet,
    noAnswer,
    connectionRefused,
    pairingRejected,
    unreadableReply,
    clockSkew,
    unavailableKey,
    unavailablePeerList,
    unusableReply,
};

// What the poller knows of a peer. Only the first five fields are written to
// JSON; lastTried and issue stay in the process but take part in equality.
struct FleetPeerStatus {
    FleetPeer peer{};
    std::optional<Date> lastSeen{};
    bool stale = false;
    std::optional<FleetSummary> summary{};
    std::optional<std::string> error{};
    std::optional<Date> lastTried{};
    std::optional<FleetPeerIssue> issue{};

    template <class C>
    static void coding(C& c) {
        c.field("peer", &FleetPeerStatus::peer);
        c.field("lastSeen", &FleetPeerStatus::lastSeen);
        c.field("stale", &FleetPeerStatus::stale);
        c.field("summary", &FleetPeerStatus::summary);
        c.field("error", &FleetPeerStatus::error);
    }

    friend bool operator==(const FleetPeerStatus&, const FleetPeerStatus&) = default;
};

} // namespace bw
