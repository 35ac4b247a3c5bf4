/*
 * Stateless functions that turn model values into the popover's texts and layout choices, so that
 * the view only has to build widgets from the results.
 */
#include "ui/MenuPopoverRules.hpp"

#include "app/Display.hpp"
#include "model/DesktopWords.hpp"

namespace bw::MenuPopoverRules {

std::string caption(bool locked) {
    std::string text(DesktopWords::thisComputer);
    return locked ? text + " / Preview data" : text;
}

// A disk status without an available figure still gives a block. The date is set only when the
// block is dimmed.
std::optional<Storage> storage(const std::optional<DiskStatus>& disk, bool stale, bool scanning) {
    if (!disk) return std::nullopt;
    Storage out;
    const auto available = disk->volume.reportedAvailable();
    out.availability = available ? Display::bytes(*available) + " available" : "Available unknown";
    out.dimmed = stale || scanning;
    if (out.dimmed) out.asOf = "As of " + Display::date(disk->volume.sampledAt);
    return out;
}

std::vector<AlertLine> alertLines(const std::vector<ActiveAlert>& alerts) {
    std::vector<AlertLine> lines;
    lines.reserve(alerts.size());
    // Order and number of the alerts are kept; red depends on the exact id, not on the text.
    for (const ActiveAlert& alert : alerts) lines.push_back({alert.body, alert.id == "lowSpace"});
    return lines;
}

// Two computers give plain rows, three a scrolling list.
PeerList peerList(std::size_t peers) {
    if (peers == 0) return PeerList::none;
    return peers < scrollFrom ? PeerList::rows : PeerList::scrolling;
}

} // namespace bw::MenuPopoverRules
