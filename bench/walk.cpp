// The walk and measurement of one large item against `du -s`, on the same
// tree and a warm cache, single-threaded.
//
// The tree: 1,000 folders of 100 entries each under the npm download cache
// of a private home folder; the last two entries of every folder are hard
// links to files of the folder before it. With BW_BENCH_TREE set to a
// folder, that folder is measured instead, as an old temporary item of a
// private home whose temporary root is the folder's parent (its entries
// should belong to the user running the benchmark). Three ways through it,
// each timed in the same run as `du -s --block-size=1` on the same folder,
// alternately, with the allocated totals required to be equal in every round:
//   measureItem    the scan's measurement of the tree as one item (probe, the
//                  walk with the safety gate's check of every entry and the
//                  sizes, the verdict, the footprint kept);
//   walkWithTally  the same walk handing entries to a running tally;
//   homeFootprint  the home folder map of a home that holds the tree.
// Each prints entries per second, the median wall times and the median,
// lowest and highest ratio of the rounds. measureItemAgainstWalk times the
// first two alternately in the same way, for what keeping the footprint and
// sizing the item cost beside the bare walk.

#include "model/BWSettings.hpp"
#include "model/EnginePaths.hpp"
#include "model/FSPath.hpp"
#include "scan/MeasuredItem.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/Candidate.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotOwnership.hpp"
#include "system/FixedCommand.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int folderCount = 1000;
constexpr int entriesPerFolder = 100;
constexpr int linksPerFolder = 2;

bool writeFile(const std::string& path, std::size_t bytes) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const std::string block(16384, 'x');
    bool ok = true;
    while (bytes > 0 && ok) {
        std::size_t n = std::min(bytes, block.size());
        ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        bytes -= n;
    }
    ::close(fd);
    return ok;
}

// The private home folder with the tree, made once and removed at exit;
// or, with BW_BENCH_TREE, an empty private home and the given tree.
struct Tree {
    std::string home;
    std::string root;
    bool external = false;
    bool ok = true;

    Tree() {
        char pattern[] = "/tmp/bwbench-walk-XXXXXX";
        if (!::mkdtemp(pattern)) {
            ok = false;
            return;
        }
        home = pattern;
        if (const char* given = std::getenv("BW_BENCH_TREE"); given && *given) {
            root = bw::FSPath::normalize(given);
            external = true;
            ok = root.starts_with('/') && static_cast<bool>(bw::FileMetadata::at(root));
            return;
        }
        root = home + "/.npm/_cacache";
        std::filesystem::create_directories(root);
        for (int d = 0; d < folderCount && ok; ++d) {
            char name[32];
            std::snprintf(name, sizeof name, "/index-%04d", d);
            std::string folder = root + name;
            ok = ::mkdir(folder.c_str(), 0755) == 0;
            for (int f = 0; f < entriesPerFolder - linksPerFolder && ok; ++f) {
                std::size_t bytes = (f % 9 == 0) ? 0 : static_cast<std::size_t>((f * 733 + d * 31) % 9000);
                ok = writeFile(folder + "/content-v2-sha512-" + std::to_string(f), bytes);
            }
            if (d > 0) {
                char previous[32];
                std::snprintf(previous, sizeof previous, "/index-%04d", d - 1);
                for (int l = 0; l < linksPerFolder && ok; ++l) {
                    std::string target = root + previous + "/content-v2-sha512-" + std::to_string(l + 1);
                    ok = ::link(target.c_str(), (folder + "/linked-" + std::to_string(l)).c_str()) == 0;
                }
            } else {
                for (int l = 0; l < linksPerFolder && ok; ++l) {
                    ok = writeFile(folder + "/linked-" + std::to_string(l), 100);
                }
            }
        }
    }
    ~Tree() {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    // The spot the tree is measured as.
    const char* spotID() const { return external ? "tmp.user" : "pm.npm"; }
    // The folder a home footprint is taken of.
    const std::string& homeFolder() const { return external ? root : home; }
};

const Tree& sharedTree() {
    static Tree tree;
    return tree;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Setup {
    bw::EnginePaths paths;
    bw::BWSettings settings;
    bw::Scanner scanner;
    bw::SafetyGate gate;
    bw::FSPath::MountSet mounts = bw::FSPath::mountPaths();
    bw::SpotOwnership ownership;

    // `treeIsHome`: a given tree is the home folder itself (for the home
    // footprint); otherwise the home is the private one.
    static bw::EnginePaths pathsFor(const Tree& tree, bool treeIsHome) {
        bw::EnginePaths::Options options;
        options.home = tree.external && treeIsHome ? tree.root : tree.home;
        if (tree.external) {
            options.support = tree.home + "/support";
            options.temporaryRoots = std::vector<std::string>{bw::FSPath::parent(tree.root)};
        } else {
            options.support = tree.home + "/.local/share/Brimwell";
            options.temporaryRoots = std::vector<std::string>{tree.home + "/tmp"};
        }
        return bw::EnginePaths(options);
    }
    explicit Setup(const Tree& tree, bool treeIsHome = false)
        : paths(pathsFor(tree, treeIsHome)), scanner(paths, settings, {}, bw::Date::fromEpoch(4e9), bw::WalkLimits()),
          gate(bw::SafetyGate::Policy(settings, paths)), ownership(paths, settings) {}
};

// One measurement: the allocated total and the entries counted, or why
// there is no total.
struct Outcome {
    std::int64_t allocated = -1;
    std::int64_t entries = 0;
    std::string error = {};
};

std::string skipsText(const bw::ScanBudget& budget) {
    std::string text;
    for (const auto& [reason, count] : budget.skips()) {
        if (!text.empty()) text += ", ";
        text += std::string(bw::enumText(reason)) + " " + std::to_string(count);
    }
    return text.empty() ? "nothing recorded" : text;
}

constexpr int rounds = 15;

// Runs `ours` and `theirs` alternately (ours first), checks in every round
// that the allocated totals agree, and reports the median wall times, the
// median, lowest and highest ratio of ours to theirs over the rounds and our
// entries per second.
template <class Ours, class Theirs>
void alternately(benchmark::State& state, const char* name, const char* theirName, Ours&& ours, Theirs&& theirs) {
    auto compared = [&](const Outcome& outcome, const Outcome& other) -> std::string {
        if (!outcome.error.empty()) return outcome.error;
        if (!other.error.empty()) return other.error;
        if (outcome.allocated != other.allocated) {
            return "allocated totals differ: " + std::to_string(outcome.allocated) + " vs " + theirName + " " +
                   std::to_string(other.allocated);
        }
        return {};
    };
    // Warm the cache for both.
    Outcome first = ours();
    if (std::string error = compared(first, theirs()); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Outcome outcome = ours();
        auto middle = std::chrono::steady_clock::now();
        Outcome other = theirs();
        auto end = std::chrono::steady_clock::now();
        if (std::string error = compared(outcome, other); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        ourTimes.push_back(seconds(middle - start));
        theirTimes.push_back(seconds(end - middle));
        ratios.push_back(theirTimes.back() > 0 ? ourTimes.back() / theirTimes.back() : 0);
        state.SetIterationTime(seconds(middle - start));
    }
    const double time = median(ourTimes);
    const double theirTime = median(theirTimes);
    const double ratio = median(ratios);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    state.counters["entries"] = static_cast<double>(first.entries);
    state.counters["entries_per_s"] = time > 0 ? static_cast<double>(first.entries) / time : 0;
    state.counters["ms"] = time * 1000;
    state.counters[std::string(theirName) + "_ms"] = theirTime * 1000;
    state.counters[std::string("ratio_to_") + theirName] = ratio;
    std::printf("%s: %.0f entries/s, %.1f ms, %s %.1f ms, ratio median %.2f (min %.2f, max %.2f) over %zu rounds, "
                "allocated %lld\n",
                name, time > 0 ? static_cast<double>(first.entries) / time : 0, time * 1000, theirName,
                theirTime * 1000, ratio, *low, *high, ratios.size(), static_cast<long long>(first.allocated));
}

// `ours` against `du -s --block-size=1` on `folder`.
template <class Measure>
void againstDu(benchmark::State& state, const char* name, const std::string& folder, Measure&& ours) {
    const bw::FixedCommand du{"/usr/bin/du", {"-s", "--block-size=1", folder}};
    alternately(state, name, "du", ours, [&]() -> Outcome {
        auto output = du.run(120);
        if (!output || output->status != 0) return {.error = "du failed"};
        return {.allocated = std::strtoll(output->stdout.c_str(), nullptr, 10)};
    });
}

// The scan's measurement of the tree as one item: probe, the walk with the
// gate's check of every entry and sizes, the item's verdict, the footprint
// kept, and its size under the hard-link rule.
struct ItemMeasurement {
    const Tree& tree;
    Setup setup{tree};
    const bw::SpotDefinition* spot = bw::SpotCatalog::find(tree.spotID());
    const bw::Candidate candidate{.path = tree.root,
                                  .rule = tree.external ? bw::CandidateRule::temporary : bw::CandidateRule::ordinary};

    Outcome operator()() {
        bw::ScanBudget budget(setup.scanner.limits);
        bw::VolumeIDCache volumes;
        auto item = setup.scanner.measure(candidate, *spot, budget, setup.gate, setup.mounts, setup.ownership, volumes);
        if (!item) return {.error = "no item: " + skipsText(budget)};
        if (!item->item.selectable) {
            return {.error = "the item was refused (" +
                             std::string(item->item.veto ? bw::enumText(*item->item.veto) : "no reason") +
                             "): " + skipsText(budget)};
        }
        // Moved in, never copied: the footprint holds every entry.
        std::vector<bw::MeasuredItem> items;
        items.push_back(std::move(*item));
        auto sized = bw::MeasuredItem::sizedItems(items);
        return {.allocated = sized.front().size.allocated,
                .entries = static_cast<std::int64_t>(items.front().footprint.size())};
    }
};

// The same walk with every per-entry check, handing each entry to a running
// tally instead of keeping the footprint (hard links counted once, and only
// when all their links were walked).
struct TalliedWalk {
    const Tree& tree;
    Setup setup{tree};
    bw::Result<bw::FileMetadata, int> root = bw::FileMetadata::at(tree.root);

    Outcome operator()() {
        if (!root) return {.error = "cannot stat the tree"};
        bw::ScanBudget budget(setup.scanner.limits);
        std::unordered_set<bw::FileIdentity> seen;
        std::unordered_map<bw::FileIdentity, std::pair<std::int64_t, std::int64_t>> links; // seen paths, bytes
        Outcome outcome{.allocated = 0};
        auto tally = [&](const bw::FootprintEntry& e) {
            ++outcome.entries;
            if (e.file.isRegular() && e.file.links > 1) {
                auto& [paths, bytes] = links[e.file.identity];
                if (++paths == e.file.links) outcome.allocated += e.allocated;
                return;
            }
            if (seen.insert(e.file.identity).second && e.mayShare == false) outcome.allocated += e.allocated;
        };
        auto result = setup.scanner.walk(tree.root, *root, budget, setup.gate, setup.mounts, tree.spotID(),
                                         {.allocate = true, .onEntry = tally});
        if (result.vetoedChild) return {.error = "the walk left entries out: " + skipsText(budget)};
        return outcome;
    }
};

void measureItem(benchmark::State& state) {
    const Tree& tree = sharedTree();
    if (!tree.ok) return state.SkipWithError("could not make or find the tree");
    againstDu(state, "measureItem", tree.root, ItemMeasurement{tree});
}
BENCHMARK(measureItem)->UseManualTime()->Iterations(rounds)->Unit(benchmark::kMillisecond);

void walkWithTally(benchmark::State& state) {
    const Tree& tree = sharedTree();
    if (!tree.ok) return state.SkipWithError("could not make or find the tree");
    againstDu(state, "walkWithTally", tree.root, TalliedWalk{tree});
}
BENCHMARK(walkWithTally)->UseManualTime()->Iterations(rounds)->Unit(benchmark::kMillisecond);

// What keeping the footprint and sizing the item add to the walk: the two
// alternately, on the same tree.
void measureItemAgainstWalk(benchmark::State& state) {
    const Tree& tree = sharedTree();
    if (!tree.ok) return state.SkipWithError("could not make or find the tree");
    alternately(state, "measureItemAgainstWalk", "walk", ItemMeasurement{tree}, TalliedWalk{tree});
}
BENCHMARK(measureItemAgainstWalk)->UseManualTime()->Iterations(rounds)->Unit(benchmark::kMillisecond);

// The home footprint of a home folder that holds the tree: report walks,
// shared allowance, constant memory.
void homeFootprint(benchmark::State& state) {
    const Tree& tree = sharedTree();
    if (!tree.ok) return state.SkipWithError("could not make or find the tree");
    Setup setup(tree, true);
    againstDu(state, "homeFootprint", tree.homeFolder(), [&]() -> Outcome {
        bw::HomeFootprints home = setup.scanner.homeFootprint(setup.gate, setup.mounts);
        if (!home.coverage.complete) return {.error = "the home footprint is partial"};
        Outcome outcome{.allocated = 0};
        for (const auto& entry : home.entries) {
            outcome.allocated += entry.tally.allocated;
            outcome.entries += entry.tally.items;
        }
        // du counts the home folder itself too.
        outcome.allocated += bw::FileMetadata::at(tree.homeFolder())->blocks;
        return outcome;
    });
}
BENCHMARK(homeFootprint)->UseManualTime()->Iterations(rounds)->Unit(benchmark::kMillisecond);

} // namespace
