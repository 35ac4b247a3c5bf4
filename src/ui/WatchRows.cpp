/*
 * Turns process samples into the Watch table: which rows appear, in what order, and what each cell
 * says. watchRows() filters and sorts, first folding helpers into their applications when the
 * filter is apps; presentWatchRow() then turns one sample and its inputs into cells, and
 * endedWatchRow() strips the actions from cells already shown. Nothing is kept between calls, so
 * the sort order goes in and comes back by value. The small text functions at the end depend only
 * on their arguments.
 */
#include "ui/WatchRows.hpp"

#include "app/Display.hpp"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace bw {
namespace {

bool keeps(WatchFilter filter, const ProcessSample& sample, const WatchFlags& flags) {
    // Flags are worked out only for the two filters that need them; all and apps never call this.
    auto has = [&](ProcessFlag flag) {
        const auto shown = flags(sample);
        return std::find(shown.begin(), shown.end(), flag) != shown.end();
    };
    switch (filter) {
    case WatchFilter::all: return true;
    case WatchFilter::longRunning: return has(ProcessFlag::longRunning);
    case WatchFilter::runaway: return has(ProcessFlag::runaway);
    case WatchFilter::apps: return sample.bundleID.has_value();
    }
    return true;
}

// Needs only operator<, and gives 0 for equal values so that the sort can go on to its next key.
template <class T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::string_view WatchFilters::rawValue(WatchFilter filter) {
    switch (filter) {
    case WatchFilter::all: return "All";
    case WatchFilter::longRunning: return "Long-running";
    case WatchFilter::runaway: return "Runaway";
    case WatchFilter::apps: return "Apps";
    }
    return "All";
}

// The match is exact, case included: "Apps" is found, "apps" gives nullopt.
std::optional<WatchFilter> WatchFilters::fromRawValue(std::string_view text) {
    for (WatchFilter filter : allCases)
        if (rawValue(filter) == text) return filter;
    return std::nullopt;
}

// With CPU descending then name ascending, a click on name gives name ascending, CPU descending; a
// second click only flips name. A column not yet in the order enters at the front, ascending.
// Flags and actions change nothing, since the sort has no comparison for them.
WatchSortOrder clickedHeader(WatchSortOrder order, WatchColumn column) {
    if (column == WatchColumn::flags || column == WatchColumn::actions) return order;
    if (!order.empty() && order.front().column == column) {
        order.front().ascending = !order.front().ascending;
        return order;
    }
    // A key already in the order moves to the front as it was.
    WatchSortKey moved{column, true};
    if (auto found = std::find_if(order.begin(), order.end(),
                                  [column](const WatchSortKey& key) { return key.column == column; });
        found != order.end()) {
        moved = *found;
        order.erase(found);
    }
    order.insert(order.begin(), moved);
    return order;
}

// An unknown figure counts as -1, below a real 0, so it comes first ascending and last descending.
double sortCPU(const ProcessSample& sample) { return sample.cpuPercent.value_or(-1.0); }
std::int64_t sortMemory(const ProcessSample& sample) { return sample.memoryBytes.value_or(-1); }

// Makes one row per application and adds to it the CPU and memory of the processes whose memory
// owner it is. The rows come out in sample order.
std::vector<ProcessSample> watchApplicationRows(const std::vector<ProcessSample>& samples) {
    // The application samples by pid (of a pid listed twice, its first).
    std::unordered_map<std::int32_t, const ProcessSample*> applications;
    for (const ProcessSample& sample : samples)
        if (sample.bundleID) applications.try_emplace(sample.pid, &sample);
    // Null when the sample names no owner, names itself, or names a pid that is not an application
    // here; such a sample is added to no other row.
    auto owner = [&](const ProcessSample& sample) -> const ProcessSample* {
        if (!sample.memoryOwnerPID || *sample.memoryOwnerPID == sample.pid) return nullptr;
        auto found = applications.find(*sample.memoryOwnerPID);
        return found == applications.end() ? nullptr : found->second;
    };
    std::vector<ProcessSample> rows;
    std::unordered_map<std::int32_t, std::size_t> rowOf;
    for (const ProcessSample& sample : samples) {
        // The bundleID test must come first: it guarantees that at() finds the pid. Comparing
        // addresses then drops later samples of the same pid, and an application owned by another
        // gets no row of its own.
        if (!sample.bundleID || applications.at(sample.pid) != &sample || owner(sample)) continue;
        rowOf.emplace(sample.pid, rows.size());
        rows.push_back(sample);
    }
    // A second pass, because a helper may be listed before its application and every row must
    // exist before anything is added to it.
    for (const ProcessSample& sample : samples) {
        const ProcessSample* toward = owner(sample);
        auto row = toward ? rowOf.find(toward->pid) : rowOf.end();
        if (row == rowOf.end()) continue;
        ProcessSample& app = rows[row->second];
        // An application at 2.0% with a helper at 3.0% shows 5.0%, and one with unknown CPU shows
        // 3.0%. Memory differs: an application's unknown memory stays unknown, whatever its
        // helpers use.
        if (sample.cpuPercent) app.cpuPercent = app.cpuPercent.value_or(0) + *sample.cpuPercent;
        if (sample.memoryBytes && app.memoryBytes) *app.memoryBytes += *sample.memoryBytes;
    }
    return rows;
}

std::vector<ProcessSample> watchRows(const std::vector<ProcessSample>& samples, WatchFilter filter,
                                     const WatchSortOrder& sortOrder, const WatchFlags& flags,
                                     const WatchAppNames& appNames) {
    // Declared out here because the kept pointers may point into it until the rows are copied out
    // at the end.
    std::vector<ProcessSample> applications;
    if (filter == WatchFilter::apps) applications = watchApplicationRows(samples);
    const std::vector<ProcessSample>& source = filter == WatchFilter::apps ? applications : samples;
    std::vector<const ProcessSample*> kept;
    kept.reserve(source.size());
    for (const ProcessSample& sample : source)
        if (keeps(filter, sample, flags)) kept.push_back(&sample);

    // Collation keys once per row, not once per comparison.
    const bool byName = std::any_of(sortOrder.begin(), sortOrder.end(),
                                    [](const WatchSortKey& key) { return key.column == WatchColumn::name; });
    std::vector<QCollatorSortKey> names;
    if (byName) {
        // The C locale's collator compares code points ("Xorg" before
        // "bash"); such a desktop gets the language-neutral order instead.
        QLocale locale;
        if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
        QCollator collator{locale};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare as numbers, so "worker 2" comes before "worker 10".
        collator.setNumericMode(true);
        names.reserve(kept.size());
        for (const ProcessSample* sample : kept) {
            std::optional<std::string> shown;
            // Sorts by the name presentWatchRow() is given for applications, falling back to the
            // process name.
            if (filter == WatchFilter::apps && appNames) shown = appNames(*sample);
            names.push_back(collator.sortKey(QString::fromStdString(shown.value_or(sample->name))));
        }
    }
    // Indexes are sorted rather than the pointers, because names and kept are matched by position
    // and must not move apart.
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto compare = [&](std::size_t ia, std::size_t ib) {
        const ProcessSample& a = *kept[ia];
        const ProcessSample& b = *kept[ib];
        for (const WatchSortKey& key : sortOrder) {
            int c = 0;
            switch (key.column) {
            case WatchColumn::name: c = names[ia].compare(names[ib]); break;
            case WatchColumn::cpu: c = threeWay(sortCPU(a), sortCPU(b)); break;
            case WatchColumn::memory: c = threeWay(sortMemory(a), sortMemory(b)); break;
            case WatchColumn::since: c = threeWay(a.runningSeconds, b.runningSeconds); break;
            case WatchColumn::flags:
            case WatchColumn::actions: break;
            }
            // The first key that differs decides; a tie moves on to the next key.
            if (c != 0) return key.ascending ? c < 0 : c > 0;
        }
        // Ties end at the pid, always ascending whatever the keys' directions, so equal rows do
        // not trade places between samples.
        if (a.pid != b.pid) return a.pid < b.pid;
        return a.startedAt < b.startedAt;
    };
    std::stable_sort(order.begin(), order.end(), compare);
    std::vector<ProcessSample> rows;
    rows.reserve(order.size());
    for (std::size_t i : order) rows.push_back(*kept[i]);
    return rows;
}

WatchRowCells presentWatchRow(const ProcessSample& sample, WatchFilter filter, const WatchRowInputs& in) {
    WatchRowCells out;
    // A name may hold line breaks or bidirectional controls; it is shown on
    // its one line, in its own order.
    out.name = Display::visible(filter == WatchFilter::apps && in.appName ? *in.appName : sample.name);
    if (filter != WatchFilter::apps) out.pid = "PID " + std::to_string(sample.pid);
    if (sample.state) out.explanation = std::string(explanation(*sample.state));
    if (sample.cpuPercent) {
        out.cpu = QLocale().toString(*sample.cpuPercent, 'f', 1) + QLatin1Char('%');
        out.cpuKnown = true;
    } else {
        out.cpu = QStringLiteral("-");
    }
    out.memory = sample.memoryBytes ? Display::memory(*sample.memoryBytes) : std::string("Unknown");
    // A zombie shows its explanation in place of a running time.
    out.since = sample.state == ProcessState::zombie ? std::string(explanation(ProcessState::zombie))
                                                     : Display::age(sample.runningSeconds);
    for (ProcessFlag flag : in.flags) {
        switch (flag) {
        case ProcessFlag::longRunning: out.flags.emplace_back("Long-running"); break;
        case ProcessFlag::runaway: out.flags.emplace_back("Runaway"); break;
        case ProcessFlag::ignored: out.flags.emplace_back("Ignored"); break;
        }
        // Filled in step with the flag texts, one entry each, so both lists share an index.
        out.flagsMuted.push_back(flag == ProcessFlag::ignored);
    }
    // A row without flags has no ignore button. The tooltip uses the cleaned name, so the name
    // must be set before this.
    if (!in.flags.empty()) {
        out.ignoreTitle = in.ignored ? "Unignore" : "Ignore";
        out.ignoreTooltip = "Change whether Watch flags " + out.name + ".";
    }
    // The quit request shows only while the sample has no state; once it has one, canQuit decides
    // again.
    if (in.quitRequested && !sample.state) {
        out.quitRequested = true;
    } else {
        out.quit = in.canQuit;
    }
    out.forceQuit = in.canForceQuit;
    out.failure = in.failure;
    return out;
}

// Works on its own copy: name, figures and flags stay as last shown, while everything that could
// be clicked goes.
WatchRowCells endedWatchRow(WatchRowCells shown) {
    shown.ignoreTitle.reset();
    shown.ignoreTooltip.clear();
    shown.quitRequested = false;
    shown.quit = false;
    shown.forceQuit = false;
    shown.failure.reset();
    shown.ended = true;
    return shown;
}

// Compares just the fields endedWatchRow() changes, so rows differing only in CPU or memory count
// as the same.
bool sameWatchActions(const WatchRowCells& a, const WatchRowCells& b) {
    return a.ignoreTitle == b.ignoreTitle && a.ignoreTooltip == b.ignoreTooltip && a.quitRequested == b.quitRequested &&
           a.quit == b.quit && a.forceQuit == b.forceQuit && a.failure == b.failure && a.ended == b.ended;
}

std::optional<std::string> watchEmptyText(bool hasSample, std::size_t rows) {
    if (rows > 0) return std::nullopt;
    return hasSample ? "No matching processes." : "Waiting for the first sample.";
}

std::optional<std::string> watchCountText(bool hasSample, std::size_t rows) {
    if (!hasSample) return std::nullopt;
    return std::to_string(rows) + (rows == 1 ? " process" : " processes");
}

// A width of 800 gives 235; from 662 down the result stays at 97.
int watchNameWidth(int width) { return std::max(width - 565, 97); }

} // namespace bw
