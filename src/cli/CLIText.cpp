/*
 * Turns replies into terminal text. describe picks a function by verb; that function decodes the
 * JSON into a record, hands a decode error back to the caller, and builds rows for table. Since
 * table cleans and cuts its cells, row builders pass names as they come, while ids placed outside
 * a table must go through cell first. Nothing here keeps state, and the current time arrives as a
 * parameter.
 */
#include "cli/CLIText.hpp"

#include "cli/CLICommand.hpp"
#include "cli/CLIVerbText.hpp"
#include "model/AppInfo.hpp"
#include "model/DiskStatus.hpp"
#include "model/EnumText.hpp"
#include "model/Plan.hpp"
#include "model/SpotScan.hpp"
#include "platform/Unicode.hpp"

#include <algorithm>

namespace bw::CLI {

std::string safe(std::string_view text) { return Unicode::withMarks(text); }

// Cut before the marks, so none is cut short.
std::string cell(std::string_view text) { return safe(Unicode::firstCharacters(text, cellCharacters)); }

// Works in two passes, because padding needs the widest cell of a column before the first row can
// be written. The first pass cleans and counts, the second joins. With "ID" and "abcd" in one
// column the width is 4, so "ID" gets two spaces of padding and then the two-space gap.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return {};
    // The first row fixes the shape: a shorter row is filled up with empty cells, and extra cells
    // of a longer row are dropped.
    const std::size_t columns = rows.front().size();
    std::vector<std::vector<std::string>> cells;
    std::vector<std::vector<std::size_t>> counts;
    std::vector<std::size_t> widths(columns, 0);
    for (const auto& row : rows) {
        auto& cleaned = cells.emplace_back();
        auto& lengths = counts.emplace_back();
        for (std::size_t c = 0; c < columns; ++c) {
            // Widths are counted on the cleaned text, since a mark takes more characters than the
            // one it stands for and the padding must match what is printed.
            cleaned.push_back(c < row.size() ? cell(row[c]) : std::string());
            // Cleaned text is valid UTF-8, so a count always exists.
            lengths.push_back(Unicode::characterCount(cleaned.back()).value_or(cleaned.back().size()));
            widths[c] = std::max(widths[c], lengths.back());
        }
    }
    std::string text;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        if (r > 0) text += '\n';
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) text += "  ";
            text += cells[r][c];
            // The width is the maximum of these counts, so the unsigned subtraction cannot wrap
            // below zero.
            if (c + 1 < columns) text.append(widths[c] - counts[r][c], ' ');
        }
    }
    return text;
}

std::string relative(const std::optional<Date>& date, Date now) {
    return date ? RelativeTimeText::phrase(*date, now) : "Unknown";
}

// help and version are answered without looking at the reply. A verb added to the verbs list needs
// a branch here too: without one it ends in the error at the bottom, and a run without --json
// prints the generic message and exits with 1.
Result<std::string, DecodeError> describe(std::string_view verb, const JSON& reply, Date now) {
    if (verb == "help") return std::string(usage);
    if (verb == "version") return AppInfo::version();
    if (verb == "status") return statusText(reply, now);
    if (verb == "spots") return spotsText(reply);
    if (verb == "scan") return scanText(reply, now);
    if (verb == "plan") return planText(reply, now);
    if (verb == "apply") return applyText(reply, now);
    if (verb == "procs") return procsText(reply, now);
    if (verb == "memory_status") return memoryText(reply);
    if (verb == "process_states") return processStatesText(reply, now);
    if (verb == "list_fixes") return fixesText(reply, now);
    if (verb == "apps") return appsText(reply, now);
    if (verb == "updates") return updatesText(reply, now);
    if (verb == "backup") return backupText(reply, now);
    if (verb == "fleet") return fleetText(reply, now);
    if (verb == "history") return historyText(reply);
    return fail(DecodeError{DecodeErrorCode::wrongType, {}, "no text form for this verb", 0});
}

namespace {

std::string bytesOrUnknown(const std::optional<std::int64_t>& count) { return count ? bytes(*count) : "Unknown"; }

// The allocated size, and what may be shared with other files when there is any.
std::string upTo(std::int64_t allocated, std::int64_t mayShare) {
    return mayShare > 0 ? bytes(allocated) + " + may share " + bytes(mayShare) : bytes(allocated);
}

} // namespace

// The table has no heading: its first row is already data, and that row's two cells set the column
// count for the class totals appended below.
Text statusText(const JSON& reply, Date now) {
    auto status = decodeJSON<DiskStatus>(reply);
    if (!status) return fail(status.error());
    const VolumeStatus& volume = status->volume;
    // Linux has no purgeable space and no local snapshots: their rows are
    // not offered.
    std::vector<std::vector<std::string>> rows = {
        {"Volume", volume.name},
        {"Available", bytesOrUnknown(volume.reportedAvailable())},
        {"Capacity", bytes(volume.capacity)},
        {"Free now", bytes(volume.freeNow)},
        {"In Trash on this computer", status->trash ? bytes(status->trash->allocated) : "Unknown"},
        {"Sampled", relative(volume.sampledAt, now)},
        {"Last scan", relative(status->lastScanAt, now)},
    };
    for (const ClassTotal& total : status->byClass) {
        const std::string size = bytes(total.tally.allocated);
        // A partial total is only a lower bound, so it is worded as one and not shown as a plain
        // size.
        rows.push_back(
            {std::string(enumText(total.spotClass)), total.partial ? "At least " + size + " found (partial)" : size});
    }
    return table(rows);
}

// An empty list still prints the heading row.
Text spotsText(const JSON& reply) {
    auto spots = decodeJSON<std::vector<SpotInfo>>(reply);
    if (!spots) return fail(spots.error());
    std::vector<std::vector<std::string>> rows = {{"ID", "CLASS", "SPOT", "OWNER"}};
    for (const SpotInfo& spot : *spots)
        rows.push_back({spot.id, std::string(enumText(spot.spotClass)), spot.title, spot.owner});
    return table(rows);
}

// Writes one summary row for each scan, then a separate item table for each scan that has items.
Text scanText(const JSON& reply, Date now) {
    auto scans = decodeJSON<std::vector<SpotScan>>(reply);
    if (!scans) return fail(scans.error());
    std::vector<std::vector<std::string>> summary = {{"SPOT", "MEASURED", "ITEMS", "COVERAGE", "SCANNED"}};
    for (const SpotScan& scan : *scans) {
        std::string measured = bytes(scan.tally.allocated);
        std::string coverage = "Complete";
        if (!scan.coverage.complete) {
            // When a partial scan counted no items, its zero says nothing about the real size, so
            // it reads "Unknown"; with items counted, the size is a lower bound.
            measured = scan.tally.items == 0 ? "Unknown" : "At least " + measured + " found";
            coverage = "Partial ";
            for (std::size_t i = 0; i < scan.coverage.skipped.size(); ++i) {
                const SkipCount& skip = scan.coverage.skipped[i];
                // Reasons are joined with commas from the second one on: two skips with counts 3
                // and 1 end in "(3), " and "(1)".
                if (i > 0) coverage += ", ";
                coverage += std::string(enumText(skip.reason)) + " (" + std::to_string(skip.count) + ")";
            }
        }
        summary.push_back(
            {scan.spotID, measured, std::to_string(scan.tally.items), coverage, relative(scan.scannedAt, now)});
    }
    std::string text = table(summary);
    for (const SpotScan& scan : *scans) {
        if (scan.items.empty()) continue;
        std::vector<std::vector<std::string>> items = {{"ITEM ID", "UP TO", "PATH", "SELECTION"}};
        for (const ScanItem& item : scan.items) {
            // A veto is read only for an item that cannot be selected; without a veto to name, the
            // cell falls back to "Unavailable".
            const std::string selection =
                item.selectable ? "Selectable" : (item.veto ? std::string(enumText(*item.veto)) : "Unavailable");
            items.push_back({item.id, upTo(item.size.allocated, item.size.mayShare), item.displayPath, selection});
        }
        // The spot id heads the block outside any table, so it is cleaned here; table cleans the
        // item cells itself.
        text += "\n\n" + cell(scan.spotID) + "\n" + table(items);
    }
    return text;
}

// Decoding the whole plan comes first and rejects a reply that is not a plan; the opening sentence
// then uses the decoded record, while the rows below read the JSON again.
Text planText(const JSON& reply, Date now) {
    auto plan = decodeJSON<Plan>(reply);
    if (!plan) return fail(plan.error());
    std::string text = "Plan " + cell(plan->id) + ". " + std::to_string(plan->items.size()) + " items, up to " +
                       bytes(plan->upTo) + ". Expires " + relative(plan->expiresAt, now) + ".\n";
    // The rows come from the reply as sent, with the class each item has in
    // this plan; a malformed element shows empty cells.
    const auto textOf = [](const JSON* value) { return value && value->string() ? *value->string() : std::string(); };
    // A missing or non-integer number counts as 0. An item without a size therefore passes null
    // here twice and shows zero allocated bytes with no shared part.
    const auto integerOf = [](const JSON* value) { return value ? value->integer().value_or(0) : 0; };
    std::vector<std::vector<std::string>> rows = {{"ITEM ID", "CLASS", "UP TO", "PATH"}};
    if (const JSON* items = reply.find("items"); items && items->array()) {
        for (const JSON& item : *items->array()) {
            const JSON* size = item.find("size");
            const std::int64_t allocated = integerOf(size ? size->find("allocated") : nullptr);
            const std::int64_t mayShare = integerOf(size ? size->find("mayShare") : nullptr);
            rows.push_back({textOf(item.find("id")), textOf(item.find("spotClass")), upTo(allocated, mayShare),
                            textOf(item.find("displayPath"))});
        }
    }
    return text + table(rows);
}

// States other than done give a single sentence. A done plan adds the moved count, the disk
// figures when known, and a table with one row for each outcome.
Text applyText(const JSON& reply, Date now) {
    auto status = decodeJSON<PlanStatus>(reply);
    if (!status) return fail(status.error());
    std::string text = "Plan " + cell(status->planID) + ". " + std::string(enumText(status->state)) + ".";
    if (status->state != PlanState::done) return text;
    // The count is taken from the outcomes themselves: of three outcomes with two moved, the text
    // says 2, and the third appears only in the table.
    const auto moved = std::count_if(status->outcomes.begin(), status->outcomes.end(),
                                     [](const ItemOutcome& o) { return o.result == ItemResult::moved; });
    text +=
        "\nMoved " + std::to_string(moved) + " items to Trash. Size at scan was " + bytes(status->movedToTrash) + ".";
    if (moved > 0) text += "\nTrash on the same disk frees space when emptied.";
    // The sentence compares two figures, so it needs both. The finish time is part of it and is
    // left out as well when either figure is missing.
    if (status->availableBefore && status->availableAfter) {
        text += "\nAvailable before " + bytes(*status->availableBefore) + ", after " + bytes(*status->availableAfter) +
                ". Finished " + relative(status->finishedAt, now) + ".";
    }
    std::vector<std::vector<std::string>> rows = {{"ITEM ID", "RESULT", "REASON"}};
    for (const ItemOutcome& outcome : status->outcomes) {
        std::string reason;
        // A changed item gets a sentence that tells the user what to do next; other reasons use
        // their enum text, and an outcome without a reason leaves the cell empty.
        if (outcome.reason == SkipReason::changed) {
            reason = "Changed since you reviewed it. Scan again.";
        } else if (outcome.reason) {
            reason = std::string(enumText(*outcome.reason));
        }
        rows.push_back({outcome.itemID, std::string(enumText(outcome.result)), reason});
    }
    return text + "\n" + table(rows);
}

} // namespace bw::CLI
