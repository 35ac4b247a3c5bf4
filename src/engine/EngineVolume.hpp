#pragma once
// The volume that holds a path and the local snapshots of the start-up
// volume, read from the system. Every call blocks its thread (the snapshot
// listing for up to its timeout): run them on a worker, never on a strand.

#include "model/DiskStatus.hpp"
#include "platform/Date.hpp"
#include "system/AppleTool.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::EngineVolume {

// The volume figures as the file system reports them; absent when unknown.
struct Figures {
    std::optional<std::string> name;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> available;          // free for anyone at this moment
    std::optional<std::int64_t> importantAvailable; // free for important use
};

inline constexpr double defaultSnapshotTimeout = 3;
inline const std::string snapshotTool = "/usr/bin/tmutil";

// The reading of `root`'s volume dated `at`: capacity f_blocks·f_frsize,
// the available and important-usage figures both f_bavail·f_frsize, the
// file system label as name. Nothing when the volume cannot be read.
std::optional<VolumeStatus> read(Date at, const std::string& root);

// The status those figures give: nothing without a total, important-usage or
// available figure; "Disk" when there is no name; `available` -1 when the
// important-usage figure lies outside 0…max(total, 0).
std::optional<VolumeStatus> status(const Figures& figures, Date at);

// Runs the snapshot tool's listing command with a timeout; AppleTool by default.
using SnapshotTool = std::function<std::optional<AppleTool::Capture>(double timeout)>;

// The local snapshots in the tool's order: nothing when the tool fails, exits
// with a status other than 0, prints text that is not UTF-8, prints no line or
// prints something unrecognised; empty when it lists none in a known form.
std::optional<std::vector<SnapshotInfo>> snapshots(double timeout = defaultSnapshotTimeout,
                                                   const SnapshotTool& tool = {});

// The Time Machine and system update snapshots named in the text, in order;
// other lines are skipped.
std::vector<SnapshotInfo> parseSnapshots(std::string_view text);

} // namespace bw::EngineVolume
