#pragma once
// The stored scans: the last measurement of each spot with the settings
// fingerprint it was made under, the spots a cleanup has marked dirty since,
// the cleanup generation, the views rendered from them and the home folder
// map. Answers freshness, per-spot views, sizes per class and the sizes of a
// selection. A plain synchronous object: the engine state's actor owns it
// and calls it on its strand only.

#include "engine/EngineServices.hpp"
#include "model/DiskStatus.hpp"
#include "model/EngineError.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"
#include "platform/Result.hpp"
#include "scan/MeasuredSpot.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

class ScanStore {
public:
    explicit ScanStore(std::shared_ptr<const EngineServices> services);

    // The spots a request names: the whole catalog in catalog order when
    // absent; else the named spots in request order, each once. The first id
    // that names no spot fails with unknownSpot. With `offeredOn`, only the
    // spots offered on the machine of those paths count (LiveSpots).
    static Result<std::vector<SpotDefinition>, EngineError>
    definitions(const std::optional<std::vector<std::string>>& spotIDs, const EnginePaths* offeredOn = nullptr);

    // After a move to or from the Trash: the cleanup generation goes up (the
    // batch of the scan running now will not be stored), and every spot with
    // a stored scan, the given spot and "trash" are marked dirty.
    void cleanupChanged(const std::string& spotID);
    // Stores the measured spots of a finished scan under the settings
    // fingerprint it was launched with, clears their dirty marks and rebuilds
    // the views; spots the batch lacks keep their earlier measurement.
    void storeScans(const ScanBatch& batch, const std::string& policy);
    // Keeps the batch's home folder map when it has one.
    void storeHome(const ScanBatch& batch);

    const std::map<std::string, MeasuredSpot>& scans() const { return scans_; }
    const std::map<std::string, std::string>& scanVersions() const { return scanVersions_; }
    bool scanIsDirty(const std::string& spotID) const { return dirtySpots_.contains(spotID); }
    std::int64_t cleanupGeneration() const { return cleanupGeneration_; }

    // The views of every stored scan, rebuilt whenever a scan is stored.
    const std::map<std::string, SpotScan>& rendered() const { return rendered_; }
    std::optional<SpotScan> lastScanNow(const std::string& spotID) const;
    // The home folder map of the last stored scan that included it.
    const std::vector<HomeFootprint>& home() const { return home_; }
    const std::optional<Coverage>& homeCoverage() const { return homeCoverage_; }
    const std::optional<Date>& homeSampledAt() const { return homeSampledAt_; }

    // A stored scan counts while no cleanup has marked it, it is dated at or
    // before `now` and less than 600 s before it, and it was made under the
    // settings version `policy`.
    bool isCurrent(const MeasuredSpot& spot, Date now, const std::string& policy) const;
    // Some stored scan other than the Trash's is not current.
    bool stale(Date now) const;
    // The newest date of the stored scans other than the Trash's.
    std::optional<Date> lastMeasuredScan() const;
    // The views of the stored scans with `overriding` in their place: a file
    // in several spots counts in the first of them in priority order; the
    // Trash counts apart. Spots the catalog lacks get no view.
    std::map<std::string, SpotScan> views(const std::map<std::string, MeasuredSpot>& overriding) const;
    // views() over measured spots held elsewhere.
    std::map<std::string, SpotScan> viewsOver(const std::map<std::string, const MeasuredSpot*>& overriding) const;
    // Sizes per class, in class order. Reclaimable: what could move to the
    // Trash now (selectable items of clean spots that are not shared with the
    // cloud; purgeable files left out of regenerable items; `views` unused);
    // else everything in `views`. A class is partial when a spot feeding it
    // lacks a current, complete scan.
    std::vector<ClassTotal> totals(bool reclaimable, const std::map<std::string, SpotScan>& views) const;
    // The allocated bytes per spot that the selected items would free, or
    // nothing when a listed spot is dirty or was scanned under other
    // settings, or the ids are not all found once among the listed spots.
    std::optional<std::map<std::string, std::int64_t>> selectionSizes(const std::set<std::string>& ids,
                                                                      const std::vector<std::string>& spotIDs) const;

    // The spots offered on this machine, as it shows them (LiveSpots::info);
    // the roots of the settings-dependent spots (build folders, worktrees)
    // follow the settings given or read now.
    std::vector<SpotInfo> spotInfo() const;
    std::vector<SpotInfo> spotInfo(const BWSettings& settings) const;

private:
    std::shared_ptr<const EngineServices> services_;
    std::int64_t cleanupGeneration_ = 0;
    std::set<std::string> dirtySpots_;
    std::map<std::string, MeasuredSpot> scans_;       // the last stored measurement of each spot
    std::map<std::string, std::string> scanVersions_; // its settings fingerprint; same keys as scans_
    std::map<std::string, SpotScan> rendered_;        // views of scans_
    std::vector<HomeFootprint> home_;
    std::optional<Coverage> homeCoverage_;
    std::optional<Date> homeSampledAt_;
};

} // namespace bw
