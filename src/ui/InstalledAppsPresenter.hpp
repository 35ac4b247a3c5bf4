#pragma once
// What the Apps screen shows, from the model's values alone: which
// application is selected after a load or a refresh, the rows of the list,
// the details of the selected one with its leftovers, whether list and
// details stand side by side, and which dropped file selects an application.

#include "engine/AppTrash.hpp"
#include "engine/InstalledApps.hpp"
#include "model/AppInventoryKey.hpp"
#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "system/InstalledApp.hpp"

#include <QList>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

using AppSelection = std::optional<AppInventoryKey>;

// The selection a new screen starts with: the first application of a
// preview inventory, else none.
AppSelection initialAppSelection(bool preview, const std::optional<ApplicationsInventory>& inventory);
// When the screen has appeared and the inventory is known: the first
// application when nothing is selected.
AppSelection appearedSelection(AppSelection selection, const std::optional<ApplicationsInventory>& inventory);
// After the inventory changed: the selection while its key is still listed,
// else none (every refresh makes new keys).
AppSelection selectionAfterRefresh(AppSelection selection, const std::optional<ApplicationsInventory>& inventory);
const InstalledApp* selectedApp(const std::optional<ApplicationsInventory>& inventory, const AppSelection& selection);

struct AppRow {
    std::string name;
    std::string version;    // "Version 8.1" or "Version unknown"
    std::string lastOpened; // "Last opened <date>" or "Last opened unknown"
    std::string size;       // Display::size, or "Unknown"
    friend bool operator==(const AppRow&, const AppRow&) = default;
};
AppRow presentAppRow(const InstalledApp& app);

// The list card at least 400 wide and the details at least 265, 14 apart.
inline constexpr int appListMinimum = 400;
inline constexpr int appDetailsMinimum = 265;
inline constexpr int appDetailsMaximum = 340;
inline constexpr int appColumnsSpacing = 14;
bool appsSideBySide(int width);

struct AppsHeader {
    bool openTrash = false; // after the first move of an application
    bool refreshEnabled = false;
    bool loading = false;
    bool partial = false; // "Partial inventory"
    bool empty = false;   // "No app bundles found."
    friend bool operator==(const AppsHeader&, const AppsHeader&) = default;
};
struct AppsInputs {
    std::optional<ApplicationsInventory> inventory;
    bool loading = false;
    bool busy = false;
    bool moved = false;
    bool locked = false; // preview, not a marketing render
    bool preview = false;
};
AppsHeader presentAppsHeader(const AppsInputs& in);

// The leftovers answer the screen holds: for which application, and the
// report (none: the engine could not list them).
struct LeftoversAnswer {
    AppInventoryKey key;
    std::optional<AppLeftoverInventory> report;
};

struct LeftoverRow {
    std::string path;    // Display::path
    std::string rawPath; // as stored, for the file manager
    std::string caption;
    friend bool operator==(const LeftoverRow&, const LeftoverRow&) = default;
};

enum class LeftoversState { loading, couldNotCheck, report };

struct AppDetails {
    std::string name;
    std::string path;
    std::string signer;
    bool moveEnabled = false;
    std::optional<std::string> note;
    LeftoversState leftovers = LeftoversState::loading;
    std::vector<std::string> reportNotes; // "None found.", "Partial report. …", "Could not check for leftovers"
    std::vector<LeftoverRow> rows;
    bool revealEnabled = false;
    friend bool operator==(const AppDetails&, const AppDetails&) = default;
};

inline constexpr std::string_view couldNotCheckLeftovers = "Could not check for leftovers";
inline constexpr std::string_view appChangedText = "This app changed. Check again.";
inline constexpr std::string_view revealTitle = "Show in Folder";

AppDetails presentAppDetails(const InstalledApp& app, const AppsInputs& in,
                             const std::optional<LeftoversAnswer>& answer);

// The sample machine's leftovers: two folders for the sample application,
// none for any other.
AppLeftoverInventory sampleLeftovers(const InstalledApp& app);

// A review of a listed application as the sample machine shows it (for
// captures): its name, path, size and signer, nothing related running.
AppTrashReview sampleAppReview(const InstalledApp& app);

// The application a drop selects: the first URL must be a local file whose
// normalised path is an application's path; none otherwise.
AppSelection droppedApp(const std::optional<ApplicationsInventory>& inventory, const QList<QUrl>& urls);

// The lines of the removal review, top to bottom.
struct AppRemovalLines {
    std::string name;
    std::string path; // Display::path
    std::string size; // "Size on disk: …", never partial
    std::string signer;
    std::string backup; // Display::backupReview
    std::optional<std::string> snapshot;
    std::vector<std::string> related; // "A related app may be running: …"
    friend bool operator==(const AppRemovalLines&, const AppRemovalLines&) = default;
};
inline constexpr std::string_view appRemovalClosing =
    "Everything inside this app bundle moves to Trash. Files outside the bundle stay where they are. Moving to "
    "Trash on the same disk frees no space until you empty the Trash.";
inline constexpr std::string_view busyText = "Another operation is in progress.";
AppRemovalLines presentAppRemoval(const AppTrashReview& review, const BackupStatus& backup, Date now,
                                  const std::optional<DiskStatus>& disk);

} // namespace bw
