#pragma once
// Which processes the Watch table lists, in which order, and what each row's
// cells say: pure functions of the sample, the model's flags and the screen's
// filter and sort order, tested without widgets.
//
// Order: the sort keys in turn (the first that tells two rows apart
// decides), then the lower pid, then the earlier start, so the order is
// total. Names compare as people read them: QCollator of the current locale,
// case ignored, digit runs by value ("bash", "Xorg", "worker 9", "worker 10").

#include "model/ProcessSample.hpp"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

enum class WatchFilter { all, longRunning, runaway, apps };

struct WatchFilters {
    // In picker order.
    static constexpr WatchFilter allCases[] = {WatchFilter::all, WatchFilter::longRunning, WatchFilter::runaway,
                                               WatchFilter::apps};
    // "All", "Long-running", "Runaway", "Apps".
    static std::string_view rawValue(WatchFilter filter);
    // The filter whose raw value is exactly `text`; none otherwise.
    static std::optional<WatchFilter> fromRawValue(std::string_view text);
};

enum class WatchColumn { name, cpu, memory, since, flags, actions };

struct WatchSortKey {
    WatchColumn column = WatchColumn::name; // name, cpu, memory or since
    bool ascending = true;
    friend bool operator==(const WatchSortKey&, const WatchSortKey&) = default;
};
using WatchSortOrder = std::vector<WatchSortKey>;

// A header click: the column becomes the first key (one already in the order
// moves to the front as it was); clicking the first key
// again reverses it. Flags and Actions do not sort.
WatchSortOrder clickedHeader(WatchSortOrder order, WatchColumn column);

// The CPU share, or -1 without a reading; the memory, or -1 when unknown.
double sortCPU(const ProcessSample& sample);
std::int64_t sortMemory(const ProcessSample& sample);

using WatchFlags = std::function<std::vector<ProcessFlag>(const ProcessSample&)>;
// The name of the application a sample's process is of (its entry's Name);
// nothing for a process that is no application's, or where none is known.
using WatchAppNames = std::function<std::optional<std::string>(const ProcessSample&)>;

// The Apps rows, unsorted: each application's sample with the CPU share and
// memory of the processes that count toward it added (see watchRows).
std::vector<ProcessSample> watchApplicationRows(const std::vector<ProcessSample>& samples);

// The table's rows: the samples the filter keeps, stably sorted. Under Apps,
// one row per application: a process that counts toward another application
// row (its memory owner, which has an application identifier) is not a row
// of its own, and its CPU share and memory are added to that row's; rows
// sort by the application's name there.
std::vector<ProcessSample> watchRows(const std::vector<ProcessSample>& samples, WatchFilter filter,
                                     const WatchSortOrder& sortOrder, const WatchFlags& flags,
                                     const WatchAppNames& appNames = {});

// What the model says of one process, for its cells.
struct WatchRowInputs {
    std::vector<ProcessFlag> flags; // AppModel::flags
    bool ignored = false;           // its name is on the ignore list
    bool quitRequested = false;     // its id is in quitRequests
    bool canQuit = false;
    bool canForceQuit = false; // the model offers a Force Quit target
    std::optional<std::string> failure;
    std::optional<std::string> appName; // the application's name, which an Apps row shows
};

struct WatchRowCells {
    std::string name;
    std::optional<std::string> pid;         // "PID 42", except under Apps
    std::optional<std::string> explanation; // zombie or stopped
    QString cpu;                            // "12.5%" or "-"
    bool cpuKnown = false;
    std::string memory; // "1.5 GB" or "Unknown"
    std::string since;
    std::vector<std::string> flags; // chip texts, in order
    std::vector<bool> flagsMuted;
    // Actions, top to bottom.
    std::optional<std::string> ignoreTitle; // "Ignore" or "Unignore"
    std::string ignoreTooltip;
    bool quitRequested = false; // "Quit requested"
    bool quit = false;
    bool forceQuit = false;
    std::optional<std::string> failure;
    // Its process ended while the table held its rows: "Ended", dimmed.
    bool ended = false;

    friend bool operator==(const WatchRowCells&, const WatchRowCells&) = default;
};

inline constexpr std::string_view cpuUnavailableTooltip = "Needs a second sample";
inline constexpr std::string_view cpuUnavailableSpoken = "CPU unavailable. Needs a second sample.";

WatchRowCells presentWatchRow(const ProcessSample& sample, WatchFilter filter, const WatchRowInputs& in);
// A shown row whose process ended: its last values, without actions.
WatchRowCells endedWatchRow(WatchRowCells shown);
// Whether two rows' Actions cells show the same controls and texts.
bool sameWatchActions(const WatchRowCells& a, const WatchRowCells& b);

// "No matching processes." with a sample, "Waiting for the first sample."
// before one; nothing when rows show.
std::optional<std::string> watchEmptyText(bool hasSample, std::size_t rows);
// "0 processes", "1 process", "12 processes"; nothing before a sample.
std::optional<std::string> watchCountText(bool hasSample, std::size_t rows);

// The Name column's width for a table `width` wide: the rest after the five
// fixed columns and the insets, at least 97.
int watchNameWidth(int width);
inline constexpr int watchColumnWidths[] = {0, 60, 88, 78, 117, 110};

} // namespace bw
