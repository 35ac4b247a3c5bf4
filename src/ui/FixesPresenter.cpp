/*
 * Turns model values into plain rows of text and flags, without widgets or stored state, so equal
 * inputs give equal rows. presentFix() joins a fix's fixed details with its last-run line and its
 * status, both looked up in the same FixInputs. The background items get their rows and their hint
 * from separate functions.
 */
#include "ui/FixesPresenter.hpp"

#include "app/Display.hpp"
#include "system/FacilityProbe.hpp"

namespace bw {

std::vector<Fix> listedFixes(bool preview, const Facilities& facilities) {
    std::vector<Fix> out;
    for (Fix fix : Fixes::allCases())
        if (preview || facilities.has(FacilityProbe::facility(fix))) out.push_back(fix);
    return out;
}

FixStatus fixStatus(Fix fix, const FixInputs& in) {
    // An empty runningFix equals no fix, so it needs no test of its own. The order matters: a fix
    // being run again shows "Running..." even while an earlier error is still in the map.
    if (in.runningFix == fix) return {FixStatusKind::running, "Running..."};
    if (auto error = in.fixErrors.find(fix); error != in.fixErrors.end()) return {FixStatusKind::error, error->second};
    if (in.latestFixes) {
        if (auto event = in.latestFixes->find(fix); event != in.latestFixes->end())
            return {FixStatusKind::recorded, event->second.result.recordedText()};
    }
    return {};
}

std::string lastRunLine(Fix fix, const FixInputs& in) {
    // A history that is absent says nothing about the fix; only a loaded one without an entry
    // proves "Never run".
    if (!in.latestFixes) return "Last run unknown";
    auto event = in.latestFixes->find(fix);
    if (event == in.latestFixes->end()) return "Never run";
    return "Last run " + Display::date(event->second.at);
}

FixRow presentFix(Fix fix, const FixInputs& in) {
    const FixDetails& details = Fixes::details(fix);
    FixRow row;
    row.fix = fix;
    row.title = std::string(details.title);
    row.effect = std::string(details.effect);
    row.scope = std::string(details.scope);
    row.lastRun = lastRunLine(fix, in);
    row.button = fix == Fix::loginItems ? "Open" : "Run";
    // One running fix disables the buttons of all rows, not just its own.
    row.enabled = !in.locked && !in.runningFix;
    row.asksFirst = details.confirmation.has_value();
    row.asksPassword = details.admin;
    row.status = fixStatus(fix, in);
    return row;
}

std::optional<std::string_view> backgroundItemsHint(bool preview, const Facilities& facilities) {
    if (preview || facilities.has(Facility::loginItemsFix)) return backgroundItemsNote;
    return std::nullopt;
}

LaunchJobRow presentLaunchJob(const LaunchJob& job, bool preview) {
    LaunchJobRow row;
    row.id = job.id;
    row.label = job.label ? Display::visible(*job.label) : std::string("Unknown label");
    if (job.program) row.program = Display::path(*job.program);
    // Left empty outside the preview, which differs from "Signer unknown": the view then shows no
    // signer line.
    if (preview) row.signer = job.signer ? "Signed by " + *job.signer : std::string("Signer unknown");
    row.status = std::string(enumText(job.status));
    // When it is not known whether the program is missing, the row does not claim that it is.
    row.missing = job.missing.value_or(false);
    return row;
}

} // namespace bw
