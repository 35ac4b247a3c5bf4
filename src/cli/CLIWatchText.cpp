/*
 * Writes the text for the process, memory, fix, application, update, backup, fleet and history
 * verbs. Each function first decodes the reply into its record and returns the decode error if
 * that fails, then builds rows and leaves cleaning, cutting and alignment to table. Missing
 * figures are written as words such as "Unknown" and not as zero, so a gap cannot be mistaken for
 * a measurement.
 */
#include "agent/AgentHistory.hpp"
#include "agent/AgentReplies.hpp"
#include "cli/CLIText.hpp"
#include "cli/CLIVerbText.hpp"
#include "model/EnumText.hpp"
#include "model/FleetSummary.hpp"
#include "model/FleetWireSummary.hpp"
#include "model/ProcessSample.hpp"
#include "system/MemoryStatus.hpp"

#include <cstdio>
#include <limits>

namespace bw::CLI {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string yesNo(const std::optional<bool>& value) { return value ? (*value ? "Yes" : "No") : "Unknown"; }

// Memory counts are unsigned; one beyond the signed range shows as its end.
std::string memory(const std::optional<std::uint64_t>& count) {
    if (!count) return "Unknown";
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The clamp must come before the cast: 2^63 becomes 2^63 - 1 here, while casting it directly
    // would give a negative count.
    return ByteCountText::format(static_cast<std::int64_t>(std::min(*count, largest)), ByteCountStyle::memory);
}

std::string percent(double value) {
    char buffer[64];
    // Keeps one decimal, so 12.34 gives "12.3%" in the C locale; snprintf cuts longer output to
    // the buffer and still terminates it.
    std::snprintf(buffer, sizeof buffer, "%.1f%%", value);
    return buffer;
}

} // namespace

Text procsText(const JSON& reply, Date now) {
    auto samples = decodeJSON<std::vector<ProcessSample>>(reply);
    if (!samples) return fail(samples.error());
    Rows rows = {{"PID", "NAME", "CPU", "MEMORY", "Since start", "FLAGS"}};
    for (const ProcessSample& p : *samples) {
        std::string flags;
        // The separator is chosen before flags grows, so the first flag gets none and each later
        // one is preceded by a comma.
        for (ProcessFlag flag : p.flags) flags += (flags.empty() ? "" : ", ") + std::string(enumText(flag));
        // For a zombie this column explains the state in place of the start time.
        const std::string since = p.state == ProcessState::zombie ? std::string(explanation(ProcessState::zombie))
                                                                  : relative(p.startedAt, now);
        rows.push_back({std::to_string(p.pid), p.name, p.cpuPercent ? percent(*p.cpuPercent) : "Unknown",
                        p.memoryBytes ? ByteCountText::format(*p.memoryBytes, ByteCountStyle::memory) : "Unknown",
                        since, flags});
    }
    return table(rows);
}

Text memoryText(const JSON& reply) {
    auto status = decodeJSON<MemoryStatus>(reply);
    if (!status) return fail(status.error());
    std::string pressure = "Unknown";
    if (status->pressure) {
        pressure = std::string(enumText(*status->pressure));
        // Raises the first letter by ASCII arithmetic: 'n' is 13 past 'a' and becomes 'N'. This
        // relies on the enum text being non-empty and beginning with a lower-case ASCII letter.
        pressure[0] = static_cast<char>(pressure[0] - 'a' + 'A');
    }
    return table(
        {{"PRESSURE", "INSTALLED", "COMPRESSED", "SWAP USED"},
         {pressure, memory(status->installedBytes), memory(status->compressedBytes), memory(status->swapUsedBytes)}});
}

Text processStatesText(const JSON& reply, Date now) {
    auto states = decodeJSON<AgentProcessStates>(reply);
    if (!states) return fail(states.error());
    const std::string sampled = "Sampled " + relative(states->sampledAt, now);
    // Returns before the table, so that an unavailable list is not shown as an empty one; the
    // sample time is still given.
    if (states->unavailable) return "Process states unavailable\n" + sampled;
    Rows rows = {{"PID", "NAME", "STATE"}};
    for (const AgentProcessState& p : states->processes)
        rows.push_back({std::to_string(p.pid), p.name, std::string(explanation(p.state))});
    return sampled + (states->partial ? " (partial)" : "") + "\n" + table(rows);
}

Text fixesText(const JSON& reply, Date now) {
    auto fixes = decodeJSON<std::vector<AgentFix>>(reply);
    if (!fixes) return fail(fixes.error());
    Rows rows = {{"FIX", "ADMIN", "LAST RUN", "RESULT"}};
    for (const AgentFix& fix : *fixes) {
        // Tells a fix that never ran from one whose history could not be read. With neither a run
        // nor a result, the last two cells read "Unknown" and "Never run" when history is
        // available, but "Last run: unknown" and "Unknown" when it is not. A result that is
        // present is shown in both cases.
        const bool noHistory = fix.historyUnavailable.value_or(false);
        rows.push_back({fix.title, fix.admin ? "Yes" : "No",
                        noHistory ? "Last run: unknown" : relative(fix.lastRun, now),
                        fix.result ? *fix.result : (noHistory ? "Unknown" : "Never run")});
    }
    return table(rows);
}

Text appsText(const JSON& reply, Date now) {
    auto inventory = decodeJSON<AgentApplications>(reply);
    if (!inventory) return fail(inventory.error());
    Rows rows = {{"NAME", "VERSION", "SIZE", "SIGNATURE", "Last opened"}};
    for (const AgentApplications::App& app : inventory->apps) {
        std::string size = "Unknown";
        if (app.size) {
            const bool complete = app.size->coverage.complete;
            const SizeTally& tally = app.size->tally;
            // A partial measurement that counted nothing has no usable size. Once items were
            // counted, the amount found is shown and marked as partial.
            if (!complete && tally.items == 0) {
                size = "Unknown (partial)";
            } else {
                size = bytes(tally.allocated);
                if (tally.mayShare >= 1) size += " + " + bytes(tally.mayShare) + " may share blocks";
                if (!complete) size += " (partial)";
            }
        }
        rows.push_back({app.name, app.version.value_or("Unknown"), size, app.signer, relative(app.lastUsed, now)});
    }
    return table(rows) + (inventory->partial ? "\nPartial inventory" : "");
}

Text updatesText(const JSON& reply, Date now) {
    auto updates = decodeJSON<AgentUpdates>(reply);
    if (!updates) return fail(updates.error());
    // Without a check time, the update list is not shown even if it has entries. Past this point
    // the date is present, so the "Checked" line has a real time to phrase.
    if (!updates->checkedAt) return std::string("Not checked: no cached results");
    Rows rows = {{"SOURCE", "NAME", "INSTALLED", "AVAILABLE", "LATEST", "STATUS"}};
    for (const AgentUpdates::Update& u : updates->updates) {
        // A missing installed version is a gap in knowledge and reads "Unknown"; a missing
        // available or latest version reads "-".
        rows.push_back({u.source, u.name, u.installed.value_or("Unknown"), u.available.value_or("-"),
                        u.latest.value_or("-"), u.status});
    }
    return "Checked " + relative(updates->checkedAt, now) + "\n" + table(rows) +
           (updates->partial ? "\nPartial results" : "");
}

Text backupText(const JSON& reply, Date now) {
    auto backup = decodeJSON<BackupStatus>(reply);
    if (!backup) return fail(backup.error());
    // Every field absent: there is no backup tool on this machine.
    if (*backup == BackupStatus{}) return std::string("No backup tool on this computer");
    // Only a known false ends here. When this field is absent but another is set, the rows below
    // are still shown.
    if (backup->configured == false) return std::string("No backup set up");
    // The backup tool's settings never tell the connection or a run going
    // on: those rows are shown only when known.
    Rows rows = {{"Destination", backup->destinationName.value_or("Unknown")}};
    if (backup->connected) rows.push_back({"Connected", yesNo(backup->connected)});
    rows.push_back({"Last backup", relative(backup->lastBackup, now)});
    if (backup->running) rows.push_back({"Running", yesNo(backup->running)});
    return table(rows);
}

Text fleetText(const JSON& reply, Date now) {
    auto peers = decodeJSON<std::vector<FleetAgentPeerStatus>>(reply);
    if (!peers) return fail(peers.error());
    Rows rows = {{"COMPUTER", "AVAILABLE", "LAST SEEN", "STATE"}};
    for (const FleetAgentPeerStatus& status : *peers) {
        // -1 on the wire means the peer had no usable figure.
        std::string available = "Unknown";
        if (status.summary) {
            const FleetWireSummary::Volume& volume = status.summary->volume;
            // The figure must fit the volume: with a capacity of 500, an available 0 or 500 is
            // accepted, while -1 or 600 leaves "Unknown". A capacity below 1 is rejected as well.
            if (volume.capacity >= 1 && volume.available >= 0 && volume.available <= volume.capacity)
                available = bytes(volume.available);
        }
        // Staleness takes precedence: a stale peer that also has an error shows "Stale", and the
        // error text appears only for a peer that is not stale.
        rows.push_back({status.peer.label, available, relative(status.lastSeen, now),
                        status.stale ? "Stale" : status.error.value_or("Current")});
    }
    return table(rows);
}

// Prints one row for each total in the order of the reply; with no totals, only the heading
// remains.
Text historyText(const JSON& reply) {
    auto history = decodeJSON<AgentHistory>(reply);
    if (!history) return fail(history.error());
    Rows rows = {{"RESULT", "ITEMS", "SIZE AT SCAN"}};
    for (const AgentHistory::Total& total : history->totals)
        rows.push_back({std::string(enumText(total.result)), std::to_string(total.count), bytes(total.bytes)});
    return table(rows);
}

} // namespace bw::CLI
