// The stored scans: the spots a request names, the marks of a cleanup, and
// freshness, views and totals over the scans of a fixture home, under a clock
// and settings the test moves.

#include "engine/ScanStore.hpp"

#include "discovery/ScanRun.hpp"
#include "spots/FixtureHome.hpp"
#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using IDs = std::vector<std::string>;

// 64 KiB in one file with two names: one in the npm cache, one in the pip
// cache (npm comes first in priority order).
struct TotalsFixture {
    test::FixtureHome fixture;
    BWSettings settings;
    Date now = Date::now();
    // Copied from now, so it must be declared after it. It stays fixed while now moves, and the
    // tests measure ages from it.
    const Date t0 = now;
    std::int64_t linkedBytes = 0;
    std::shared_ptr<const EngineServices> services;
    std::unique_ptr<ScanStore> store;

    TotalsFixture() {
        const std::string npm = fixture.write(".npm/_cacache/index-v5/aa", std::string(64 * 1024, 'x'));
        fixture.mkdir(".cache/pip/http");
        const std::string pip = fixture / ".cache/pip/http/aa";
        // A hard link, so both caches hold the same inode and its blocks are freed only when both
        // names are gone.
        EXPECT_EQ(::link(npm.c_str(), pip.c_str()), 0);
        // Creating an entry changes its directory's modification time, so the dates are set after
        // the file and the link exist.
        for (const std::string& p : {npm, fixture / ".npm/_cacache/index-v5", fixture / ".cache/pip/http"}) {
            test::setModified(p, 1'600'000'000);
        }
        struct stat st {};
        ::stat(npm.c_str(), &st);
        // st_blocks counts units of 512 bytes. The allocated size is used instead of the length
        // because the tallies compared with it are allocated sizes as well.
        linkedBytes = static_cast<std::int64_t>(st.st_blocks) * 512;
        // Gives the Trash one item, so that its share of the review total is not zero.
        test::setModified(fixture.write(".local/share/Trash/files/old.txt", "gone"), 1'600'000'000);

        auto made = std::make_shared<EngineServices>();
        made->settings = [this] { return settings; };
        made->clock = [this] { return now; };
        made->paths = fixture.paths();
        made->readAppleTools = false;
        services = std::move(made);
        store = std::make_unique<ScanStore>(services);
    }

    // The real scan in priority order, as the engine launches it, with every
    // spot's coverage complete: some spots cannot be read fully on a test
    // machine (no project roots, no simulator tool), and here only freshness
    // is to make a class partial.
    void scan(std::optional<IDs> ids, bool offeredOnly = false) {
        // Without ids all spots are taken. Passing the paths limits them to the spots offered on
        // this machine. A failed assertion here leaves only this helper, and the calling test goes
        // on.
        auto named = ScanStore::definitions(ids, offeredOnly ? &services->paths : nullptr);
        ASSERT_TRUE(named);
        std::vector<SpotDefinition> spots;
        // Walking the catalogue outside and the named spots inside puts them in priority order,
        // whatever order the ids came in. That order decides which spot counts a file that has two
        // names.
        for (const SpotDefinition& d : SpotCatalog::byPriority()) {
            for (const SpotDefinition& n : *named) {
                if (n.info.id == d.info.id) spots.push_back(d);
            }
        }
        // The scanner takes the fixture's present time, so moving now before a scan sets the date
        // of that scan.
        const Scanner scanner = services->makeScanner(now, settings, {});
        ScanBatch batch = scanSpots(scanner, spots, !ids.has_value(), {});
        for (MeasuredSpot& spot : batch.spots) spot.coverage.complete = true;
        store->storeScans(batch, policy());
        store->storeHome(batch);
    }
    // Worked out anew at each call, so after a settings change it no longer matches the version
    // stored with earlier scans.
    std::string policy() const { return StoredPlan::version(settings); }
    // The result points into the list passed in, so that list must outlive it. It is null when the
    // class has no entry.
    const ClassTotal* total(const std::vector<ClassTotal>& totals, SpotClass c) const {
        for (const ClassTotal& t : totals) {
            if (t.spotClass == c) return &t;
        }
        return nullptr;
    }
};

TEST(ScanStore, DefinitionsRequestOrderEachOnceAndUnknownSpot) {
    auto all = ScanStore::definitions(std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_GE(all->size(), 3u);
    // The first id asked for is third in the catalogue and the second is first, so the result can
    // match only if it follows the request and not the catalogue.
    const std::string a = (*all)[2].info.id, b = (*all)[0].info.id;

    auto some = ScanStore::definitions(std::vector<std::string>{a, b, a});
    ASSERT_TRUE(some);
    ASSERT_EQ(some->size(), 2u);
    EXPECT_EQ((*some)[0].info.id, a);
    EXPECT_EQ((*some)[1].info.id, b);

    // An empty list asks for nothing, unlike a missing list, which asks for all spots.
    EXPECT_TRUE(ScanStore::definitions(std::vector<std::string>{})->empty());

    // Two ids are unknown, and the error names the one that comes first in the request.
    auto unknown = ScanStore::definitions(std::vector<std::string>{a, "no.such.spot", "nor.this"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), EngineError::unknownSpot("no.such.spot"));
}

TEST(ScanStore, CleanupChangedMarksSpotAndTrash) {
    ScanStore store(std::make_shared<const EngineServices>());
    // The Trash is marked too, because a cleanup can move items into it. Nothing is stored here,
    // so pm.yarn stays unmarked; spots with a stored scan would be marked as well.
    store.cleanupChanged("pm.npm");
    EXPECT_TRUE(store.scanIsDirty("pm.npm"));
    EXPECT_TRUE(store.scanIsDirty("trash"));
    EXPECT_FALSE(store.scanIsDirty("pm.yarn"));
    // One call is one step, although two spots were marked.
    EXPECT_EQ(store.cleanupGeneration(), 1);
}

TEST(ScanStore, TotalsFreshnessTable) {
    // Each row starts with a full scan at t0 in a fixture of its own, makes one change, and then
    // lists what the store should answer.
    struct Case {
        const char* name;
        std::function<void(TotalsFixture&)> change;
        bool current; // the npm scan
        bool stale;
        bool regenerablePartial; // reclaimable totals
        bool reviewPartial;
        // Scans that are old or made under other settings still count, with the total shown as
        // partial. In the row where a cleanup has marked the spot, it drops out.
        bool counted; // the reclaimable totals count the npm file
        // Age alone does not prevent sizing, as the row at 600 seconds shows, but changed settings
        // or a cleanup do.
        bool selectionSized;
        double lastScanAfter = 0; // lastMeasuredScan, seconds after the first scan
    };
    // Moves the clock and not the scan. The seconds are captured by value because the inner
    // function is called long after this one has returned.
    const auto ageTo = [](double seconds) { return [seconds](TotalsFixture& f) { f.now = f.t0.adding(seconds); }; };
    const Case cases[] = {
        {"599 s old", ageTo(599), true, false, false, false, true, true},
        {"600 s old", ageTo(600), false, true, true, true, true, true},
        {"dated after now", ageTo(-1), false, true, true, true, true, true},
        {"settings changed", [](TotalsFixture& f) { f.settings.setProjectRoots({f.fixture / "code"}); }, false, true,
         true, true, true, false},
        {"after a Trash move", [](TotalsFixture& f) { f.store->cleanupChanged("pm.pip"); }, false, true, true, true,
         false, false},
        // Only the Trash's scan is not current (dated after now): not stale,
        // and its date is not the last scan's.
        {"only the Trash",
         [](TotalsFixture& f) {
             // The Trash is scanned at 900 seconds and the clock then goes back to 300. The other
             // scans are 300 seconds old and current, while the Trash's is dated 600 seconds
             // ahead.
             f.now = f.t0.adding(900);
             f.scan(IDs{"trash"});
             f.now = f.t0.adding(300);
         },
         true, false, false, false, true, true},
        // An old application cache also makes review partial.
        {"app caches old",
         [](TotalsFixture& f) {
             IDs others;
             for (const SpotDefinition& d : SpotCatalog::catalog()) {
                 if (d.info.id != "app.caches") others.push_back(d.info.id);
             }
             // At 700 seconds the spots scanned again are 400 seconds old and app.caches is 700,
             // over the limit. The last scan is therefore the one at 300, and the store is stale
             // although pm.npm is current.
             f.now = f.t0.adding(300);
             f.scan(others);
             f.now = f.t0.adding(700);
         },
         true, true, true, true, true, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TotalsFixture f;
        f.scan(std::nullopt);
        EXPECT_EQ(f.store->lastMeasuredScan(), f.t0);
        c.change(f);

        EXPECT_EQ(f.store->isCurrent(f.store->scans().at("pm.npm"), f.now, f.policy()), c.current);
        EXPECT_EQ(f.store->stale(f.now), c.stale);
        const auto reclaimable = f.store->totals(true, f.store->rendered());
        // Regenerable comes first and review second, which the fixed indexes below depend on.
        ASSERT_EQ(reclaimable.size(), 2u);
        EXPECT_EQ(reclaimable[0].spotClass, SpotClass::regenerable);
        EXPECT_EQ(reclaimable[0].partial, c.regenerablePartial);
        EXPECT_EQ(reclaimable[1].spotClass, SpotClass::review);
        EXPECT_EQ(reclaimable[1].partial, c.reviewPartial);
        // The shared file is the bulk of the npm cache, so reaching its size shows that the npm
        // scan was counted.
        EXPECT_EQ(reclaimable[0].tally.allocated >= f.linkedBytes, c.counted) << reclaimable[0].tally.allocated;
        EXPECT_EQ(f.store->lastMeasuredScan(), f.t0.adding(c.lastScanAfter));
        const std::string npmItem = f.store->scans().at("pm.npm").items.at(0).item.id;
        EXPECT_EQ(f.store->selectionSizes({npmItem}, {"pm.npm"}).has_value(), c.selectionSized);
    }
}

TEST(ScanStore, TotalsFileInTwoSpotsCountsOnceInTheFirst) {
    TotalsFixture f;
    f.scan(std::nullopt);
    const auto& views = f.store->rendered();
    const SpotScan& npm = views.at("pm.npm");
    const SpotScan& pip = views.at("pm.pip");
    // npm comes first in priority order and takes the file's whole size; pip is left with less
    // than that.
    EXPECT_GE(npm.tally.allocated, f.linkedBytes);
    EXPECT_LT(pip.tally.allocated, f.linkedBytes);

    const auto reclaimable = f.store->totals(true, views);
    ASSERT_FALSE(reclaimable.empty());
    EXPECT_EQ(reclaimable[0].spotClass, SpotClass::regenerable);
    EXPECT_GE(reclaimable[0].tally.allocated, f.linkedBytes);
    // Staying below twice the size shows that the second name did not add the file again.
    EXPECT_LT(reclaimable[0].tally.allocated, 2 * f.linkedBytes);

    // Everything found: the Trash counts under review.
    const auto found = f.store->totals(false, views);
    const ClassTotal* review = f.total(found, SpotClass::review);
    ASSERT_TRUE(review);
    EXPECT_GE(review->tally.items, views.at("trash").tally.items);
    EXPECT_GE(views.at("trash").tally.items, 1);

    // A selection frees the linked file only with both of its names.
    const std::string npmItem = f.store->scans().at("pm.npm").items.at(0).item.id;
    const std::string pipItem = f.store->scans().at("pm.pip").items.at(0).item.id;
    auto both = f.store->selectionSizes({npmItem, pipItem}, {"pm.npm", "pm.pip"});
    ASSERT_TRUE(both);
    // Only the sum is checked, so the test does not fix which of the two spots gets the file's
    // bytes.
    const std::int64_t sum = both->at("pm.npm") + both->at("pm.pip");
    EXPECT_GE(sum, f.linkedBytes);
    EXPECT_LT(sum, 2 * f.linkedBytes);
    auto one = f.store->selectionSizes({npmItem}, {"pm.npm"});
    ASSERT_TRUE(one);
    // The name in the pip cache would keep the blocks in use, so removing the npm item alone frees
    // less than the file's size.
    EXPECT_LT(one->at("pm.npm"), f.linkedBytes);
    // Every id must be found among the listed spots.
    EXPECT_FALSE(f.store->selectionSizes({npmItem, pipItem}, {"pm.npm"}));
    EXPECT_FALSE(f.store->selectionSizes({npmItem, "no-such-item"}, {"pm.npm", "pm.pip"}));
}

// One stored item with one regular file per entry size; a negative size is
// a purgeable file of that many bytes.
MeasuredItem itemOf(const std::string& spotID, const std::string& id, std::vector<std::int64_t> sizes,
                    bool selectable = true, std::optional<SpotClass> override = std::nullopt) {
    // Shared by all calls, so each file gets an identity of its own. Starting again for each item
    // would make files of different items look like names of one file.
    static std::uint64_t inode = 100;
    MeasuredItem m;
    m.item.id = id;
    m.item.selectable = selectable;
    m.item.spotClassOverride = override;
    ScanRecord record;
    record.spotID = spotID;
    record.path = "/nowhere/" + id;
    m.record = record;
    for (std::int64_t size : sizes) {
        FileMetadata file;
        file.identity = {1, ++inode};
        file.kind = S_IFREG;
        file.links = 1;
        // The sign only marks the file as purgeable; the footprint stores the size as a positive
        // number.
        m.footprint.emplace_back(record.path + "/" + std::to_string(inode), file, size < 0 ? -size : size, false,
                                 size < 0);
    }
    return m;
}

TEST(ScanStore, TotalsWhatReclaimableTotalsCount) {
    TotalsFixture f;
    // Current date, complete coverage and the present policy rule out age and settings, so only
    // class, selectability, purgeable bytes and the cleanup mark can change the totals.
    const auto store = [&](const std::string& spotID, std::vector<MeasuredItem> items) {
        MeasuredSpot spot;
        spot.id = spotID;
        spot.scanID = "scan-" + spotID;
        spot.date = f.now;
        spot.coverage.complete = true;
        spot.items = std::move(items);
        f.store->storeScans(ScanBatch{{spot}, {}, {}, {}}, f.policy());
    };
    store("pm.npm", {itemOf("pm.npm", "npm", {10, -100})});                    // purgeable left out
    store("dev.buildfolders", {itemOf("dev.buildfolders", "build", {-1000})}); // purgeable counted
    store("app.caches", {itemOf("app.caches", "cache", {30000}, true, SpotClass::review)});
    store("pm.pip", {itemOf("pm.pip", "pip", {7000}, false)}); // not selectable
    store("icloud.devfolders", {itemOf("icloud.devfolders", "synced", {5000})});
    store("pm.yarn", {itemOf("pm.yarn", "yarn", {2000})});
    // pm.gem has no scan of its own, yet cleaning it marks the stored ones. Storing a spot again
    // clears its mark, and pm.yarn is left out of that on purpose.
    f.store->cleanupChanged("pm.gem");                      // every stored spot dirty ...
    store("pm.npm", {itemOf("pm.npm", "npm", {10, -100})}); // ... then measured again
    store("dev.buildfolders", {itemOf("dev.buildfolders", "build", {-1000})});
    store("app.caches", {itemOf("app.caches", "cache", {30000}, true, SpotClass::review)});
    store("pm.pip", {itemOf("pm.pip", "pip", {7000}, false)});
    store("icloud.devfolders", {itemOf("icloud.devfolders", "synced", {5000})});

    const auto reclaimable = f.store->totals(true, f.store->rendered());
    ASSERT_EQ(reclaimable.size(), 2u);
    // Of the regenerable items, npm's 100 purgeable bytes, pip's 7,000 that cannot be selected and
    // yarn's 2,000 are all left out.
    EXPECT_EQ(reclaimable[0].tally.allocated, 10); // yarn is dirty
    // The purgeable build folder counts in full, and the cache joins it because its item overrides
    // the class to review.
    EXPECT_EQ(reclaimable[1].tally.allocated, 1000 + 30000);

    const auto found = f.store->totals(false, f.store->rendered());
    ASSERT_TRUE(f.total(found, SpotClass::regenerable) && f.total(found, SpotClass::report));
    // The totals of everything found leave none of these out: 10 + 100 + 7,000 + 2,000 = 9,110,
    // with yarn counted despite its mark.
    EXPECT_EQ(f.total(found, SpotClass::regenerable)->tally.allocated, 10 + 100 + 7000 + 2000);
    // The synced item is in no reclaimable total and shows up only under report.
    EXPECT_EQ(f.total(found, SpotClass::report)->tally.allocated, 5000);
}

TEST(ScanStore, TotalsNothingStored) {
    TotalsFixture f;
    EXPECT_FALSE(f.store->stale(f.now));
    EXPECT_FALSE(f.store->lastMeasuredScan());
    const auto reclaimable = f.store->totals(true, {});
    ASSERT_EQ(reclaimable.size(), 2u);
    for (const ClassTotal& t : reclaimable) {
        // A class without scans is listed with an empty tally and marked partial, so zero does not
        // read as a finished result.
        EXPECT_TRUE(t.partial);
        EXPECT_EQ(t.tally, SizeTally{});
    }
    EXPECT_EQ(f.store->totals(false, {}).size(), 3u); // no report spot is offered here
}

TEST(ScanStore, SpotsNotOfferedHereAreNeitherScannedNorCounted) {
    TotalsFixture f;
    // With the paths given, a spot not offered here is refused as unknown, although the catalogue
    // has it and accepts it when no paths are passed.
    const auto absent = ScanStore::definitions(IDs{"pm.npm", "vm.swap"}, &f.services->paths);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), EngineError::unknownSpot("vm.swap"));
    ASSERT_TRUE(ScanStore::definitions(IDs{"vm.swap"}));

    // Asking for all spots does not fail over those not offered here; they are just left out of
    // the scan.
    f.scan(std::nullopt, true);
    EXPECT_FALSE(f.store->scans().contains("snapshots.local"));
    EXPECT_TRUE(f.store->scans().contains("pm.npm"));
    // The fixture makes each scanned spot's coverage complete and the clock has not moved, so a
    // partial total could come only from a spot that was left out being treated as missing.
    for (const ClassTotal& total : f.store->totals(false, f.store->rendered()))
        EXPECT_FALSE(total.partial) << enumText(total.spotClass);
}

} // namespace
} // namespace bw
