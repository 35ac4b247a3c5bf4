#include "ui/HomeMapLayout.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace bw {
namespace {

// Share of the measured total a folder needs for a tile of its own.
constexpr double tileShare = 0.04;
constexpr std::size_t mainCandidates = 2;
constexpr std::size_t sideCandidates = 3;
// Side tiles shown above a folded strip.
constexpr std::size_t sideTilesWithStrip = 2;

} // namespace

HomeMapLayout::HomeMapLayout(const std::vector<HomeFootprint>& folders, Size size) {
    std::int64_t total = 0;
    for (const auto& folder : folders) total = saturatingAdd(total, folder.tally.allocated);
    const auto share = [total](const HomeFootprint& folder) {
        return total > 0 ? static_cast<double>(folder.tally.allocated) / static_cast<double>(total) : 0.0;
    };
    const auto shareSum = [&](auto first, auto last) {
        double sum = 0;
        for (auto it = first; it != last; ++it) sum += share(*it);
        return sum;
    };

    std::vector<HomeFootprint> sorted = folders;
    std::stable_sort(sorted.begin(), sorted.end(), [](const HomeFootprint& a, const HomeFootprint& b) {
        return a.tally.allocated > b.tally.allocated;
    });

    // The main row: the two largest folders that hold enough of the total,
    // dropping the smaller while it would be narrower than minimumWidth.
    std::size_t mainCount = 0;
    while (mainCount < std::min(mainCandidates, sorted.size()) && share(sorted[mainCount]) >= tileShare) ++mainCount;
    double scale = 0;
    double rowSideWidth = 0;
    bool sideMayHoldTiles = false;
    while (mainCount > 0) {
        const bool hasRest = mainCount < sorted.size();
        const double gaps = static_cast<double>(mainCount - 1) + (hasRest ? 1 : 0);
        const double available = size.width - gap * gaps;
        const double mainShare = shareSum(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mainCount));
        if (hasRest) {
            const double raw = (1 - mainShare) * available;
            rowSideWidth = std::max(raw, minimumWidth);
            sideMayHoldTiles = raw >= minimumWidth;
        } else {
            rowSideWidth = 0;
            sideMayHoldTiles = false;
        }
        scale = (available - rowSideWidth) / mainShare;
        if (share(sorted[mainCount - 1]) * scale >= minimumWidth) break;
        --mainCount;
    }
    for (std::size_t i = 0; i < mainCount; ++i) main.push_back({sorted[i], share(sorted[i]) * scale});

    const auto restBegin = sorted.begin() + static_cast<std::ptrdiff_t>(mainCount);
    const std::size_t restCount = sorted.size() - mainCount;

    // Side candidates: up to three of the rest with enough of the whole total.
    std::size_t candidates = 0;
    if (mainCount == 0 || sideMayHoldTiles) {
        while (candidates < std::min(sideCandidates, restCount) && share(restBegin[candidates]) >= tileShare) {
            ++candidates;
        }
    }

    // The side column: tiles above a folded strip, dropping the smallest tile
    // while it would be lower than minimumHeight.
    std::size_t shown = 0;
    if (restCount > 0) {
        const double restShare = shareSum(restBegin, sorted.end());
        for (;;) {
            const bool allFit = candidates >= restCount;
            shown = allFit ? candidates : std::min(candidates, sideTilesWithStrip);
            const double gaps = allFit ? static_cast<double>(candidates) - 1 : static_cast<double>(shown);
            const double available = size.height - gap * gaps;
            const double shownShare = shareSum(restBegin, restBegin + static_cast<std::ptrdiff_t>(shown));
            if (allFit) {
                foldedHeight = 0;
            } else if (shown == 0) {
                foldedHeight = available;
            } else {
                foldedHeight = std::max((1 - shownShare / restShare) * available, minimumHeight);
            }
            side.clear();
            for (std::size_t i = 0; i < shown; ++i) {
                side.push_back({restBegin[i], share(restBegin[i]) * (available - foldedHeight) / shownShare});
            }
            if (!side.empty() && side.back().length < minimumHeight) {
                candidates = shown - 1;
                continue;
            }
            break;
        }
        folded.assign(restBegin + static_cast<std::ptrdiff_t>(shown), sorted.end());
    }

    sideWidth = mainCount == 0 ? size.width : rowSideWidth;
}

} // namespace bw
