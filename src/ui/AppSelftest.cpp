/*
 * Builds the list of named yes-or-no checks that `--selftest` runs on the application's own code.
 * Plain functions in the unnamed namespace each set up fixed input, call the real display, alert,
 * selection or installer code and compare the result with exact values. AppSelftest::checks
 * gathers them in a list, adds the two rendering checks according to whether there is a screen,
 * and passes the list through guarded, which turns an exception into a failure. Checks that need
 * widgets or models test for the application and its thread first and return false without it, so
 * they fail instead of crashing.
 */
#include "ui/AppSelftest.hpp"

#include "app/AlertRule.hpp"
#include "app/AppModel.hpp"
#include "app/CLIInstaller.hpp"
#include "app/CleanupSelection.hpp"
#include "app/Display.hpp"
#include "app/GaugeSegments.hpp"
#include "app/PreviewFleetModel.hpp"
#include "fleet/FleetClientError.hpp"
#include "model/AppInfo.hpp"
#include "preview/PreviewEngine.hpp"
#include "spots/SpotCatalog.hpp"
#include "system/AppcastParser.hpp"
#include "system/VersionCompare.hpp"
#include "ui/HomeFootprintView.hpp"
#include "ui/HomeMapLayout.hpp"
#include "ui/PackageUpdatesSetting.hpp"
#include "ui/RenderWorld.hpp"
#include "ui/ReviewRenderer.hpp"
#include "ui/ReviewTargets.hpp"
#include "ui/ScreenCapture.hpp"
#include "ui/Theme.hpp"
#include "ui/UpdatePresentation.hpp"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace bw {
namespace {

// Names each folder by its position in the input, so a test can tell from a tile's name which size
// it came from, whatever order the layout puts them in. Coverage is full, so no folder counts as
// partly measured.
HomeMapLayout layOut(const std::vector<std::int64_t>& sizes) {
    std::vector<HomeFootprint> folders;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        folders.push_back({std::to_string(i), SizeTally{sizes[i], 0, 0}, Coverage::full()});
    }
    return HomeMapLayout(folders, {620, 146});
}

// An empty side column passes as well, so a caller that expects side tiles has to check their
// number itself, as the first case in homeMapLayout does.
bool sideTilesReadable(const HomeMapLayout& layout) {
    return std::all_of(layout.side.begin(), layout.side.end(),
                       [](const HomeMapLayout::Tile& t) { return t.length >= HomeMapLayout::minimumHeight; });
}

// The interface's checks run where the interface does: on the application's
// thread, or on the only thread there is before an application exists.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// On the running application, which draws (`--selftest` makes one).
bool fontsRegister() {
    // onMainThread is also true when no application exists; the cast is what fails the check then,
    // and it stops registerFonts from being reached.
    return onMainThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && Theme::registerFonts();
}

bool homeMapLowerBounds() {
    if (!onMainThread()) return false;
    // The expected texts are built with the same formatter, so this check covers the wording
    // around the number and not how bytes are written.
    const std::string b = Display::bytes(719'000'000'000);
    // Nothing was counted and the coverage is incomplete, so the true size is not known to be zero
    // and the text has to say so.
    const HomeFootprint unknown{"Unknown", SizeTally{0, 0, 0}, Coverage{false, {}}};
    return HomeFootprintView::summary(719'000'000'000, false, 0) == b + " measured" &&
           HomeFootprintView::summary(719'000'000'000, true, 3) ==
               "At least " + b + " measured. 3 folders did not finish." &&
           HomeFootprintView::size(unknown) == "Unknown (partial)";
}

// Of 1000 bytes 100 are available, so 900 / 1000 = 0.9 is occupied. Taking off the 140 reclaimable
// leaves 760 / 1000 = 0.76 as used, while occupied does not move. The comparison is exact, so a
// different order of arithmetic in GaugeSegments can fail it through rounding alone.
bool gaugeIndependentOfReclaimable() {
    const GaugeSegments g(1000, 100, 140);
    return g.used == 0.76 && g.occupied == 0.9;
}

// Only 100 of 1000 bytes are occupied, yet 1000 are given as reclaimable. The reclaimable part
// must be cut to those 100, which leaves used at 0; without the cut it would come out as (100 -
// 1000) / 1000 = -0.9.
bool gaugeClampsHatch() {
    const GaugeSegments g(1000, 900, 1000);
    return g.used == 0 && g.occupied == 0.1;
}

// The groups are listed by hand, so a new SpotGroup value is not covered until it is added here.
bool groupHeadersReadable() {
    for (const SpotGroup group :
         {SpotGroup::developer, SpotGroup::apps, SpotGroup::system, SpotGroup::files, SpotGroup::devAndICloud}) {
        const std::string name = Display::spotGroup(group);
        // std::isupper is undefined for negative values, which a plain char can hold for non-ASCII
        // text, hence the cast.
        const bool upper = !name.empty() && std::isupper(static_cast<unsigned char>(name.front()));
        // iCloud is the one accepted name that starts with a small letter.
        if (!upper && !name.starts_with("iCloud")) return false;
    }
    return Display::spotGroup(SpotGroup::files) == "Files";
}

// 34,359,738,368 is 32 × 1024³. Decimal units would give about 34 GB for the same number, so the
// test tells the two apart.
bool memoryInBinaryUnits() {
    return Display::memory(34'359'738'368) == "32 GB" && Display::memory(1'073'741'824) == "1 GB";
}

// The tally is all zeros and the flag says the read is incomplete; the flag has to win over the
// number.
bool unavailableNeverZero() { return Display::size(SizeTally{0, 0, 0}, true) == "Unknown (partial)"; }

// The badge can differ from the stored class. All three spots are stored or shown around report:
// the first two keep that class but get a review badge, while the Git one is shown as report. A
// spot gone from the catalog fails the check before its pointer is read.
bool syncedFolderBadges() {
    const SpotDefinition* conflicts = SpotCatalog::find("icloud.conflicts");
    const SpotDefinition* devFolders = SpotCatalog::find("icloud.devfolders");
    const SpotDefinition* gitEvicted = SpotCatalog::find("icloud.gitevicted");
    if (!conflicts || !devFolders || !gitEvicted) return false;
    return conflicts->info.spotClass == SpotClass::report && devFolders->info.spotClass == SpotClass::report &&
           Display::spotBadge(conflicts->info, std::nullopt) == SpotClass::review &&
           Display::spotBadge(devFolders->info, std::nullopt) == SpotClass::review &&
           Display::spotBadge(gitEvicted->info, std::nullopt) == SpotClass::report;
}

// Covers a volume of size zero, where a fraction would divide by zero, and a negative available
// count. For the latter, plain arithmetic would give (1000 + 1) / 1000, more than a full gauge, so
// occupied must be exactly 0.
bool unknownVolumeHasNoSegments() {
    const GaugeSegments empty(0, 0, 1);
    const GaugeSegments negative(1000, -1, 1);
    return !empty.isKnown && !negative.isKnown && negative.occupied == 0;
}

// Six hours are 21,600 seconds: one second less still blocks, exactly six hours allows. Both calls
// get the same now, so the time the test takes cannot shift the boundary.
bool sixHourCooldown() {
    const Date now = Date::now();
    return !AlertRule::canNotify(now.adding(-21'599), now) && AlertRule::canNotify(now.adding(-21'600), now);
}

// Checks that build widgets or fixture models need the application that
// `--selftest` makes, and its thread.
bool withApplication() { return onMainThread() && qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Compared as text, 1.10 would come before 1.9 because the character 1 sorts before 9. By
// components, 10 is greater than 9.
bool updatesOrderNumerically() {
    AppcastItem older;
    older.version = "1.9";
    older.hasReleaseURL = true;
    AppcastItem newer;
    newer.version = "1.10";
    // The system version passed below is 14.0, so this minimum has to count as met for 1.10 to be
    // chosen.
    newer.minimumSystemVersion = "14";
    newer.hasReleaseURL = true;
    const auto newest = AppcastParser::newest(
        {older, newer}, "14.0", [](const std::string& a, const std::string& b) { return compareVersions(a, b); });
    return newest && newest->version == "1.10";
}

// Sorts one row of each listed state and checks which group it lands in. upToDate and noOutdated
// belong to none of the three groups, and a report made of only those two must be clean.
bool updatesSeparateResults() {
    const auto report = [](std::initializer_list<UpdateState> states) {
        UpdateReport r;
        r.checkedAt = Date::now();
        // The row's name is the text of its state, so the expected lists below can be read as
        // lists of states.
        for (const UpdateState state : states) r.rows.emplace_back("Tests", std::string(enumText(state)), state);
        return r;
    };
    const auto names = [](const std::vector<UpdateRow>& rows) {
        std::vector<std::string> out;
        for (const UpdateRow& row : rows) out.push_back(row.name());
        return out;
    };
    using S = UpdateState;
    const UpdatePresentation shown(
        report({S::upToDate, S::appUpdater, S::newer, S::available, S::appStore, S::phased, S::noOutdated}));
    return names(shown.available) == std::vector<std::string>{"available", "phased"} &&
           names(shown.notes) == std::vector<std::string>{"newer", "appStore"} &&
           names(shown.noFeed) == std::vector<std::string>{"appUpdater"} && !shown.isClean() &&
           UpdatePresentation(report({S::upToDate, S::noOutdated})).isClean();
}

// Setting the package check before the Updates screen ever opened: stored,
// seen by a second model over the same store, and no check started.
bool packageSettingBeforeUpdates() {
    // The setting below is a real checkbox, which Qt allows only with a QApplication and on its
    // thread.
    if (!withApplication()) return false;
    // Declared before the models because they run on its executor; locals are destroyed in reverse
    // order, so it outlives them.
    RenderWorld world;
    const auto defaults = std::make_shared<MemoryUserDefaults>();
    // Each call makes a separate model over the same defaults, so the second can learn of the
    // first one's change only through the store.
    const auto makeModel = [&] {
        return std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), std::make_shared<PreviewFleetModel>(),
                                          defaults, world.executor());
    };
    const auto first = makeModel();
    PackageUpdatesSetting firstSetting(*first);
    // The start must be unchecked and without a report, or the click would not switch the setting
    // on and a later report would prove nothing.
    if (firstSetting.toggle()->isChecked() || first->updateReport()) return false;
    firstSetting.toggle()->click();
    // Lets the work queued by the click finish, so that a check wrongly started by it would have
    // had the chance to leave a report.
    world.settle();
    const auto second = makeModel();
    PackageUpdatesSetting secondSetting(*second);
    world.settle();
    if (first->updateReport() || second->updateReport()) return false;
    if (!firstSetting.toggle()->isChecked() || !secondSetting.toggle()->isChecked()) return false;
    secondSetting.toggle()->click();
    world.settle();
    // Comparing with an optional that holds false requires a stored off. A setting that was never
    // stored would be an empty optional and fail here.
    return BWSettings::load(*defaults).checkHomebrewAndNpm() == std::optional<bool>(false);
}

// Returns null when no preview scan has this id, so callers test the pointer before they read the
// fixture.
const SpotScan* sampleScan(std::string_view spotID) {
    for (const SpotScan& scan : PreviewEngine::scans())
        if (scan.spotID == spotID) return &scan;
    return nullptr;
}

// Starts from a scan that does count as measured empty and changes one aspect in each copy, so a
// failure points to a single condition.
bool onlyMeasuredEmptyCollapses() {
    const auto& scans = PreviewEngine::scans();
    const auto empty = std::find_if(scans.begin(), scans.end(), [](const SpotScan& s) { return s.isMeasuredEmpty(); });
    if (empty == scans.end()) return false;
    SpotScan unavailable = *empty;
    unavailable.sizeUnavailable = true;
    SpotScan incomplete = *empty;
    incomplete.coverage = Coverage{false, {}};
    SpotScan shared = *empty;
    shared.coverage = Coverage::full();
    // The first field stays zero and another holds 512 bytes; looking at the first one alone would
    // wrongly call this location empty.
    shared.tally = SizeTally{0, 512, 0};
    return !unavailable.isMeasuredEmpty() && !incomplete.isMeasuredEmpty() && !shared.isMeasuredEmpty();
}

// Compares the model's two figures with the class totals in the disk overview they should come
// from, then clears the scan time and expects the figure to disappear.
bool hatchCountsRegenerableOnly() {
    if (!withApplication()) return false;
    RenderWorld world;
    const auto model = world.model();
    std::vector<ClassTotal> totals;
    if (model->disk() && model->disk()->overview) totals = model->disk()->overview->reclaimableByClass;
    const auto total = [&](SpotClass spotClass) -> const ClassTotal* {
        for (const ClassTotal& t : totals)
            if (t.spotClass == spotClass) return &t;
        return nullptr;
    };
    const ClassTotal* regenerable = total(SpotClass::regenerable);
    const ClassTotal* review = total(SpotClass::review);
    // A class without a total has to give no value at all; a reported 0 would not match.
    const auto matches = [](std::optional<std::int64_t> bytes, const ClassTotal* t) {
        return t ? bytes == t->tally.allocated : !bytes;
    };
    if (!matches(model->reclaimable(), regenerable) || !matches(model->reviewBytes(), review)) return false;
    // Without this test a missing regenerable total would match a missing figure above, and the
    // check would pass on nothing.
    if (!regenerable || regenerable->tally.mayShare != 0) return false;
    if (auto disk = model->disk()) {
        // The overview with its totals stays in place. Only the time of the last scan goes, which
        // must be enough to make reclaimable unknown.
        disk->lastScanAt.reset();
        model->setDisk(std::move(disk));
    }
    return !model->reclaimable() && !model->partial();
}

// Gives one of three items a review override and another a veto, so the bulk toggle may pick only
// the third.
bool bulkSelectionSkipsOverrides() {
    if (!withApplication()) return false;
    RenderWorld world;
    const auto model = world.model();
    const auto found = model->scans().find("xcode.deriveddata");
    // The indexes 0 to 2 below rely on exactly three items, so a changed fixture fails here before
    // it is indexed.
    if (found == model->scans().end() || found->second.items.size() != 3) return false;
    SpotScan scan = found->second;
    scan.scanID = "selection-test";
    scan.items[0].spotClassOverride = SpotClass::review;
    scan.items[1].veto = SkipReason::inUse;
    model->installScans({{scan.spotID, scan}});
    // Nothing may be selected by installing a scan; otherwise the count after the toggle would not
    // show what the toggle did.
    if (!model->selection().items.empty()) return false;
    model->toggleRegenerableItems("xcode.deriveddata");
    const auto& items = model->selection().items;
    return items.size() == 1 && items[0].id == scan.items[2].id &&
           model->selection().upTo == scan.items[2].size.allocated;
}

// Asks the eligibility rule about one selectable and one vetoed item of the same spot. The fixture
// has to contain both kinds, or the check fails rather than passing untested.
bool reviewNeedsIndividualSelection() {
    const auto& catalog = PreviewEngine::catalog();
    const auto spot =
        std::find_if(catalog.begin(), catalog.end(), [](const SpotInfo& s) { return s.id == "dev.worktrees"; });
    const SpotScan* scan = sampleScan("dev.worktrees");
    if (spot == catalog.end() || !scan) return false;
    const auto selectable =
        std::find_if(scan->items.begin(), scan->items.end(), [](const ScanItem& i) { return i.selectable; });
    const auto vetoed =
        std::find_if(scan->items.begin(), scan->items.end(), [](const ScanItem& i) { return i.veto.has_value(); });
    if (selectable == scan->items.end() || vetoed == scan->items.end()) return false;
    return CleanupSelection::eligible(*spot, *selectable) && !CleanupSelection::eligible(*spot, *vetoed);
}

// Raising the low-space limit by 5 changes a value but switches no condition on, so it must not
// count. Only turning on the long-running alert does.
bool permissionFollowsNewCondition() {
    const BWSettings s;
    BWSettings t = s;
    t.setAlertLowSpaceGB(s.alertLowSpaceGB() + 5);
    if (AlertRule::newlyEnabled(s, s) || AlertRule::newlyEnabled(s, t)) return false;
    t.setAlertLongRunning(true);
    return AlertRule::newlyEnabled(s, t);
}

// Keeps the order of the alerts, so comparing the lists also fixes the order in which they are
// reported.
std::vector<std::string> alertIDs(const std::vector<ActiveAlert>& alerts) {
    std::vector<std::string> ids;
    for (const ActiveAlert& alert : alerts) ids.push_back(alert.id);
    return ids;
}

// Uses the default low-space limit, which 25 GB has to fall under for the first alert to appear.
// The ignored node process must be left out, which leaves python3 as the only long-running one.
bool localAlertsUseMeasuredSpace() {
    BWSettings settings;
    settings.setAlertLongRunning(true);
    settings.setProcessIgnoreList({"node"});
    VolumeStatus volume = PreviewEngine::volume();
    volume.available = 25 * PreviewEngine::GB;
    const Date now = Date::now();
    const auto current =
        AlertRule::active(settings, volume, false, PreviewEngine::samples(), {}, {}, now, BackupStatus{});
    // The same volume and samples with the third argument true must raise nothing, process alerts
    // included.
    const auto stale = AlertRule::active(settings, volume, true, PreviewEngine::samples(), {}, {}, now, BackupStatus{});
    return alertIDs(current) == std::vector<std::string>{"lowSpace", "long.python3"} && stale.empty();
}

// The limit of 5 minutes is 300 seconds: 301 seconds offline raises the alert, exactly 300 does
// not.
bool peerAlertsUseElapsedTime() {
    if (!onMainThread()) return false;
    BWSettings settings;
    settings.setAlertPeerOfflineMinutes(5);
    const auto& peers = PreviewFleetModel::initialPeers();
    if (peers.size() < 2) return false;
    const Date now = Date::now();
    FleetPeerStatus a = peers[0];
    if (a.summary) a.summary->alerts = {AlertFlag::lowSpace};
    FleetPeerStatus b = peers[1];
    // With no last-seen time, the offline time for this peer can come only from the map of peer
    // ids to dates given to AlertRule.
    b.lastSeen.reset();
    FleetPeerStatus c = b;
    c.peer.id = "rejected";
    // A peer that fails with an auth error must not be listed as offline, even though it was last
    // seen 600 seconds ago.
    c.error = std::string(enumText(FleetClientError::auth));
    c.lastSeen = now.adding(-600);
    const auto first = AlertRule::active(settings, std::nullopt, false, {}, {a, b, c}, {{b.peer.id, now.adding(-301)}},
                                         now, BackupStatus{});
    if (alertIDs(first) != std::vector<std::string>{"peerLowSpace." + a.peer.id, "offline." + b.peer.id}) return false;
    return AlertRule::active(settings, std::nullopt, false, {}, {b}, {{b.peer.id, now.adding(-300)}}, now,
                             BackupStatus{})
        .empty();
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings a failed write into the result; the stream's destructor would drop the
    // error.
    return static_cast<bool>(out.flush());
}

// Gives no value when the file cannot be opened, and an empty string when it exists but is empty,
// so a test can tell the two apart.
std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The link installer in a folder of its own, removed whatever happens.
bool cliInstallerIsIdempotent() {
    // Walks the link through its states in order: absent, taken by another file, installed, then
    // seen from a different binary. Each step depends on what the one before left in the folder.
    if (!onMainThread()) return false;
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "brimwell-selftest-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
    // writable buffer; the real name is known only afterwards.
    if (error || !::mkdtemp(pattern.data())) return false;
    const std::string folder = pattern;
    // The destructor runs at every return below. It takes the overload with an error code because
    // an exception from a destructor would end the program.
    struct Removed {
        std::string path;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{folder};
    using State = MacActions::CLIState;
    const std::string binary = folder + "/Brimwell";
    const std::string link = folder + "/" + std::string(AppInfo::cliName);
    if (!writeText(binary, "fixture") || MacActions::cliState(binary, link) != State::notInstalled()) return false;
    if (!writeText(link, "existing") || MacActions::cliState(binary, link) != State::otherFile()) return false;
    const auto refused = MacActions::installCLI(binary, folder);
    if (refused || refused.error().kind != MacActions::CLIInstallError::Kind::existingEntry) return false;
    // Refusing is not enough: the file that was in the way must still have its old content.
    if (readText(link) != std::optional<std::string>("existing")) return false;
    // remove also returns false without an error when nothing was there, so this confirms that the
    // file existed until now.
    if (!std::filesystem::remove(link, error) || error) return false;
    // The second call finds the link made by the first and must succeed too, which is the
    // idempotent part.
    if (!MacActions::installCLI(binary, folder) || !MacActions::installCLI(binary, folder)) return false;
    if (std::filesystem::read_symlink(link, error) != binary || error) return false;
    if (MacActions::cliState(binary, link) != State::installed()) return false;
    // The link still leads to the first binary. Asked on behalf of another path, the state has to
    // name the binary the link really points to.
    return MacActions::cliState(folder + "/Other Brimwell", link) == State::otherCopy(binary);
}

// The cache scan's total must report nothing as possibly shared, although its code_sign_clone item
// carries 1.3 GB of it. The two levels are checked apart because they differ on purpose in this
// fixture.
bool previewFixturesHonest() {
    const SpotScan* worktrees = sampleScan("dev.worktrees");
    const SpotScan* clones = sampleScan("browser.cache");
    if (!worktrees || worktrees->tally.allocated != 52'000'000'000) return false;
    if (!clones || clones->tally.mayShare != 0) return false;
    const bool clone = std::any_of(clones->items.begin(), clones->items.end(), [](const ScanItem& i) {
        return i.name == "code_sign_clone" && i.size.mayShare == 1'300'000'000;
    });
    const auto& home = PreviewEngine::home();
    return clone &&
           std::all_of(home.begin(), home.end(), [](const HomeFootprint& f) { return f.tally.mayShare == 0; }) &&
           PreviewEngine::snapshots().size() == 3;
}

// The Overview drawn offscreen at 900 × 690, dark: the right size, a PNG of
// some substance, and more than one colour.
bool overviewRendersOffscreen() {
    if (!withApplication()) return false;
    (void)Theme::registerFonts();
    RenderWorld world;
    const auto model = world.model();
    const auto view = ReviewTargets::overviewScreen(*model);
    // A scale of 1 makes one image pixel per unit of the view, which is why the image must measure
    // exactly 900 by 690.
    const QImage image = ScreenCapture::capture(*view, {900, 690}, Appearance::dark, 1);
    if (image.isNull() || image.width() != 900 || image.height() != 690) return false;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.size() <= 5000) return false;
    // One fixed 32-bit format without transparency makes the pixel values directly comparable.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.pixel(x, y) != first) return true;
    // Reached only when every pixel equals the top left one, which means that nothing was drawn on
    // the background.
    return false;
}

// A check that throws has failed: its FAIL line is the report.
std::vector<SelftestCheck> guarded(std::vector<SelftestCheck> list) {
    for (SelftestCheck& check : list) {
        // The old function is moved into the capture before the assignment takes place, so the
        // wrapper calls the original check and not itself.
        check.run = [run = std::move(check.run)]() noexcept {
            try {
                return run();
            } catch (...) {
                return false;
            }
        };
    }
    return list;
}

} // namespace

// The first case folds the five smallest of nine sizes, 5, 4, 3, 1 and 0, under the names 4 to 8,
// and keeps two tiles at the side. The folded block has to reach the minimum height like the side
// tiles.
bool AppSelftest::homeMapLayout() {
    const HomeMapLayout folds = layOut({42, 24, 12, 9, 5, 4, 3, 1, 0});
    std::vector<std::string> folded;
    for (const auto& f : folds.folded) folded.push_back(f.name);
    if (folds.side.size() != 2 || folded != std::vector<std::string>{"4", "5", "6", "7", "8"} ||
        !sideTilesReadable(folds) || folds.foldedHeight < HomeMapLayout::minimumHeight) {
        return false;
    }
    // With 93 of 100 in one folder, the other two are too small for side tiles: both fold, and the
    // side width must be exactly 64.
    const HomeMapLayout narrow = layOut({93, 5, 2});
    if (narrow.main.size() != 1 || !narrow.side.empty() || narrow.sideWidth != 64 || narrow.folded.size() != 2) {
        return false;
    }
    // These sizes are not in descending order, so the minimum heights have to hold without the
    // caller sorting first.
    const HomeMapLayout sorted = layOut({40, 12, 20, 18, 4, 3, 3});
    return sorted.foldedHeight >= HomeMapLayout::minimumHeight && sideTilesReadable(sorted);
}

std::vector<SelftestCheck> AppSelftest::checks() {
    // getenv returns null for an unset variable, which must not be turned into a string; it
    // becomes an empty optional instead.
    const char* allowSkip = std::getenv("BW_ALLOW_SKIP");
    // The line is a string_view and need not end in a zero byte, so printf is given its length.
    return checks(&ReviewRenderer::hasWindowServer, allowSkip ? std::optional<std::string>(allowSkip) : std::nullopt,
                  [](std::string_view line) { std::printf("%.*s\n", static_cast<int>(line.size()), line.data()); });
}

std::vector<SelftestCheck> AppSelftest::checks(const std::function<bool()>& hasWindowServer,
                                               const std::optional<std::string>& allowSkip,
                                               const std::function<void(std::string_view)>& print) {
    std::vector<SelftestCheck> list = {
        {"Update checks order 1.10 after 1.9 by numeric version components", updatesOrderNumerically},
        {"App registers bundled Overpass fonts", fontsRegister},
        {"Package checks can be enabled in Settings before Updates opens", packageSettingBeforeUpdates},
        {"Updates separate available results, notes, and apps without a readable feed", updatesSeparateResults},
        {"The home map folds small tiles and keeps its side column readable", &AppSelftest::homeMapLayout},
        {"The home map names incomplete measurements as lower bounds", homeMapLowerBounds},
        {"Gauge keeps Available independent of reclaimable", gaugeIndependentOfReclaimable},
        {"Gauge clamps the hatch to occupied space", gaugeClampsHatch},
        {"Clean up group headers use display names, not API ids", groupHeadersReadable},
        {"Memory uses binary units, as the Linux kernel reports them", memoryInBinaryUnits},
        {"Unavailable reads never render as zero", unavailableNeverZero},
        {"Only measured, empty locations can be collapsed", onlyMeasuredEmptyCollapses},
        {"Conflict copies and synced build folders show Check first and Git files not downloaded Info only, their "
         "stored classes unchanged",
         syncedFolderBadges},
        {"Unknown volume has no gauge segments", unknownVolumeHasNoSegments},
        {"The hatch includes regenerable allocation only and stays unknown before a scan", hatchCountsRegenerableOnly},
        {"Regenerable bulk selection skips review overrides and vetoed items", bulkSelectionSkipsOverrides},
        {"Review requires individual selection and vetoed items cannot be chosen", reviewNeedsIndividualSelection},
        {"App alert notifications have a six-hour cooldown", sixHourCooldown},
        {"Alert permission follows a newly enabled condition", permissionFollowsNewCondition},
        {"Local alerts use measured space and current process flags", localAlertsUseMeasuredSpace},
        {"Peer alerts use current low space and elapsed offline time", peerAlertsUseElapsedTime},
        {"App CLI installer is idempotent, preserves existing files and reports its state", cliInstallerIsIdempotent},
        {"App Preview worktree and clone fixtures stay honest", previewFixturesHonest},
    };
    // The screen is probed once, while the list is built, and both rendering checks use that
    // answer when they run later.
    const bool missing = !hasWindowServer();
    // An empty optional is not equal to "1", so an unset variable never allows the skip.
    if (missing && allowSkip == "1") {
        print("SKIPPED (sandbox): App offscreen rendering requires a display server.");
        return guarded(std::move(list));
    }
    // The printer is captured by copy because the check runs after this function has returned,
    // when the caller's argument may be gone.
    list.push_back({"App renders a non-empty Overview offscreen", [missing, print] {
                        if (!missing) return overviewRendersOffscreen();
                        print("App offscreen rendering requires a display server.");
                        return false;
                    }});
    list.push_back({"Every sidebar screen and Settings tab keeps its native window size",
                    [missing] { return !missing && withApplication() && ReviewRenderer::checkWindowSizes(); }});
    return guarded(std::move(list));
}

} // namespace bw
