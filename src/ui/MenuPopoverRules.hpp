#pragma once
// What the tray popover shows, decided from the model's values alone: its
// caption, the storage block's texts and dimming, which alert lines are red,
// and whether the paired computers scroll.

#include "app/ActiveAlert.hpp"
#include "model/DiskStatus.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bw::MenuPopoverRules {

inline constexpr int width = 345; // the whole popover, inset included
inline constexpr int inset = 15;
inline constexpr int peerListHeight = 166;   // the scrolling list of computers
inline constexpr std::size_t scrollFrom = 3; // computers from which the list scrolls
inline constexpr int alertsLeastHeight = 60; // the alert lines scroll in no less
inline constexpr const char* waiting = "Waiting for storage data.";

// "This computer", with " / Preview data" on preview data outside marketing renders.
std::string caption(bool locked);

struct Storage {
    std::string availability;        // "12.3 GB available" or "Available unknown"
    std::optional<std::string> asOf; // "As of <date>" while stale or scanning
    bool dimmed = false;             // drawn at the stale opacity
};
// Nothing before the first disk status (the waiting text stands instead).
std::optional<Storage> storage(const std::optional<DiskStatus>& disk, bool stale, bool scanning);

struct AlertLine {
    std::string text;
    bool red = false; // only the low-space alert of this computer
};
std::vector<AlertLine> alertLines(const std::vector<ActiveAlert>& alerts);

enum class PeerList { none, rows, scrolling };
PeerList peerList(std::size_t peers);

} // namespace bw::MenuPopoverRules
