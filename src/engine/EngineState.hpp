#pragma once
// The engine state: the actor that holds the cleanup engine's mutable state
// (stored scans and their marks, the journal index, the plan being applied,
// the review pins) and runs the plan operations. Its state is touched only on
// its strand; the asynchronous operations first hop onto the strand, run
// there one at a time in order, and are re-entrant only at their co_await
// points (applying a plan yields between items). Blocking work (walks,
// system tools) belongs on a separate worker pool, never on the strand.
//
// The functions marked "on the strand" are the actor's own steps: other
// operations of the actor call them while already on the strand; nothing
// else may.

#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/EngineError.hpp"
#include "model/EnginePaths.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"
#include "scan/WalkLimits.hpp"
#include "spots/SpotDefinition.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

class RunningAppsProvider;

class EngineState {
public:
    using SettingsProvider = std::function<BWSettings()>;
    using Clock = std::function<Date()>;
    using UptimeReader = std::function<double()>;
    using VolumeReader = std::function<std::optional<VolumeStatus>(Date)>;
    using AppURLProbe = std::function<std::optional<std::string>(const std::string& bundleID)>;
    using SnapshotReader = std::function<std::optional<std::vector<SnapshotInfo>>(double timeout)>;

    // What construction gives the actor; none of it changes afterwards.
    struct Services {
        SettingsProvider settings;                  // a fresh settings copy at every call
        std::shared_ptr<const RunningAppsProvider> apps;
        Clock clock;                                // the engine's current time
        EnginePaths paths;
        WalkLimits limits = WalkLimits::measure();  // walk budgets of every scanner
        bool readAppleTools = true;                 // scanners may run system tools
        bool materializationDisabled = true;        // passed to every scanner
        AppURLProbe appURL;                         // application lookup for scanners
        SnapshotReader snapshotReader;              // local snapshot list for scanners; may be empty
        VolumeReader volumeReader;                  // the volume of "/" at a date; nothing when unreadable
        UptimeReader uptime;                        // empty: the system uptime
    };

    EngineState(asio::any_io_executor executor, Services services);
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    using Strand = asio::strand<asio::any_io_executor>;
    const Strand& strand() const { return strand_; }
    const Services& services() const { return services_; }

    // --- asynchronous operations (hop onto the strand) ---

    // Removes the plan id from the review pins; nothing else.
    asio::awaitable<void> releaseReviewPlan(std::string planID);
    // The id of the plan being applied, if any.
    asio::awaitable<std::optional<std::string>> currentActivePlan();

    // --- steps of the actor (on the strand) ---

    // Who may make plans under the settings' agent access level: the
    // interface always, a local agent only with plans allowed (agentsDisabled
    // when access is off, permissionLevel for status only), a peer never.
    static Result<void, EngineError> checkPlanning(Principal principal, const BWSettings& settings);

    // The spots a request names: the whole catalog in catalog order when
    // absent; else the named spots in request order, each once. The first id
    // that names no spot fails with unknownSpot.
    static Result<std::vector<SpotDefinition>, EngineError> definitions(
        const std::optional<std::vector<std::string>>& spotIDs);

    // After a move to or from the Trash: the cleanup generation goes up, every
    // spot with a stored scan, the given spot and "trash" are marked dirty.
    void cleanupChanged(const std::string& spotID);
    bool scanIsDirty(const std::string& spotID) const { return dirtySpots_.contains(spotID); }
    std::int64_t cleanupGeneration() const { return cleanupGeneration_; }

    // The current system uptime, through the injected reader when given.
    double uptime() const;

private:
    Strand strand_;
    Services services_;

    std::optional<std::string> activePlan_;       // the claim of the plan being applied
    std::set<std::string> guiReviews_;            // plan ids pinned for review
    std::int64_t cleanupGeneration_ = 0;
    std::set<std::string> dirtySpots_;
};

} // namespace bw
