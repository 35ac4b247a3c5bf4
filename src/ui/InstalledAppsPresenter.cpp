/*
 * Turns model values into the selections, flags and strings the Apps screen shows; it touches no
 * widget and keeps no state between calls. A selection is a key rather than a pointer, so it has
 * to be looked up in the current inventory whenever the application itself is needed. The view
 * resolves the key with selectedApp() and passes the result, one AppsInputs snapshot and the last
 * leftovers answer to presentAppDetails(). The removal review has its own path, from an
 * AppTrashReview to ready lines of text.
 */
#include "ui/InstalledAppsPresenter.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "model/FSPath.hpp"
#include "ui/CleanupPanelsPresenter.hpp"

#include <algorithm>

namespace bw {
namespace {

// A missing inventory lists nothing, so selectionAfterRefresh() drops a selection when the
// inventory is gone.
bool listed(const std::optional<ApplicationsInventory>& inventory, const AppInventoryKey& key) {
    return inventory && std::any_of(inventory->apps.begin(), inventory->apps.end(),
                                    [&](const InstalledApp& app) { return app.id() == key; });
}

AppSelection firstApp(const std::optional<ApplicationsInventory>& inventory) {
    if (!inventory || inventory->apps.empty()) return std::nullopt;
    return inventory->apps.front().id();
}

// The container test comes first, so a container reads as unknown even if it carries a size. For
// the rest, incomplete coverage makes Display::size mark the figure as partial.
std::string leftoverCaption(const AppLeftover& leftover) {
    if (leftover.container) return "Size unknown. This folder may hold documents.";
    if (leftover.size) return Display::size(leftover.size->tally, !leftover.size->coverage.complete);
    return "Unknown";
}

} // namespace

AppSelection initialAppSelection(bool preview, const std::optional<ApplicationsInventory>& inventory) {
    return preview ? firstApp(inventory) : std::nullopt;
}

AppSelection appearedSelection(AppSelection selection, const std::optional<ApplicationsInventory>& inventory) {
    return selection ? selection : firstApp(inventory);
}

// An empty selection stays empty here; only appearedSelection() falls back to the first
// application.
AppSelection selectionAfterRefresh(AppSelection selection, const std::optional<ApplicationsInventory>& inventory) {
    if (selection && !listed(inventory, *selection)) return std::nullopt;
    return selection;
}

// The pointer leads into the inventory passed in, so it must not be kept after that inventory is
// replaced or destroyed.
const InstalledApp* selectedApp(const std::optional<ApplicationsInventory>& inventory, const AppSelection& selection) {
    if (!inventory || !selection) return nullptr;
    for (const InstalledApp& app : inventory->apps)
        if (app.id() == *selection) return &app;
    return nullptr;
}

AppRow presentAppRow(const InstalledApp& app) {
    AppRow row;
    row.name = Display::visible(app.name);
    const auto version = app.version();
    row.version = version ? "Version " + *version : std::string("Version unknown");
    row.lastOpened = app.lastUsed ? "Last opened " + Display::date(*app.lastUsed) : std::string("Last opened unknown");
    row.size = app.size ? Display::size(app.size->tally, !app.size->coverage.complete) : std::string("Unknown");
    return row;
}

// The sum is 400 + 14 + 265 = 679, so a width of 679 gives two columns and 678 stacks them.
bool appsSideBySide(int width) { return width >= appListMinimum + appColumnsSpacing + appDetailsMinimum; }

AppsHeader presentAppsHeader(const AppsInputs& in) {
    AppsHeader out;
    out.openTrash = in.moved;
    out.refreshEnabled = !in.locked && !in.loading && !in.busy;
    out.loading = in.loading;
    // Without an inventory both flags stay false, so the screen does not claim that there are no
    // apps before a list exists.
    if (in.inventory) {
        out.partial = !in.inventory->coverage.complete;
        out.empty = in.inventory->apps.empty();
    }
    return out;
}

AppDetails presentAppDetails(const InstalledApp& app, const AppsInputs& in,
                             const std::optional<LeftoversAnswer>& answer) {
    AppDetails out;
    out.name = Display::visible(app.name);
    out.path = Display::path(app.path);
    out.signer = app.signer.display();
    // Needs both the file and the bundle ID. InstalledAppsView::startLeftovers() makes the same
    // test, so change the two together.
    const bool identified = app.file.has_value() && app.bundleID().has_value();
    const bool isProtected = app.isProtected();
    out.moveEnabled = !in.locked && !isProtected && identified && !in.busy;
    // Protection is named before a missing identity, and only one note is shown. In a preview a
    // missing identity gets no note, although it still turns the move off.
    if (isProtected) {
        out.note = "Apple apps and Brimwell are protected.";
    } else if (!in.preview && !identified) {
        out.note = "App identity is unavailable.";
    }
    out.revealEnabled = !in.locked;

    std::optional<AppLeftoverInventory> report;
    // The key must match, so an answer held for another application counts as no answer yet.
    const bool answered = answer && answer->key == app.id();
    if (in.preview) {
        report = sampleLeftovers(app);
    } else if (answered && answer->report) {
        report = answer->report;
    } else if (!identified || answered) {
        // Either no report can be expected without an identity, or the answer came back without
        // one. Waiting on would leave the spinner up for good.
        out.leftovers = LeftoversState::couldNotCheck;
        return out;
    } else {
        out.leftovers = LeftoversState::loading;
        return out;
    }
    out.leftovers = LeftoversState::report;
    // Complete and empty gives "None found."; incomplete and empty gives both the partial note and
    // the could-not-check line; complete with items gives no note.
    if (report->coverage.complete) {
        if (report->items.empty()) out.reportNotes.emplace_back("None found.");
    } else {
        out.reportNotes.emplace_back("Partial report. Some folders could not be checked.");
        if (report->items.empty()) out.reportNotes.emplace_back(couldNotCheckLeftovers);
    }
    for (const AppLeftover& leftover : report->items)
        out.rows.push_back({Display::path(leftover.path), leftover.path, leftoverCaption(leftover)});
    return out;
}

AppLeftoverInventory sampleLeftovers(const InstalledApp& app) {
    AppLeftoverInventory out;
    out.coverage = Coverage::full();
    const auto bundleID = app.bundleID();
    // Any other application gets an empty list with full coverage, which presentAppDetails() words
    // as "None found."
    if (app.name != AppModel::sampleAppName || !bundleID) return out;
    out.items.push_back({"~/Library/Application Support/" + *bundleID,
                         ReportSize{SizeTally{26'214'400, 0, 0}, Coverage::full()}, false});
    out.items.push_back({"~/Library/Containers/" + *bundleID, std::nullopt, true});
    return out;
}

// displayPath takes the raw path, because presentAppRemoval() applies Display::path itself.
// Without a known size the tally keeps its default.
AppTrashReview sampleAppReview(const InstalledApp& app) {
    AppTrashReview review;
    review.item.id = app.path;
    review.item.name = app.name;
    review.item.displayPath = app.path;
    if (app.size) review.item.size = app.size->tally;
    review.signer = app.signer;
    review.generation = app.generation;
    if (app.metadata) review.metadata = *app.metadata;
    return review;
}

// Only the first URL is tried, so a matching second one selects nothing. The match is exact,
// against the path as the inventory stores it.
AppSelection droppedApp(const std::optional<ApplicationsInventory>& inventory, const QList<QUrl>& urls) {
    if (!inventory || urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    const std::string path = FSPath::normalize(urls.front().toLocalFile().toStdString());
    for (const InstalledApp& app : inventory->apps)
        if (app.path == path) return app.id();
    return std::nullopt;
}

AppRemovalLines presentAppRemoval(const AppTrashReview& review, const BackupStatus& backup, Date now,
                                  const std::optional<DiskStatus>& disk) {
    AppRemovalLines out;
    out.name = Display::visible(review.item.name);
    out.path = Display::path(review.item.displayPath);
    out.size = "Size on disk: " + Display::size(review.item.size, false);
    out.signer = review.signer.display();
    out.backup = Display::backupReview(backup, now);
    // An unknown disk status leaves the notice out, just as a disk without snapshots does.
    if (disk && !disk->snapshots.empty()) out.snapshot = std::string(snapshotNotice);
    for (const std::string& name : review.relatedApps)
        out.related.push_back("A related app may be running: " + Display::visible(name));
    return out;
}

} // namespace bw
