// What the scan store does (on the engine state's strand) after every stored
// scan and for every disk status: the views of all stored scans rebuilt, then the totals
// per class of everything found and of what could be reclaimed.
//
// The stored scans: every one of the 46 catalog spots, 200,000 items in all,
// each item a folder holding one 4 KiB file; every 50th file shares its
// identity with the next such file (two names of one hard-linked file, in
// two items, sometimes of two spots), so the link map and the counted
// identities do real work. Nothing touches the disk.

#include "engine/ScanStore.hpp"
#include "spots/SpotCatalog.hpp"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace {

using namespace bw;

constexpr std::size_t itemCount = 200'000;
constexpr std::size_t linkEvery = 50;

FootprintEntry entry(const std::string& path, std::uint64_t inode, std::uint16_t kind, std::int64_t links) {
    FileMetadata file;
    file.identity = {1, inode};
    file.kind = kind;
    file.links = links;
    return FootprintEntry(path, file, 4096, false, false);
}

struct StoredScans {
    BWSettings settings;
    ScanStore state{services()};

    StoredScans() {
        const auto& spots = SpotCatalog::catalog();
        const std::size_t perSpot = itemCount / spots.size() + 1;
        std::uint64_t inode = 1;
        std::size_t made = 0;
        ScanBatch batch;
        for (std::size_t s = 0; s < spots.size(); ++s) {
            MeasuredSpot spot;
            spot.id = spots[s].info.id;
            spot.scanID = "scan-" + spot.id;
            spot.date = Date::now();
            spot.coverage.complete = true;
            for (std::size_t i = 0; i < perSpot && made < itemCount; ++i, ++made) {
                MeasuredItem m;
                m.item.id = spot.id + "-" + std::to_string(i);
                m.item.selectable = true;
                ScanRecord record;
                record.spotID = spot.id;
                record.path = "/home/u/" + spot.id + "/" + std::to_string(i);
                m.record = record;
                m.footprint.push_back(entry(record.path, inode++, S_IFDIR, 1));
                const bool linked = made % linkEvery == 0;
                // Linked files pair up: the 1st and 2nd share an inode, the 3rd and 4th, ...
                const std::uint64_t fileInode = linked ? 1'000'000'000 + (made / linkEvery) / 2 : inode++;
                m.footprint.push_back(entry(record.path + "/data", fileInode, S_IFREG, linked ? 2 : 1));
                spot.items.push_back(std::move(m));
            }
            batch.spots.push_back(std::move(spot));
        }
        state.storeScans(batch, StoredPlan::version(settings));
    }

    std::shared_ptr<const EngineServices> services() {
        auto s = std::make_shared<EngineServices>();
        s->settings = [this] { return settings; };
        s->clock = [] { return Date::now(); };
        return s;
    }
};

void renderedAndTotals(benchmark::State& st) {
    StoredScans stored;
    std::int64_t allocated = 0;
    for (auto _ : st) {
        auto views = stored.state.views({});
        auto found = stored.state.totals(false, views);
        auto reclaimable = stored.state.totals(true, views);
        allocated = reclaimable.empty() ? 0 : reclaimable[0].tally.allocated;
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(views);
    }
    st.counters["items"] = static_cast<double>(itemCount);
    st.counters["regenerableBytes"] = static_cast<double>(allocated);
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(itemCount));
}
BENCHMARK(renderedAndTotals)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The three parts apart.
void viewsOnly(benchmark::State& st) {
    StoredScans stored;
    for (auto _ : st) benchmark::DoNotOptimize(stored.state.views({}));
}
BENCHMARK(viewsOnly)->Unit(benchmark::kMillisecond);

void totalsOnly(benchmark::State& st) {
    StoredScans stored;
    const bool reclaimable = st.range(0) != 0;
    for (auto _ : st) benchmark::DoNotOptimize(stored.state.totals(reclaimable, stored.state.rendered()));
}
BENCHMARK(totalsOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
