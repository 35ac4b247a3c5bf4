/*
 * Turns a peer's status into the finished texts, flags and opacities of a row, without touching a
 * widget. presentFleetRow picks the form first and fills the parts the forms share; the condensed
 * form then returns early, while the other two go on to the summary details and the issue line.
 * lastTriedText stands apart because the row calls it again with a later time on each tick.
 */
#include "ui/FleetRowPresenter.hpp"

#include "app/Display.hpp"
#include "app/FleetDisplay.hpp"
#include "fleet/FleetClientError.hpp"
#include "ui/Theme.hpp"

#include <QLocale>

#include <algorithm>

namespace bw {
namespace {

// Gives the first entry of that class, or null when the summary has none. The pointer leads into
// the summary and must not outlive it.
const ClassTotal* firstClassTotal(const FleetSummary& summary, SpotClass spotClass) {
    auto found = std::find_if(summary.byClass.begin(), summary.byClass.end(),
                              [&](const ClassTotal& total) { return total.spotClass == spotClass; });
    return found == summary.byClass.end() ? nullptr : &*found;
}

// Figures count as dated in two ways: the peer itself is stale, or a fresh peer reports that its
// last scan is old.
bool summaryDated(const FleetPeerStatus& peer, const FleetSummary& summary) {
    return peer.stale ||
           std::find(summary.alerts.begin(), summary.alerts.end(), AlertFlag::scanStale) != summary.alerts.end();
}

FleetRowDetails fleetDetailsOf(const FleetPeerStatus& peer, const FleetSummary& summary, Date now, bool compact) {
    const ClassTotal* regenerable = firstClassTotal(summary, SpotClass::regenerable);
    const ClassTotal* review = firstClassTotal(summary, SpotClass::review);
    const bool isDated = summaryDated(peer, summary);

    FleetRowDetails details;
    details.gauge.volume = summary.volume;
    // A zero from a partial count means "not known yet" and leaves the value unset. A complete
    // count of 0 is passed on as 0, and a partial count of 5 GB is passed on with the partial flag
    // set below.
    if (summary.lastScanAt && regenerable && !(regenerable->tally.allocated == 0 && regenerable->partial))
        details.gauge.reclaimable = regenerable->tally.allocated;
    if (review) details.gauge.reviewBytes = review->tally.allocated;
    details.gauge.partial = (regenerable && regenerable->partial) || (review && review->partial);
    details.gauge.stale = isDated;
    details.gauge.compact = compact;
    if (isDated && summary.lastScanAt) details.asOf = "As of " + Display::date(*summary.lastScanAt);
    if (summary.lastBackup) details.lastBackup = "Last backup " + Display::backupAge(*summary.lastBackup, now);
    if (!compact && !summary.topProcesses.empty()) {
        const ProcessSample& top = summary.topProcesses.front();
        details.topProcess = "Top process: " + FleetDisplay::remoteText(top.name);
        if (top.cpuPercent) details.topCPU = QLocale().toString(*top.cpuPercent, 'f', 1).toStdString() + "% CPU";
    }
    details.alerts = fleetAlertTexts(summary.alerts, peer.stale);
    // Dims the details just when a fresh peer sends dated figures. For a stale peer bodyOpacity
    // already dims the whole body, so this stays at 1.
    details.opacity = isDated && !peer.stale ? Theme::staleOpacity : 1;
    return details;
}

std::string peerIssueMessage(const FleetPeerStatus& peer) {
    if (!peer.issue) return "Waiting for a status update.";
    // The host is cleaned before it goes into the sentence, and the finished sentence is cleaned
    // once more.
    return FleetDisplay::remoteText(fleetIssueMessage(*peer.issue, FleetDisplay::remoteText(peer.peer.host)));
}

} // namespace

std::string lastTriedText(std::optional<Date> lastTried, Date at) {
    if (!lastTried) return "Not tried yet";
    return "Last tried " + Display::age(at.secondsSince(*lastTried)) + " ago";
}

// Texts keep the order of the flags. scanStale adds none because it shows as the "As of" date and
// the dimming instead. There is no default case, so a new flag stays silent until it gets one
// here.
std::vector<std::string> fleetAlertTexts(const std::vector<AlertFlag>& alerts, bool stale) {
    std::vector<std::string> texts;
    for (AlertFlag flag : alerts) {
        switch (flag) {
        case AlertFlag::lowSpace:
            texts.push_back(stale ? "Available was below alert line" : "Available below alert line");
            break;
        case AlertFlag::runaway: texts.push_back(stale ? "Runaway process at last contact" : "Runaway process"); break;
        case AlertFlag::longRunning:
            texts.push_back(stale ? "Long-running process at last contact" : "Long-running process");
            break;
        case AlertFlag::scanStale: break;
        }
    }
    return texts;
}

FleetRowPresentation presentFleetRow(const FleetPeerStatus& peer, Date now, bool compact) {
    FleetRowPresentation shown;
    // Staleness changes the form just in the compact case: a stale peer on the Fleet screen keeps
    // the full form and is dimmed through bodyOpacity.
    shown.form = !compact ? FleetRowForm::full : peer.stale ? FleetRowForm::condensedStale : FleetRowForm::compact;
    shown.label = FleetDisplay::remoteLabel(FleetDisplay::displayLabel(peer));

    // Stays empty both without a summary and when the volume reports no figure; either way the
    // text is "Available unknown".
    std::optional<std::int64_t> space;
    if (peer.summary) space = peer.summary->volume.reportedAvailable();
    shown.available = space ? Display::bytes(*space) + " available" + (peer.stale ? " at last contact" : "")
                            : std::string("Available unknown");
    shown.lastSeen = peer.lastSeen ? "Last seen " + Display::age(now.secondsSince(*peer.lastSeen)) + " ago"
                                   : std::string("Never seen");
    shown.lastTried = peer.lastTried;

    if (shown.form == FleetRowForm::condensedStale) {
        if (space) shown.spaceAtLastContact = Display::bytes(*space) + " at last contact";
        // A missing summary alone gives no issue line in this form, unlike the standard forms
        // below.
        if (peer.error) {
            shown.issue = peerIssueMessage(peer);
            shown.issueIsError = true;
        }
        if (peer.summary && peer.summary->lastBackup)
            shown.condensedBackup = "Last backup " + Display::backupAge(*peer.summary->lastBackup, now);
        shown.bodyOpacity = Theme::staleOpacity;
        return shown;
    }

    if (peer.summary) shown.details = fleetDetailsOf(peer, *peer.summary, now, compact);
    // A peer without a summary gets a line even when nothing failed, so the empty body is
    // explained. It counts as an error just when the peer has one, so "Waiting for a status
    // update." can appear as a plain note.
    if (!peer.summary || peer.error) {
        shown.issue = peerIssueMessage(peer);
        shown.issueIsError = peer.error.has_value();
    }
    shown.bodyOpacity = peer.stale ? Theme::staleOpacity : 1;
    return shown;
}

} // namespace bw
