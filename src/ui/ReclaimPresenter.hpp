#pragma once
// What the Clean up screen shows, decided from model values alone: a spot's
// size text, whether it needs project folders, its checkbox, its selection
// line, which spots a group lists and its empty-spots button, the bottom
// bar, and for an open card how many items it lists and what each item row
// shows. ReclaimView draws these answers and nothing else.

#include "model/Plan.hpp"
#include "model/SpotScan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

namespace Reclaim {

inline constexpr std::size_t previewLimit = 200;
inline constexpr const char* title = "Clean up";
inline constexpr const char* subtitle = "Choose what to move to the Trash. Nothing is deleted.";
inline constexpr const char* icloudCaption = "Checks iCloud Drive, Desktop, Documents and other cloud folders.";
inline constexpr const char* projectsOpened = "Projects settings opened.";
inline constexpr const char* moveTitle = "Move to Trash...";
inline constexpr const char* showInFolder = "Show in Folder";
inline constexpr const char* copyAndOpenTerminal = "Copy and open Terminal";
inline constexpr const char* commandNote = "Brimwell copies the command. You can paste and run it in Terminal.";
inline constexpr const char* selectEach = "Select each item you want to move to Trash.";

// The groups in the order the screen lists them.
const std::vector<SpotGroup>& groupOrder();

// A group's heading and the caption under it. The coding tools' group names
// iCloud, and carries the cloud folders' caption, only while it lists a spot
// that reads them.
struct GroupHead {
    std::string heading;
    std::optional<std::string> caption;
    friend bool operator==(const GroupHead&, const GroupHead&) = default;
};
GroupHead groupHead(SpotGroup group, const std::vector<const SpotInfo*>& spots);

// The size column of a spot card (absent scan: never scanned).
std::string spotSizeText(const SpotInfo& spot, const SpotScan* scan);

// "dev.buildfolders" and "dev.worktrees" while no project root is absolute.
bool needsProjectFolders(const std::string& spotID, const std::vector<std::string>& projectRoots);

struct CheckboxState {
    bool isOn = false;
    bool mixed = false;
    friend bool operator==(const CheckboxState&, const CheckboxState&) = default;
};
// The spot's "rebuilds itself" checkbox from its regenerable set and the
// selected ids; none for an empty set.
std::optional<CheckboxState> spotCheckbox(const std::set<std::string>& regenerable,
                                          const std::set<std::string>& selected);

// Under the spot's title while the selection holds n > 0 of its items.
std::optional<std::string> spotSelectionLine(std::size_t n, std::optional<std::int64_t> bytes);

// The spots a group lists (model order) and how many of them are measured
// empty. `scanOf` gives a spot's scan or null.
struct GroupListing {
    std::vector<std::size_t> listed; // indexes into the group's spots
    std::size_t empty = 0;
    std::optional<std::string> button; // "Show 3 empty locations", "Hide 1 empty location"
};
GroupListing listGroup(const std::vector<const SpotScan*>& scans, bool showingEmpty);

struct BottomBar {
    std::string headline;
    std::optional<std::string> countLine;
    bool moveEnabled = false;
    bool moveProminent = false;
    friend bool operator==(const BottomBar&, const BottomBar&) = default;
};
BottomBar bottomBar(std::size_t items, std::optional<std::int64_t> bytes, std::optional<PlanKind> kind, bool busy,
                    bool scanning);

// How many items an open card lists, and whether "Show all N" follows.
struct ItemListing {
    std::size_t listed = 0;
    std::optional<std::string> showAll;
};
ItemListing listItems(std::size_t count, bool fullList);

// One item row of an open card.
struct ItemRow {
    bool checkbox = false; // a checkbox at the leading edge
    bool checkboxEnabled = false;
    bool dimmed = false;       // vetoed: drawn at the stale opacity
    bool conflictCopy = false; // both sides instead of a path
    std::optional<std::string> notDownloaded;
    bool showInFolder = false;
    std::optional<std::string> command;     // an item command other than the spot's
    std::optional<std::string> explanation; // the veto's reason or "Cannot be selected"
    std::optional<SpotClass> badge;         // the item's own class
    std::optional<std::string> size;        // none for conflict copies and "icloud.gitevicted"
    std::string sizeHelp;                   // "Up to … is shared with copies of the same files."
    friend bool operator==(const ItemRow&, const ItemRow&) = default;
};
ItemRow itemRow(const SpotInfo& spot, const ScanItem& item);

// A skip count of a spot's coverage: "Could not be read (4)".
std::string skipLine(const SkipCount& skip);

} // namespace Reclaim
} // namespace bw
