#pragma once
// How the Updates screen reads an update report, without any widget: the
// report's rows split into the updates in view, the rows shown with an
// explanation and the applications without a feed Brimwell can read (each in
// report order, nothing sorted, merged or dropped twice), and every text and
// switch of one row. The screen and the self-tests share it.

#include "system/UpdateReport.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct UpdatePresentation {
    std::vector<UpdateRow> available; // available and phased
    std::vector<UpdateRow> notes;     // notChecked, appStore, newer, noUpgrade
    std::vector<UpdateRow> noFeed;    // appUpdater

    UpdatePresentation() = default;
    explicit UpdatePresentation(const UpdateReport& report);
    // Nothing to show in any of the three groups.
    bool isClean() const { return available.empty() && notes.empty() && noFeed.empty(); }
};

namespace UpdateTexts {

inline constexpr const char* title = "Updates";
inline constexpr const char* subtitle = "Find available updates and open the tool that installs them.";
inline constexpr const char* noResults = "No results yet.";
inline constexpr const char* noUpdates = "No updates found.";
inline constexpr const char* availableHeading = "Available updates";
inline constexpr const char* notesHeading = "Check details";
inline constexpr const char* openUpdater = "Open Software Updates";
inline constexpr const char* openApp = "Open app to update";
inline constexpr const char* copy = "Copy";
inline constexpr const char* copyAndOpenTerminal = "Copy and open Terminal";
inline constexpr const char* terminalHelp = "Copies the command and opens Terminal. Paste it there to run it.";

// What stands under the header.
enum class Body { nothing, noResults, noUpdates, groups };
Body body(const std::optional<UpdateReport>& report, bool checking);

struct CheckButton {
    std::string title; // "Checking..." or "Check now"
    bool enabled = false;
};
// `locked`: preview data outside a marketing render.
CheckButton checkButton(bool checking, bool locked);
// "Checked " and the report's date, while no check runs.
std::optional<std::string> checkedLine(const std::optional<UpdateReport>& report, bool checking);

// The system's own row: a source other than the applications and the two
// package managers (the system's name, which the sample machine words its own way).
bool isSystemRow(const UpdateRow& row);
// The name, with " (Homebrew)" or " (npm)" when the package is not the tool itself.
std::string rowTitle(const UpdateRow& row);

// The lines under a row's title, each only where the row has it.
struct RowFacts {
    std::optional<std::string> status;        // with the status shown
    std::string statusHelp;                   // its tooltip: the row's help, else the status
    std::optional<std::string> checkedPrefix; // npm: "Checked" and this folder
    std::optional<std::string> help;          // Homebrew's note
    std::optional<std::string> reason;        // an update in view with a reason
};
RowFacts facts(const UpdateRow& row, bool showStatus);

// "Installed 1.2", "Feed 1.3" (an application row not in view) or
// "Available 1.3", "Latest 1.4": each only when the row has that version.
std::vector<std::string> versionLabels(const UpdateRow& row);

struct RowAction {
    enum Kind { none, openUpdater, openApp, command };
    Kind kind = none;
    bool enabled = false; // the open buttons; copying is always possible
};
RowAction action(const UpdateRow& row, bool locked);

// "1 app has no update feed Brimwell can read", "2 apps have …".
std::string noFeedLabel(std::size_t count);
// Every detail row but the first has a divider above it.
bool dividerAbove(const std::vector<UpdateRow>& notes, std::size_t index);

} // namespace UpdateTexts
} // namespace bw
