/*
 * Decides ownership by building an ordered list of reserved folders once and then testing paths
 * against it. The constructor puts unavailable simulators first, then catalog roots with the
 * nested package managers in front, then browser folders and last the library caches folder. A
 * lookup stops at the first reservation that contains the path and compares priorities, where the
 * lower number is the stronger. If that does not exclude the path, the worktree, build folder and
 * installer rules follow. Because only the first match counts, the order of insertion is part of
 * the rule.
 */
#include "spots/SpotOwnership.hpp"

#include "model/BWSettings.hpp"
#include "model/FSPath.hpp"
#include "platform/TextCase.hpp"
#include "spots/BuildEvidence.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>
#include <cerrno>

namespace bw {

namespace {

// The package-manager spots whose roots lie inside (or equal) an owner
// spot's root: reserved first so that they are the first match for their
// own folders.
constexpr std::array<std::string_view, 4> nestedManagers = {"pm.npm", "pm.pip", "pm.uv", "pm.homebrew.downloads"};

// Owner spots that step aside for the package-manager folders inside them.
constexpr std::array<std::string_view, 4> ownerCaches = {"brew.cleanup", "npm.cache", "pip.cache", "uv.cache"};

template <std::size_t N>
bool oneOf(std::string_view id, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The first non-empty piece of a text split at "/", or the whole text.
std::string firstPiece(const std::string& directory) {
    // Leading and doubled slashes are passed over: "/a/b" gives "a". A text of slashes only, such
    // as "//", has no piece and comes back whole.
    std::size_t start = 0;
    while (start < directory.size()) {
        std::size_t end = directory.find('/', start);
        if (end == std::string::npos) end = directory.size();
        if (end > start) return directory.substr(start, end - start);
        start = end + 1;
    }
    return directory;
}

// A real ".git" directory is "other", so an ordinary repository is not taken for a linked
// worktree.
enum class GitEntry { absent, marker, other };

// The ".git" entry of a folder, not following links. One that cannot be
// examined for any reason but its absence counts as a marker, so that the
// path is left out rather than offered.
GitEntry gitEntry(const std::string& folder) {
    auto status = FileMetadata::at(FSPath::join(folder, ".git"));
    if (!status) {
        int error = status.error();
        // ENOTDIR means the folder is itself no directory, so nothing can lie below it.
        if (error == ENOENT || error == ENOTDIR) return GitEntry::absent;
        return GitEntry::marker;
    }
    if (status->isRegular() || status->isSymlink()) return GitEntry::marker;
    return GitEntry::other;
}

} // namespace

SpotOwnership::SpotOwnership(const EnginePaths& paths, const BWSettings& settings,
                             const std::vector<std::string>& unavailableSimulators) {
    for (const std::string& device : unavailableSimulators)
        reservations_.push_back({FSPath::policy(device), "sim.unavailable", SpotCatalog::priority("sim.unavailable")});

    std::vector<const SpotDefinition*> retained;
    for (const SpotDefinition& spot : SpotCatalog::byPriority()) {
        if (SpotCatalog::priority(spot.info.id) >= 5) continue;
        // Build and worktree rows would reserve whole project roots and so claim everything in
        // them. Simulator devices are reserved one by one above.
        if (spot.layout == SpotLayout::simulators || spot.layout == SpotLayout::worktrees ||
            spot.layout == SpotLayout::build)
            continue;
        retained.push_back(&spot);
    }
    // The partition is stable, so priority order holds within both groups. Without it an owner's
    // root could match before the package manager folder inside it.
    std::stable_partition(retained.begin(), retained.end(),
                          [](const SpotDefinition* spot) { return oneOf(spot->info.id, nestedManagers); });
    for (const SpotDefinition* spot : retained) {
        const int priority = SpotCatalog::priority(spot->info.id);
        for (const std::string& root : spot->allowedRoots(paths, settings))
            reservations_.push_back({FSPath::policy(root), spot->info.id, priority});
    }

    const int browserPriority = SpotCatalog::priority("browser.cache");
    auto reserveBrowser = [&](const std::string& unexpanded) {
        reservations_.push_back({FSPath::policy(paths.expand(unexpanded)), "browser.cache", browserPriority});
    };
    reserveBrowser("~/Library/Containers/com.apple.Safari/Data/Library/Caches");
    for (const SpotCatalog::Browser& browser : SpotCatalog::browsers()) {
        // For a directory "Vendor/Product" this reserves all of "Vendor" in the caches, while the
        // Application Support line below reserves only the full "Vendor/Product".
        reserveBrowser("~/Library/Caches/" + firstPiece(browser.directory));
        reserveBrowser("~/Library/Caches/" + browser.id);
        reserveBrowser("~/Library/Application Support/" + browser.directory);
        // The browser's own folders where it keeps its caches on Linux.
        for (const EnginePaths::LinuxRoot& place : paths.linuxRoots("~/Library/Caches/" + browser.directory))
            reservations_.push_back({FSPath::policy(place.path), "browser.cache", browserPriority});
    }
    // Added last, so a path that an earlier reservation also contains never gets as far as this
    // one.
    reservations_.push_back(
        {FSPath::policy(paths.expand(SpotCatalog::libraryCaches)), "app.caches", SpotCatalog::priority("app.caches")});

    for (const std::string& root : settings.projectRoots())
        if (root.starts_with('/')) projects_.push_back(root);
    downloads_ = paths.expand("~/Downloads");
}

bool SpotOwnership::excludes(const std::string& path, std::string_view spotID, const FileMetadata& file,
                             bool checkAncestors) const {
    // Callers that already hold the policy key should use the other overload, which does not build
    // it again.
    return excludes(path, FSPath::policy(path), spotID, file, checkAncestors);
}

bool SpotOwnership::excludes(const std::string& path, std::string_view key, std::string_view spotID,
                             const FileMetadata& file, bool checkAncestors) const {
    const int asking = SpotCatalog::priority(spotID);
    for (const Reservation& reservation : reservations_) {
        if (reservation.path.empty() || !PolicyKeys::contains(reservation.path, key)) continue;
        // The comparison is strict, so a spot is not shut out by its own reservation or by one of
        // equal priority. With asking at 3, a reservation of 1 excludes the path and one of 3 does
        // not.
        if (reservation.priority < asking) return true;
        // An owner cache gives way to a "pm." reservation even when that one's priority is not
        // stronger.
        if (oneOf(spotID, ownerCaches) && reservation.spot.starts_with("pm.")) return true;
        break; // only the first containing reservation counts
    }

    // Spots with a priority below 3 skip the worktree and build rules, and with them these disk
    // reads.
    if (asking >= 3) {
        if (spotID != "dev.worktrees") {
            if (file.isDirectory() && hasLinkedWorktreeMarker(path)) return true;
            // The climb starts at the parent. The path's own marker is tested just above, and only
            // when it is a directory.
            if (checkAncestors && hasWorktreeAncestor(path)) return true;
        }
        // The name is looked up before any evidence is read, so the disk is touched only for
        // folder names the manifest table knows.
        if (asking >= 4 && file.isDirectory() && SpotCatalog::buildManifests().contains(FSPath::name(path))) {
            for (const std::string& project : projects_) {
                if (!FSPath::containsExact(project, path)) continue;
                if (hasBuildEvidence(path)) return true;
                break; // the first containing root is taken
            }
        }
    }

    // Only direct children of Downloads count: "setup.DMG" there is excluded, but the same file in
    // a subfolder is not.
    if (spotID == "files.downloads.old" && FSPath::parent(path) == downloads_ && isInstallerName(path)) return true;
    return false;
}

bool SpotOwnership::hasLinkedWorktreeMarker(const std::string& path) { return gitEntry(path) == GitEntry::marker; }

bool SpotOwnership::hasWorktreeAncestor(const std::string& path) {
    std::string current = FSPath::parent(path);
    // Every step drops one component, so the climb ends at "/".
    while (current.starts_with('/') && current != "/") {
        if (gitEntry(current) == GitEntry::marker) return true;
        std::string up = FSPath::parent(current);
        // Guards against a parent that is no shorter than its child, which would keep the loop
        // running forever.
        if (up.size() >= current.size()) break;
        current = std::move(up);
    }
    return false;
}

std::string SpotOwnership::lowerExtension(std::string_view path) {
    std::string_view name = path;
    if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    // The last dot counts even when it opens the name: "a.tar.gz" gives "gz" and ".zip" gives
    // "zip".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return lowerText(name.substr(dot + 1));
}

bool SpotOwnership::isInstallerName(std::string_view path) {
    const std::string extension = lowerExtension(path);
    return oneOf(std::string_view(extension), installerExtensions);
}

} // namespace bw
