#pragma once
// Strip-treemap layout of the home folder map: a main row of at most two wide
// tiles (full height, left to right), a side column at the right edge with at
// most three smaller tiles stacked top to bottom, and a folded strip at the
// bottom of that column standing for every folder without a tile of its own.
//
// Pure arithmetic on values, no Qt: the map view lays out from its current
// size on every pass, and the self-tests call it on fixed inputs. Reads only a
// folder's name (identity) and allocated bytes. Every main tile is at least
// minimumWidth wide, every side tile at least minimumHeight high, the strip at
// least minimumHeight high when it shares the column with tiles, and a folder
// needs 4 % of the measured total for a tile of its own.

#include "model/DiskStatus.hpp"

#include <string>
#include <vector>

namespace bw {

struct HomeMapLayout {
    struct Tile {
        HomeFootprint folder{};
        double length = 0; // width in the main row, height in the side column

        const std::string& id() const { return folder.name; }
    };
    struct Size {
        double width = 0;
        double height = 0;
    };

    static constexpr double gap = 3;
    static constexpr double minimumWidth = 64;
    static constexpr double minimumHeight = 24;

    std::vector<Tile> main{};            // largest first
    std::vector<Tile> side{};            // largest first; width sideWidth
    double sideWidth = 0;                // 0 without a side column
    std::vector<HomeFootprint> folded{}; // largest first
    double foldedHeight = 0;             // 0 when nothing is folded

    HomeMapLayout(const std::vector<HomeFootprint>& folders, Size size);
};

} // namespace bw
