/*
 * Copies engine records into the smaller structs that agents receive, shortening lists and passing
 * names, versions, signers and recorded results through agentLabel. Fix descriptions, update
 * sources and accepted package names are copied unchanged. Each constructor does its own
 * filtering, so the handlers only have to encode the result.
 */
#include "agent/AgentReplies.hpp"

#include "platform/Unicode.hpp"
#include "system/UpdatePackages.hpp"

namespace bw {
namespace {

constexpr std::size_t labelScalars = 120;

// Keeps a missing value missing, so that it is not turned into an empty label.
std::optional<std::string> label(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return agentLabel(*text);
}

} // namespace

std::string agentLabel(std::string_view text) {
    // One separator anywhere hides the whole text, not just the part around it: "tools/app"
    // becomes "(redacted)".
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
        text.starts_with('~')) {
        return "(redacted)";
    }
    return Unicode::displayText(text, labelScalars);
}

std::optional<AgentProcessState> AgentProcessState::from(const ProcessSample& sample) {
    if (!sample.state) return std::nullopt;
    return AgentProcessState{agentLabel(sample.name), sample.pid, *sample.state};
}

AgentProcessStates::AgentProcessStates(const ProcessSnapshot& snapshot)
    : sampledAt(snapshot.sampledAt), partial(snapshot.partial), unavailable(snapshot.unavailable) {
    for (const ProcessSample& sample : snapshot.samples) {
        auto state = AgentProcessState::from(sample);
        if (!state) continue;
        // Tested after the state filter and before adding, so exactly 100 qualifying samples do
        // not set partial; the 101st does.
        if (processes.size() == agentListLimit) {
            partial = true;
            break;
        }
        processes.push_back(std::move(*state));
    }
}

AgentFix::AgentFix(Fix fix, const std::optional<MaintenanceEvent>& last, bool unavailable) : id(fix) {
    const FixDetails& details = Fixes::details(fix);
    title = details.title;
    effect = details.effect;
    scope = details.scope;
    admin = details.admin;
    if (last) {
        lastRun = last->at;
        result = agentLabel(last->result.recordedText());
    }
    // Left empty otherwise, and not set to false.
    if (unavailable) historyUnavailable = true;
}

AgentApplications::App::App(const InstalledApp& app)
    : name(agentLabel(app.name)), version(label(app.version())), lastUsed(app.lastUsed),
      signer(agentLabel(app.signer.display())), size(app.size) {}

AgentApplications::AgentApplications(const ApplicationsInventory& inventory)
    : partial(!inventory.coverage.complete || inventory.apps.size() > agentListLimit) {
    for (std::size_t i = 0; i < inventory.apps.size() && i < agentListLimit; ++i) apps.emplace_back(inventory.apps[i]);
}

AgentUpdates::Update::Update(const UpdateRow& row)
    : source(row.source()), installed(label(row.installed)), available(label(row.available)),
      latest(label(row.latest)) {
    const bool homebrew = row.source() == "Homebrew";
    const bool npm = row.source() == "npm";
    // Package names such as npm's "@scope/name" contain a slash, which agentLabel would redact. A
    // name that passes safePackage is therefore kept as it is; others, and names from other
    // sources, are labelled.
    name = (homebrew || npm) && UpdateChecks::safePackage(row.name(), npm) ? row.name() : agentLabel(row.name());
    status = npm && row.state == UpdateState::noOutdated ? std::string("No outdated packages reported")
                                                         : agentLabel(row.status());
}

AgentUpdates::AgentUpdates(const std::optional<UpdateReport>& report) {
    if (!report) return;
    checkedAt = report->checkedAt;
    partial = report->rows.size() > agentListLimit;
    // Takes the first 100 rows in report order; partial was set from the full count.
    for (std::size_t i = 0; i < report->rows.size() && i < agentListLimit; ++i) updates.emplace_back(report->rows[i]);
}

} // namespace bw
