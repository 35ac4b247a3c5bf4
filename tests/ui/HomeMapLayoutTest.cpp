#include "ui/HomeMapLayout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bw {
namespace {

using Tiles = std::vector<std::pair<std::string, double>>;

// Folders named by their position ("0", "1", …) with the given allocated bytes.
std::vector<HomeFootprint> foldersOf(const std::vector<std::int64_t>& sizes) {
    std::vector<HomeFootprint> folders;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        folders.push_back({std::to_string(i), SizeTally{sizes[i], 0, 0}, Coverage::full()});
    }
    return folders;
}

Tiles tilesOf(const std::vector<HomeMapLayout::Tile>& tiles) {
    Tiles out;
    for (const auto& t : tiles) out.emplace_back(t.id(), t.length);
    return out;
}

std::vector<std::string> namesOf(const std::vector<HomeFootprint>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f.name);
    return out;
}

void expectTiles(const Tiles& actual, const Tiles& expected, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first) << what << " " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 0.01) << what << " " << actual[i].first;
    }
}

TEST(HomeMapLayout, ExamplesAt620By146) {
    struct Case {
        std::vector<std::int64_t> sizes;
        Tiles main;
        double sideWidth;
        Tiles side;
        std::vector<std::string> folded;
        double foldedHeight;
    };
    const std::vector<Case> cases = {
        // Two main tiles, two side tiles above a strip of five.
        {{42, 24, 12, 9, 5, 4, 3, 1, 0},
         {{"0", 257.88}, {"1", 147.36}},
         208.76,
         {{"2", 49.41}, {"3", 37.06}},
         {"4", "5", "6", "7", "8"},
         53.53},
        // The second main tile would be 28.06 wide; the column is too narrow for tiles.
        {{93, 5, 2}, {{"0", 553}}, 64, {}, {"1", "2"}, 146},
        // Sorted "0", "2", "3", "1", …; "4" holds exactly 4 % but only two tiles fit above a strip.
        {{40, 12, 20, 18, 4, 3, 3}, {{"0", 245.6}, {"2", 122.8}}, 245.6, {{"3", 63}, {"1", 42}}, {"4", "5", "6"}, 35},
        // Raw side width 61.4: the column holds only the strip, although "2" holds 10 %.
        {{60, 30, 10}, {{"0", 366.67}, {"1", 183.33}}, 64, {}, {"2"}, 146},
        // Every rest folder fits as a tile: nothing folded.
        {{70, 10, 10, 10}, {{"0", 431.9}}, 185.1, {{"1", 46.67}, {"2", 46.67}, {"3", 46.67}}, {}, 0},
        {{7}, {{"0", 620}}, 0, {}, {}, 0},
        {{50, 50}, {{"0", 308.5}, {"1", 308.5}}, 0, {}, {}, 0},
        {{0, 0, 0}, {}, 620, {}, {"0", "1", "2"}, 146},
        {{}, {}, 620, {}, {}, 0},
        // Equal sizes keep their input order, in the tiles and in the strip.
        {{25, 25, 25, 25}, {{"0", 153.5}, {"1", 153.5}}, 307, {{"2", 71.5}, {"3", 71.5}}, {}, 0},
        {{30, 10, 10, 10, 10, 10, 10, 10}, {{"0", 185.1}}, 431.9, {}, {"1", "2", "3", "4", "5", "6", "7"}, 146},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const HomeMapLayout layout(foldersOf(c.sizes), {620, 146});
        expectTiles(tilesOf(layout.main), c.main, "main");
        EXPECT_NEAR(layout.sideWidth, c.sideWidth, 0.01);
        expectTiles(tilesOf(layout.side), c.side, "side");
        EXPECT_EQ(namesOf(layout.folded), c.folded);
        EXPECT_NEAR(layout.foldedHeight, c.foldedHeight, 0.01);
    }
}

// The layout's promises over seeded random folders and areas: main tiles at
// least 64 wide, side tiles at least 24 high, a strip beside tiles at least 24
// high, tiles only for folders with 4 % of the total, every folder placed
// exactly once, and the width and the column's height filled.
TEST(HomeMapLayout, RandomInputsKeepTheLayoutPromises) {
    std::mt19937_64 random(20261216);
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    for (int run = 0; run < 10000; ++run) {
        std::vector<std::int64_t> sizes(static_cast<std::size_t>(pick(0, 12)));
        for (auto& s : sizes) {
            switch (pick(0, 3)) {
            case 0: s = 0; break;
            case 1: s = pick(1, 1000); break;
            case 2: s = pick(1, 1'000'000'000'000); break;
            default: s = pick(1, 100); break;
            }
        }
        const double width = static_cast<double>(pick(1, 1400)) + 0.5 * static_cast<double>(pick(0, 1));
        const double height = static_cast<double>(pick(1, 400));
        const auto folders = foldersOf(sizes);
        const HomeMapLayout layout(folders, {width, height});
        SCOPED_TRACE("run " + std::to_string(run) + " width " + std::to_string(width) + " height " +
                     std::to_string(height) + " folders " + std::to_string(sizes.size()));

        std::int64_t total = 0;
        for (auto s : sizes) total += s;
        const auto shareOf = [&](const HomeFootprint& f) {
            return total > 0 ? static_cast<double>(f.tally.allocated) / static_cast<double>(total) : 0.0;
        };
        ASSERT_EQ(layout.main.size() + layout.side.size() + layout.folded.size(), sizes.size());
        ASSERT_LE(layout.main.size(), 2u);
        ASSERT_LE(layout.side.size(), 3u);
        for (const auto& t : layout.main) {
            ASSERT_GE(t.length, HomeMapLayout::minimumWidth);
            ASSERT_GE(shareOf(t.folder), 0.04);
        }
        for (const auto& t : layout.side) {
            ASSERT_GE(t.length, HomeMapLayout::minimumHeight);
            ASSERT_GE(shareOf(t.folder), 0.04);
        }
        if (!layout.side.empty() && !layout.folded.empty()) {
            ASSERT_GE(layout.foldedHeight, HomeMapLayout::minimumHeight);
            ASSERT_LE(layout.side.size(), 2u);
        }
        if (layout.folded.empty()) {
            ASSERT_EQ(layout.foldedHeight, 0);
        }
        // The width: main tiles, the gaps between them and before the column, the column.
        if (!layout.main.empty()) {
            double used = layout.sideWidth;
            for (const auto& t : layout.main) used += t.length;
            const bool hasColumn = layout.main.size() < sizes.size();
            used += HomeMapLayout::gap * static_cast<double>(layout.main.size() - 1 + (hasColumn ? 1 : 0));
            ASSERT_NEAR(used, width, 1e-6);
            ASSERT_EQ(hasColumn, layout.sideWidth > 0);
        } else {
            ASSERT_EQ(layout.sideWidth, width);
        }
        // The column's height: tiles, the strip and a gap above every tile's lower neighbour.
        if (!layout.side.empty() || !layout.folded.empty()) {
            double used = layout.foldedHeight;
            for (const auto& t : layout.side) used += t.length;
            const std::size_t pieces = layout.side.size() + (layout.folded.empty() ? 0 : 1);
            used += HomeMapLayout::gap * static_cast<double>(pieces - 1);
            ASSERT_NEAR(used, height, 1e-6);
        }
        // Largest first and stable.
        for (std::size_t i = 1; i < layout.folded.size(); ++i) {
            const auto& a = layout.folded[i - 1];
            const auto& b = layout.folded[i];
            ASSERT_TRUE(a.tally.allocated > b.tally.allocated ||
                        (a.tally.allocated == b.tally.allocated && std::stoi(a.name) < std::stoi(b.name)));
        }
    }
}

} // namespace
} // namespace bw
