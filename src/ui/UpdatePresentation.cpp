/*
 * Turns an update report into the groups, texts and button states of the Updates screen, as plain
 * values with nothing kept between calls. Rows are grouped by state alone, and body() builds the
 * groups just to learn whether one holds a row. The per-row functions go by the exact source text
 * instead: "Apps", "Homebrew" and "npm" are matched, and anything else counts as the system.
 */
#include "ui/UpdatePresentation.hpp"

#include "app/Display.hpp"

namespace bw {

UpdatePresentation::UpdatePresentation(const UpdateReport& report) {
    for (const UpdateRow& row : report.rows) {
        switch (row.state) {
        case UpdateState::available:
        case UpdateState::phased: available.push_back(row); break;
        case UpdateState::appUpdater: noFeed.push_back(row); break;
        case UpdateState::notChecked:
        case UpdateState::appStore:
        case UpdateState::newer:
        case UpdateState::noUpgrade: notes.push_back(row); break;
        // These rows join no group, so a report made only of them is clean and body() answers
        // noUpdates.
        case UpdateState::upToDate:
        case UpdateState::noOutdated: break;
        }
    }
}

namespace UpdateTexts {

Body body(const std::optional<UpdateReport>& report, bool checking) {
    // A running check matters only while there is no report; an earlier report's groups stay up
    // during a new check.
    if (!report) return checking ? Body::nothing : Body::noResults;
    return UpdatePresentation(*report).isClean() ? Body::noUpdates : Body::groups;
}

CheckButton checkButton(bool checking, bool locked) {
    return {checking ? "Checking..." : "Check now", !locked && !checking};
}

std::optional<std::string> checkedLine(const std::optional<UpdateReport>& report, bool checking) {
    if (checking || !report) return std::nullopt;
    return "Checked " + Display::date(report->checkedAt);
}

namespace {
bool isPackageManager(const UpdateRow& row) { return row.source() == "Homebrew" || row.source() == "npm"; }
} // namespace

bool isSystemRow(const UpdateRow& row) { return row.source() != "Apps" && !isPackageManager(row); }

std::string rowTitle(const UpdateRow& row) {
    const std::string name = Display::visible(row.name());
    // The raw names are compared: "eslint" from npm becomes "eslint (npm)", while npm's own row
    // stays "npm".
    if (isPackageManager(row) && row.name() != row.source()) return name + " (" + row.source() + ")";
    return name;
}

RowFacts facts(const UpdateRow& row, bool showStatus) {
    RowFacts out;
    if (showStatus) {
        out.status = row.status();
        out.statusHelp = row.help.value_or(*out.status);
    }
    if (row.source() == "npm" && row.prefix) out.checkedPrefix = row.prefix;
    if (row.source() == "Homebrew" && row.help) out.help = row.help;
    if (row.state == UpdateState::available && row.reason) out.reason = row.reason;
    return out;
}

std::vector<std::string> versionLabels(const UpdateRow& row) {
    std::vector<std::string> labels;
    if (row.installed) labels.push_back("Installed " + *row.installed);
    if (row.available) {
        const bool feed = row.source() == "Apps" && !row.canOpenApp();
        labels.push_back((feed ? "Feed " : "Available ") + *row.available);
    }
    if (row.latest) labels.push_back("Latest " + *row.latest);
    return labels;
}

RowAction action(const UpdateRow& row, bool locked) {
    // The order decides: a system row gets the updater even if it has a command, and an
    // application without a path falls through to its command.
    if (isSystemRow(row)) return {RowAction::openUpdater, !locked};
    if (row.canOpenApp() && row.appPath) return {RowAction::openApp, !locked && row.appKey.has_value()};
    if (row.command) return {RowAction::command, true};
    return {};
}

std::string noFeedLabel(std::size_t count) {
    if (count == 1) return "1 app has no update feed Brimwell can read";
    return std::to_string(count) + " apps have no update feed Brimwell can read";
}

bool dividerAbove(const std::vector<UpdateRow>& notes, std::size_t index) {
    // The bounds test comes first, so front() is not reached on an empty list.
    return index < notes.size() && notes[index].id() != notes.front().id();
}

} // namespace UpdateTexts
} // namespace bw
