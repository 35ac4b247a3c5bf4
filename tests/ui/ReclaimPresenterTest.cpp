// The Clean up screen's rules from plain values: size texts, project
// folders, checkbox states, selection lines, empty spots, the bottom bar, how
// many items an open card lists and what each item row shows.

#include "ui/ReclaimPresenter.hpp"

#include "app/Display.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace Reclaim;

// Uses the id as the title too, since the rules under test look at the id, class and group.
SpotInfo reclaimSpot(std::string id, SpotClass kind, SpotGroup group = SpotGroup::developer) {
    SpotInfo s;
    s.id = std::move(id);
    s.title = s.id;
    s.spotClass = kind;
    s.group = group;
    return s;
}

// The item count goes both into the tally and into the length of the list, so the two agree. The
// items themselves are default-made; a test that reads their fields has to fill them in.
SpotScan reclaimScan(std::int64_t allocated, std::int64_t mayShare, std::size_t items, bool complete) {
    SpotScan s;
    s.tally = {allocated, mayShare, static_cast<std::int64_t>(items)};
    s.coverage.complete = complete;
    s.items.resize(items);
    return s;
}

// The rows fix which rule wins when several could apply. The snapshots text comes before the check
// for a missing scan, the evicted spot counts items instead of bytes, and the owner and report
// classes say that no size is available where a regenerable spot prints its zero.
TEST(ReclaimPresenter, SpotSizeTextRulesInOrder) {
    const SpotScan zero = reclaimScan(0, 0, 0, true);
    struct Row {
        const char* what;
        SpotInfo spot;
        std::optional<SpotScan> scan;
        std::string text;
    };
    // An unfinished scan changes what a zero means: no evicted items is "None found" when the scan
    // is complete but "Unknown (partial)" when it is not. For the owner spot, 4096 bytes that may
    // be shared do not count as a measured size.
    const Row rows[] = {
        {"snapshots, even unscanned", reclaimSpot("snapshots.local", SpotClass::report), std::nullopt,
         "Size not reported"},
        {"not scanned", reclaimSpot("a", SpotClass::regenerable), std::nullopt, "Not scanned"},
        {"git evicted: none", reclaimSpot("icloud.gitevicted", SpotClass::report), zero, "None found"},
        {"git evicted: counted", reclaimSpot("icloud.gitevicted", SpotClass::report), reclaimScan(9, 0, 3, true),
         "3 items"},
        {"git evicted: none, partial", reclaimSpot("icloud.gitevicted", SpotClass::report), reclaimScan(0, 0, 0, false),
         "Unknown (partial)"},
        {"git evicted: one, partial", reclaimSpot("icloud.gitevicted", SpotClass::report), reclaimScan(0, 0, 1, false),
         "1 item (partial)"},
        {"owner, nothing measured", reclaimSpot("o", SpotClass::owner), zero, "Size unavailable"},
        {"report, nothing measured", reclaimSpot("r", SpotClass::report), zero, "Size unavailable"},
        {"regenerable, nothing measured", reclaimSpot("g", SpotClass::regenerable), zero, Display::size({}, false)},
        {"owner with shared bytes only", reclaimSpot("o", SpotClass::owner), reclaimScan(0, 4096, 0, true),
         "Size unavailable"},
        {"partial", reclaimSpot("g", SpotClass::review), reclaimScan(5000, 0, 1, false),
         Display::size({5000, 0, 1}, true)},
    };
    // An empty optional becomes a null pointer, which is how spotSizeText is told that the spot
    // has no scan.
    for (const Row& row : rows)
        EXPECT_EQ(spotSizeText(row.spot, row.scan ? &*row.scan : nullptr), row.text) << row.what;
}

// Three small rules share this test: when a spot asks for project folders, how its checkbox sums
// up the selection, and what its selection line says.
TEST(ReclaimPresenter, ProjectFoldersCheckboxAndSelectionLine) {
    // An empty list is not enough, and neither is one holding just "Projects" and "~/code"; adding
    // an absolute path such as /home/u/code is. A spot that does not depend on project folders,
    // like Xcode's, never asks, even with an empty list.
    EXPECT_TRUE(needsProjectFolders("dev.worktrees", {}));
    EXPECT_TRUE(needsProjectFolders("dev.buildfolders", {"Projects", "~/code"}));
    EXPECT_FALSE(needsProjectFolders("dev.worktrees", {"Projects", "/home/u/code"}));
    EXPECT_FALSE(needsProjectFolders("xcode.deriveddata", {}));

    // The first flag is on, the second mixed. Of the spot's a and b, selecting a gives mixed and
    // selecting both gives on; the foreign id x is ignored. A spot with no ids to select gets no
    // checkbox at all, which differs from an unticked one.
    const std::set<std::string> r{"a", "b"};
    EXPECT_EQ(spotCheckbox({}, {"a"}), std::nullopt);
    EXPECT_EQ(spotCheckbox(r, {}), (CheckboxState{false, false}));
    EXPECT_EQ(spotCheckbox(r, {"a", "x"}), (CheckboxState{false, true}));
    EXPECT_EQ(spotCheckbox(r, {"a", "b"}), (CheckboxState{true, false}));

    // A count of zero gives no line even if a byte figure is passed. With items selected but no
    // byte figure yet, the line falls back to the count.
    EXPECT_EQ(spotSelectionLine(0, 5), std::nullopt);
    EXPECT_EQ(spotSelectionLine(3, std::nullopt), "3 items selected");
    EXPECT_EQ(spotSelectionLine(1, 2'000'000'000), "Up to " + Display::bytes(2'000'000'000) + " selected");
}

// The listing returns indexes into the group it was given, so callers can map them back to their
// spots. Here 0, 3 and 5 are measured empty and give the button its 3, while 4 stays listed
// because it has 4096 shared bytes although nothing is allocated.
TEST(ReclaimPresenter, EmptySpotsHideBehindOneButton) {
    const SpotScan empty = reclaimScan(0, 0, 0, true);
    const SpotScan shared = reclaimScan(0, 4096, 0, true);
    const SpotScan full = reclaimScan(10, 0, 1, true);
    GroupListing hidden = listGroup({&empty, &full, nullptr, &empty, &shared, &empty}, false);
    EXPECT_EQ(hidden.listed, (std::vector<std::size_t>{1, 2, 4})); // never scanned is never empty
    EXPECT_EQ(hidden.button, "Show 3 empty locations");
    GroupListing shown = listGroup({&full, &empty}, true);
    EXPECT_EQ(shown.listed, (std::vector<std::size_t>{0, 1}));
    // When the empty spots are shown they stay in their original order, and the button still
    // counts them so that they can be hidden again.
    EXPECT_EQ(shown.button, "Hide 1 empty location");
    EXPECT_EQ(listGroup({&full}, false).button, std::nullopt);
}

// The group's full name and the iCloud caption depend on the spots passed in, not on the group
// value alone: the same group is headed "Coding tools" until an iCloud spot is among them.
TEST(ReclaimPresenter, GroupHeadNamesTheCloudOnlyWithACloudSpot) {
    const SpotInfo sessions = reclaimSpot("agents.sessions", SpotClass::review, SpotGroup::devAndICloud);
    const SpotInfo conflicts = reclaimSpot("icloud.conflicts", SpotClass::report, SpotGroup::devAndICloud);
    const SpotInfo pip = reclaimSpot("pm.pip", SpotClass::regenerable);
    EXPECT_EQ(groupHead(SpotGroup::devAndICloud, {&sessions}), (GroupHead{"Coding tools", std::nullopt}));
    EXPECT_EQ(groupHead(SpotGroup::devAndICloud, {&sessions, &conflicts}),
              (GroupHead{Display::spotGroup(SpotGroup::devAndICloud), std::string(icloudCaption)}));
    EXPECT_EQ(groupHead(SpotGroup::developer, {&pip}), (GroupHead{"Developer", std::nullopt}));
}

// The first flag of the expected bar turns false while the app is busy or scanning; the second
// stays true as long as something is ticked. The texts do not change while waiting, so a busy bar
// still shows the size and count.
TEST(ReclaimPresenter, BottomBar) {
    const std::string count = "3 items";
    struct Row {
        const char* what;
        std::size_t n;
        std::optional<std::int64_t> bytes;
        std::optional<PlanKind> kind;
        bool busy, scanning;
        BottomBar bar;
    };
    // Without a byte figure the main line repeats the count, and the bar is already enabled:
    // measuring does not hold up the move. The iCloud plan kind only extends the count line.
    const Row rows[] = {
        {"nothing ticked",
         0,
         std::nullopt,
         std::nullopt,
         false,
         false,
         {"Tick items above to move them to the Trash.", std::nullopt, false, false}},
        {"measuring", 3, std::nullopt, PlanKind::standard, false, false, {"3 items selected", count, true, true}},
        {"measured",
         3,
         1'500'000'000,
         PlanKind::standard,
         false,
         false,
         {"Up to " + Display::bytes(1'500'000'000) + " selected", count, true, true}},
        {"iCloud Drive",
         3,
         7,
         PlanKind::icloudShared,
         false,
         false,
         {"Up to " + Display::bytes(7) + " selected", count + " in iCloud Drive", true, true}},
        {"busy",
         3,
         7,
         PlanKind::standard,
         true,
         false,
         {"Up to " + Display::bytes(7) + " selected", count, false, true}},
        {"scanning",
         3,
         7,
         PlanKind::standard,
         false,
         true,
         {"Up to " + Display::bytes(7) + " selected", count, false, true}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(bottomBar(row.n, row.bytes, row.kind, row.busy, row.scanning), row.bar) << row.what;
}

// The limit is inclusive: 200 items are all listed with no button, and 201 list 200 and offer the
// rest. Asking for all removes the button.
TEST(ReclaimPresenter, OpenCardListsTwoHundredUntilShowAll) {
    ItemListing listing = listItems(201, false);
    EXPECT_EQ(listing.listed, 200u);
    EXPECT_EQ(listing.showAll, "Show all 201");
    listing = listItems(201, true);
    EXPECT_EQ(listing.listed, 201u);
    EXPECT_EQ(listing.showAll, std::nullopt);
    EXPECT_EQ(listItems(200, false).showAll, std::nullopt);
}

// Each row starts from one plain selectable item of 8000 bytes and changes just what its case is
// about, so a difference from the plain result comes from that change or from the spot.
TEST(ReclaimPresenter, ItemRows) {
    ScanItem plain;
    plain.id = "i";
    plain.name = "item";
    plain.selectable = true;
    plain.size = {8000, 0, 1};
    const std::string plainSize = Display::size(plain.size, false);

    // Changes a copy, so no case can leak into the next.
    auto with = [&](auto change) {
        ScanItem item = plain;
        change(item);
        return item;
    };
    SpotInfo owner = reclaimSpot("o", SpotClass::owner);
    owner.ownerCommand = "tool clean";
    const SpotInfo report = reclaimSpot("r", SpotClass::report);
    const SpotInfo review = reclaimSpot("v", SpotClass::review);
    const SpotInfo icloud = reclaimSpot("icloud.conflicts", SpotClass::report, SpotGroup::devAndICloud);
    const SpotInfo evicted = reclaimSpot("icloud.gitevicted", SpotClass::report, SpotGroup::devAndICloud);
    ICloudConflict conflict;
    conflict.comparison = ICloudConflict::Comparison::identical;

    struct Row {
        const char* what;
        SpotInfo spot;
        ScanItem item;
        ItemRow row;
    };
    // The expected values stand in this order: has a checkbox, checkbox enabled, dimmed,
    // comparison shown, not-downloaded line, Show in Folder, command, reason, class, size,
    // tooltip. An empty optional means that part of the row is absent.
    const Row rows[] = {
        {"owner spot, not eligible: no box, no line",
         owner,
         plain,
         {false, false, false, false, {}, false, {}, {}, {}, plainSize, ""}},
        {"report spot, not eligible",
         report,
         plain,
         {false, false, false, false, {}, false, {}, {}, {}, plainSize, ""}},
        {"review spot, eligible", review, plain, {true, true, false, false, {}, false, {}, {}, {}, plainSize, ""}},
        {"review spot, not selectable",
         review,
         with([](ScanItem& i) { i.selectable = false; }),
         {true, false, false, false, {}, false, {}, "Cannot be selected", {}, plainSize, ""}},
        {"iCloud spot (report class): enabled box and Show in Folder",
         icloud,
         plain,
         {true, true, false, false, {}, true, {}, {}, {}, plainSize, ""}},
        {"conflict copy: no box, comparison instead of the veto, no size, no Show in Folder",
         icloud,
         with([&](ScanItem& i) {
             // Both a veto and a conflict are set to show which one wins: the row is dimmed as for
             // any veto, but the reason stays empty because the comparison takes its place.
             i.veto = SkipReason::notSelectable;
             i.conflict = conflict;
         }),
         {false, false, true, true, {}, false, {}, {}, {}, {}, ""}},
        {"vetoed, unreadable: dimmed, reason, partial size",
         review,
         with([](ScanItem& i) { i.veto = SkipReason::accessDenied; }),
         {true,
          false,
          true,
          false,
          {},
          false,
          {},
          Display::reason(SkipReason::accessDenied),
          {},
          Display::size(plain.size, true),
          ""}},
        {"shared bytes: tooltip",
         review,
         with([](ScanItem& i) { i.size.mayShare = 4096; }),
         {true,
          true,
          false,
          false,
          {},
          false,
          {},
          {},
          {},
          Display::size({8000, 4096, 1}, false),
          "Up to " + Display::bytes(4096) + " is shared with copies of the same files."}},
        {"command equal to the spot's",
         owner,
         with([](ScanItem& i) { i.ownerCommand = "tool clean"; }),
         {false, false, false, false, {}, false, {}, {}, {}, plainSize, ""}},
        {"command of its own",
         owner,
         with([](ScanItem& i) { i.ownerCommand = "tool rm x"; }),
         {false, false, false, false, {}, false, "tool rm x", {}, {}, plainSize, ""}},
        {"own class",
         review,
         with([](ScanItem& i) { i.spotClassOverride = SpotClass::regenerable; }),
         {true, true, false, false, {}, false, {}, {}, SpotClass::regenerable, plainSize, ""}},
        {"not downloaded, partial",
         icloud,
         with([](ScanItem& i) {
             // The incomplete flag means two things. With a known 1.5 billion bytes it adds
             // "(partial)" to the figure; in the next row, with no figure, the whole line becomes
             // "Size unknown."
             i.notDownloadedBytes = 1'500'000'000;
             i.notDownloadedSizeIncomplete = true;
         }),
         {true,
          true,
          false,
          false,
          "and " + Display::bytes(1'500'000'000) + " not downloaded (partial)",
          true,
          {},
          {},
          {},
          plainSize,
          ""}},
        {"not downloaded, size unknown",
         icloud,
         with([](ScanItem& i) { i.notDownloadedSizeIncomplete = true; }),
         {true, true, false, false, "Some items are not downloaded. Size unknown.", true, {}, {}, {}, plainSize, ""}},
        {"git evicted: no size column",
         evicted,
         with([](ScanItem& i) { i.selectable = false; }),
         {false, false, false, false, {}, true, {}, {}, {}, {}, ""}},
    };
    // Compares the whole row at once, so a part that appears where it should be absent fails too.
    for (const Row& row : rows) EXPECT_EQ(itemRow(row.spot, row.item), row.row) << row.what;
}

} // namespace
} // namespace bw
