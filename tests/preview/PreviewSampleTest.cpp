/*
 * Pins the sample data behind PreviewEngine's static accessors, so a change to a figure, text or
 * id in the sample must be made here as well. The tests read the shared catalog, scans and machine
 * records by reference and compare them with literal values. Dates are written as offsets from
 * P::now(), the sample's own time, so the results do not depend on the day of the run. Catalog
 * rows and scans are matched by position, and the snapshot scan mirrors the snapshot list in the
 * same way. The last test checks from several threads that the accessors hand out one object.
 */
#include "preview/PreviewEngine.hpp"
#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

namespace bw {
namespace {

using P = PreviewEngine;
constexpr std::int64_t GB = P::GB;
constexpr std::int64_t MB = P::MB;

// Returns a reference into the shared scan list, or to a static empty scan when the id is unknown.
// ADD_FAILURE records the miss without ending the test, so callers go on with the empty scan;
// reading its items with at() then throws instead of running past the end.
const SpotScan& scanOf(std::string_view spotID) {
    const auto& scans = P::scans();
    auto found = std::find_if(scans.begin(), scans.end(), [&](const SpotScan& s) { return s.spotID == spotID; });
    static const SpotScan none;
    if (found == scans.end()) {
        ADD_FAILURE() << "no scan of " << spotID;
        return none;
    }
    return *found;
}

TEST(PreviewSample, CatalogAndScansCounts) {
    const auto& catalog = P::catalog();
    const auto& scans = P::scans();
    // Both sizes are asserted because the loop below indexes scans with the catalog's index.
    ASSERT_EQ(catalog.size(), 46u);
    ASSERT_EQ(scans.size(), 46u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        ids.insert(catalog[i].id);
        EXPECT_EQ(scans[i].spotID, catalog[i].id) << i;
        // Rows 0 to 40 must show exactly one root. Rows 41 to 45, compared with SpotCatalog in the
        // next test, are exempt.
        if (i < 41) {
            EXPECT_EQ(catalog[i].rootsDisplay.size(), 1u) << catalog[i].id;
        }
    }
    // The set drops repeats, so a size of 46 proves that no two rows share an id.
    EXPECT_EQ(ids.size(), 46u);

    std::size_t holding = 0, items = 0;
    for (const SpotScan& scan : scans) {
        // Counts scans with at least one item. With 16 of 46 holding the 29 items, the other 30
        // scans are present but empty.
        holding += scan.items.empty() ? 0 : 1;
        items += scan.items.size();
        EXPECT_EQ(scan.scannedAt, P::now());
        EXPECT_FALSE(scan.sizeUnavailable.has_value());
    }
    EXPECT_EQ(holding, 16u);
    EXPECT_EQ(items, 29u);
}

TEST(PreviewSample, CatalogTexts) {
    // Whole rows are compared, so a changed word in a text fails the test. The values are
    // positional; the eighth is the optional command, std::nullopt where the row has none.
    const auto& catalog = P::catalog();
    // A fixed row with an owner command, one without, a download row and the
    // rows taken over from the application's catalog.
    EXPECT_EQ(catalog[5], (SpotInfo{"dev.coresim.devices",
                                    "Simulator devices",
                                    SpotGroup::developer,
                                    SpotClass::owner,
                                    "Xcode",
                                    "Simulator owns the device data.",
                                    "Create a new device in Xcode.",
                                    "xcrun simctl list devices",
                                    {"~/Library/Developer/CoreSimulator/Devices"}}));
    EXPECT_EQ(catalog[17], (SpotInfo{"mail.downloads",
                                     "Mail Downloads",
                                     SpotGroup::apps,
                                     SpotClass::review,
                                     "Mail",
                                     "These are local copies of attachments.",
                                     "Mail can download attachments that are still on the server.",
                                     std::nullopt,
                                     {"~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads"}}));
    EXPECT_EQ(catalog[30], (SpotInfo{"pm.npm",
                                     "npm downloads",
                                     SpotGroup::developer,
                                     SpotClass::regenerable,
                                     "npm",
                                     "The tool can recreate this cache.",
                                     "npm downloads or builds these files again.",
                                     std::nullopt,
                                     {"~/.npm/_cacache"}}));
    EXPECT_EQ(catalog[40].id, "pm.homebrew.downloads");
    EXPECT_EQ(catalog[40].rebuiltBy, "Homebrew downloads or builds these files again.");
    // The order matters: entry i must be catalog row 41 + i, so the last id here belongs to row
    // 45.
    const std::vector<std::string> shared{"icloud.conflicts", "icloud.devfolders", "icloud.gitevicted",
                                          "agents.sessions", "agents.browsers"};
    for (std::size_t i = 0; i < shared.size(); ++i) {
        EXPECT_EQ(catalog[41 + i], SpotCatalog::find(shared[i])->info) << shared[i];
    }
}

// The scans the sample's figures hang on, as the sample describes them.
TEST(PreviewSample, ScanTable) {
    // Holds the expected item count beside the tally because the two can differ, as they do for
    // local snapshots.
    struct Row {
        std::string_view spot;
        std::size_t items;
        SizeTally tally;
        Coverage coverage;
    };
    const Coverage full = Coverage::full();
    // Incomplete coverage tells "could not look" from "nothing there": mail and xcode.previews
    // both hold no items, but only mail carries this skip reason.
    const Coverage fda{false, {SkipCount{SkipReason::needsFullDiskAccess, 1}}};
    const Coverage dataless{false, {SkipCount{SkipReason::dataless, 3}}};
    // A tally is given as allocated bytes, possibly shared bytes and item count. The three items
    // of snapshots.local have no known size and are left out of its tally altogether, giving {0,
    // 0, 0}. In browser.cache the item with only shared bytes still counts, so the tally says 3
    // items.
    const Row rows[] = {
        {"browser.cache", 3, {2'900 * MB, 0, 3}, full},
        {"trash", 2, {8'400 * MB, 0, 2}, full},
        {"dev.worktrees", 3, {52 * GB, 0, 3}, full},
        {"snapshots.local", 3, {0, 0, 0}, full},
        {"ios.backups", 0, {0, 0, 0}, fda},
        {"mail", 0, {0, 0, 0}, fda},
        {"icloud.devfolders", 2, {1'660 * MB, 0, 2}, dataless},
        {"xcode.deriveddata", 3, {38 * GB, 0, 3}, full},
        {"xcode.previews", 0, {0, 0, 0}, full},
    };
    for (const Row& row : rows) {
        const SpotScan& scan = scanOf(row.spot);
        EXPECT_EQ(scan.items.size(), row.items) << row.spot;
        EXPECT_EQ(scan.tally, row.tally) << row.spot;
        EXPECT_EQ(scan.coverage, row.coverage) << row.spot;
    }

    // One browser item reports shared bytes that the tally leaves out.
    EXPECT_EQ(scanOf("browser.cache").items.at(1).size, (SizeTally{0, 1'300 * MB, 1}));
    // Trash items cannot be selected, yet their 8'400 MB stay in the scan's tally. Selectability
    // affects what can be reclaimed, not what is measured.
    for (const ScanItem& item : scanOf("trash").items) EXPECT_FALSE(item.selectable) << item.name;
    const auto& worktrees = scanOf("dev.worktrees").items;
    EXPECT_TRUE(worktrees.at(0).selectable && worktrees.at(1).selectable);
    // An item that cannot be selected says why in two ways: a veto for code to test and a note for
    // people to read.
    EXPECT_FALSE(worktrees.at(2).selectable);
    EXPECT_EQ(worktrees.at(2).veto, SkipReason::notSelectable);
    EXPECT_EQ(worktrees.at(2).note, "Uncommitted changes.");

    const ScanItem& conflict = scanOf("icloud.conflicts").items.at(0);
    EXPECT_EQ(conflict.displayPath, "~/Library/Mobile Documents/com~apple~CloudDocs/Sample/Field Notes 2.pdf");
    EXPECT_EQ(conflict.name, "Field Notes 2.pdf");
    // Asserted because the following lines dereference the optional.
    ASSERT_TRUE(conflict.conflict);
    EXPECT_EQ(conflict.conflict->original.path,
              "~/Library/Mobile Documents/com~apple~CloudDocs/Sample/Field Notes.pdf");
    // The original was modified 345'600 seconds, or 4 days, before the sample's time. The conflict
    // copy is 45 days old, so here the copy is the older of the two by 41 days.
    EXPECT_EQ(conflict.conflict->original.modified, P::now().adding(-345'600));
    EXPECT_EQ(conflict.conflict->copy.path, conflict.displayPath);
    EXPECT_EQ(conflict.modified, P::now().adding(-45 * 86'400));

    const auto& snapshots = scanOf("snapshots.local").items;
    // Items must follow the order of P::snapshots(). The dates are compared as optionals: the
    // third snapshot has none, so its item must be undated too.
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        EXPECT_EQ(snapshots[i].name, P::snapshots()[i].name);
        EXPECT_EQ(snapshots[i].modified, P::snapshots()[i].date);
        EXPECT_EQ(snapshots[i].displayPath, "");
        EXPECT_EQ(snapshots[i].note, "macOS does not report snapshot sizes.");
    }
    EXPECT_EQ(scanOf("agents.sessions").items.at(0).note, "Agents can no longer resume these sessions.");
}

TEST(PreviewSample, MachineRecords) {
    const Date now = P::now();
    // The last value is the time of sampling. The accessor uses the sample's own time, while
    // diskStatus puts in the time it is given.
    EXPECT_EQ(P::volume(), (VolumeStatus{"Macintosh HD", 1'000 * GB, 61'200 * MB, 43'600 * MB, now}));
    // 259'200 seconds put the last backup 3 days before the sample's time.
    EXPECT_EQ(P::backup(), (BackupStatus{now.adding(-259'200), true, "Sample Backup Disk", true, false, {}}));

    const auto& snapshots = P::snapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_FALSE(snapshots[0].isOSUpdate || snapshots[1].isOSUpdate);
    EXPECT_TRUE(snapshots[2].isOSUpdate);
    // 50'400 seconds are 14 hours. The OS update snapshot below carries no date, so code that
    // sorts or prints snapshots must cope with a missing one.
    EXPECT_EQ(snapshots[1].date, now.adding(-50'400));
    EXPECT_FALSE(snapshots[2].date.has_value());

    const auto& processes = P::samples();
    ASSERT_EQ(processes.size(), 7u);
    EXPECT_EQ(processes[0].pid, 8231);
    // 2'400 seconds mean that the runaway process started 40 minutes before the sample's time.
    EXPECT_EQ(processes[0].startedAt, now.adding(-2'400));
    EXPECT_EQ(processes[0].flags, std::vector<ProcessFlag>{ProcessFlag::runaway});
    EXPECT_EQ(processes[3].bundleID, "com.apple.dt.Xcode");
    EXPECT_EQ(processes[3].memoryBytes, 1'800 * MB);
    // A zombie has exited and waits only to be reaped, so it has no CPU or memory figure to show.
    EXPECT_FALSE(processes[5].cpuPercent || processes[5].memoryBytes);
    EXPECT_EQ(processes[5].state, ProcessState::zombie);
    EXPECT_EQ(processes[6].state, ProcessState::stopped);

    ASSERT_EQ(P::home().size(), 5u);
    std::int64_t homeBytes = 0;
    for (const HomeFootprint& folder : P::home()) {
        // With no shared bytes in a home folder, adding the allocated bytes alone gives the full
        // 719 GB.
        EXPECT_EQ(folder.tally.mayShare, 0) << folder.name;
        homeBytes += folder.tally.allocated;
    }
    EXPECT_EQ(homeBytes, 719 * GB);

    ASSERT_EQ(P::journal().size(), 3u);
    EXPECT_EQ(P::journal()[0].id, "preview-journal-1");
    EXPECT_TRUE(P::journal()[0].canPutBack);
    EXPECT_EQ(P::journal()[2].result, ItemResult::skipped);

    const Plan& plan = P::approval();
    EXPECT_EQ(plan.items.size(), 14u);
    EXPECT_EQ(plan.upTo, 12'400 * MB);
    EXPECT_EQ(plan.state, PlanState::awaitingApproval);
    EXPECT_EQ(plan.principal, Principal::localAgent);
    // The plan lapses 600 seconds, or 10 minutes, after the sample's time, not after the time of
    // the run.
    EXPECT_EQ(plan.expiresAt, now.adding(600));
    EXPECT_TRUE(plan.scanIDs.empty());
    EXPECT_EQ(plan.spotIDs, std::vector<std::string>{"pm.npm"});
    // Package names count from 1, so index 13 is package-14, the last of the 14 items.
    EXPECT_EQ(plan.items[13].name, "package-14");
    EXPECT_EQ(plan.items[13].displayPath, "~/.npm/_cacache/content-v2/package-14");
    EXPECT_EQ(plan.requestedBy, "MCP client via brimwell (pid 4242)");
}

TEST(PreviewSample, IdentifiersAreDistinctUpperCaseUUIDs) {
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // Gathers ids of different kinds in one list, so a plan item may not reuse the id of a scan
    // item either. The counts pinned above make 90: one plan, 46 scans, 29 scan items and 14 plan
    // items.
    std::vector<std::string> ids{P::approval().id};
    for (const SpotScan& scan : P::scans()) {
        ids.push_back(scan.scanID);
        for (const ScanItem& item : scan.items) ids.push_back(item.id);
    }
    for (const ScanItem& item : P::approval().items) ids.push_back(item.id);
    // regex_match must cover the whole string, so lower-case digits, braces or trailing text fail.
    for (const std::string& id : ids) EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

// Every thread sees the one sample, built once.
TEST(PreviewSample, BuiltOnceForEveryThread) {
    std::vector<const std::vector<SpotScan>*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector that is already full size, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &P::scans(); });
    // Joining first makes the threads' writes visible to the comparison below. Equal addresses
    // show one shared object, where equal contents could come from two copies.
    for (std::thread& t : threads) t.join();
    for (const auto* scans : seen) EXPECT_EQ(scans, &P::scans());
    // Takes a copy, since a reference would be compared with itself and hide an id that changed
    // between calls.
    const std::string first = P::approval().id;
    EXPECT_EQ(P::approval().id, first);
    EXPECT_EQ(P::now(), P::now());
}

} // namespace
} // namespace bw
