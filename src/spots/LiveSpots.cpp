#include "spots/LiveSpots.hpp"

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace bw {

namespace {

// A spot's texts where the catalog's name a part of another desktop system;
// a text left out keeps the catalog's.
struct LiveTexts {
    std::string_view id;
    std::optional<std::string_view> owner;
    std::optional<std::string_view> whySafe;
    std::optional<std::string_view> rebuiltBy;
};

constexpr std::array<LiveTexts, 1> liveTexts = {{
    {"trash", "File manager", "The file manager manages items already in Trash.", std::nullopt},
}};

// The folders the scan reads for a spot, before display.
std::vector<std::string> placesOf(const SpotDefinition& spot, const EnginePaths& paths, const BWSettings& settings) {
    if (spot.info.id == trashSpotID) {
        // The Trash folders themselves, not their files/ folders: the home
        // Trash, and each volume's Trash folder that is there to be read.
        std::vector<std::string> out;
        for (const std::string& files : paths.trashRoots()) {
            std::string trash = FSPath::parent(files);
            if (!out.empty()) {
                const auto found = FileMetadata::at(trash);
                if (!found || !found->isDirectory()) continue;
            }
            out.push_back(std::move(trash));
        }
        return out;
    }
    switch (spot.layout) {
    case SpotLayout::build:
    case SpotLayout::worktrees:
        // Without a project folder nothing is read, not even Downloads.
        if (spot.needsProjectRoots(settings)) return {};
        return spot.allowedRoots(paths, settings);
    case SpotLayout::temporary:
    case SpotLayout::browser: return spot.allowedRoots(paths, settings);
    // Photos libraries, and the iCloud and cloud provider folders that the
    // synced spots read, exist on macOS alone.
    case SpotLayout::photos:
    case SpotLayout::synced: return {};
    default: break;
    }
    std::vector<std::string> out;
    for (const std::string& root : spot.roots) {
        std::vector<std::string> places = paths.linuxPlaces(root);
        out.insert(out.end(), std::make_move_iterator(places.begin()), std::make_move_iterator(places.end()));
    }
    return out;
}

} // namespace

bool LiveSpots::offered(const SpotDefinition& spot, const EnginePaths& paths) {
    if (spot.info.id == trashSpotID) return true;
    switch (spot.layout) {
    case SpotLayout::temporary:
    case SpotLayout::build:
    case SpotLayout::worktrees: return true; // their folders come from this machine and the settings
    default: break;
    }
    return !placesOf(spot, paths, BWSettings()).empty();
}

std::vector<SpotDefinition> LiveSpots::catalog(const EnginePaths& paths) {
    std::vector<SpotDefinition> out;
    for (const SpotDefinition& spot : SpotCatalog::catalog())
        if (offered(spot, paths)) out.push_back(spot);
    return out;
}

const SpotDefinition* LiveSpots::find(std::string_view id, const EnginePaths& paths) {
    const SpotDefinition* spot = SpotCatalog::find(id);
    return spot && offered(*spot, paths) ? spot : nullptr;
}

std::vector<std::string> LiveSpots::shownRoots(const SpotDefinition& spot, const EnginePaths& paths,
                                               const BWSettings& settings) {
    std::vector<std::string> out;
    for (const std::string& place : placesOf(spot, paths, settings)) {
        std::string shown = paths.display(place);
        if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(std::move(shown));
    }
    return out;
}

SpotInfo LiveSpots::info(const SpotDefinition& spot, const EnginePaths& paths, const BWSettings& settings) {
    SpotInfo info = spot.info;
    const auto texts =
        std::find_if(liveTexts.begin(), liveTexts.end(), [&](const LiveTexts& row) { return row.id == info.id; });
    if (texts != liveTexts.end()) {
        if (texts->owner) info.owner = *texts->owner;
        if (texts->whySafe) info.whySafe = *texts->whySafe;
        if (texts->rebuiltBy) info.rebuiltBy = *texts->rebuiltBy;
    }
    info.rootsDisplay = shownRoots(spot, paths, settings);
    return info;
}

} // namespace bw
