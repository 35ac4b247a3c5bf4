#pragma once
// Which spot owns a path where the catalog's roots overlap. Every file is
// counted for one spot only: a path under the root of a stronger spot, a
// linked Git worktree, a project build folder with build evidence, or an
// installer lying directly in Downloads belongs to that other spot, and the
// asking spot leaves it out.
//
// Built once per scan, Trash recheck or application review; immutable and
// safe to share between threads. `excludes` reads ".git" entries and build
// manifests on the calling thread.

#include "model/EnginePaths.hpp"
#include "model/FileMetadata.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class BWSettings;

class SpotOwnership {
public:
    struct Reservation {
        std::string path; // FSPath::policy key
        std::string spot; // catalog identifier
        int priority = 0; // SpotCatalog::priority(spot), kept for the per-entry test

        friend bool operator==(const Reservation&, const Reservation&) = default;
    };

    // The lower-cased extensions of installer files (also used by discovery):
    // the macOS kinds, then Linux packages (Debian, RPM), AppImages, Flatpak
    // references and Snap packages.
    static constexpr std::array<std::string_view, 9> installerExtensions = {
        "dmg", "pkg", "zip", "xip", "deb", "rpm", "appimage", "flatpakref", "snap"};

    // `unavailableSimulators`: device folders the same scan found unavailable
    // (empty for a Trash recheck); they are reserved for "sim.unavailable"
    // ahead of everything else.
    SpotOwnership(const EnginePaths& paths, const BWSettings& settings,
                  const std::vector<std::string>& unavailableSimulators = {});

    // True when a spot other than `spotID` owns `path`. `file` is the path's
    // status (links not followed); `checkAncestors` allows the climb through
    // the parents looking for a linked worktree (candidate roots and Trash
    // rechecks; not for every walked entry).
    bool excludes(const std::string& path, std::string_view spotID, const FileMetadata& file,
                  bool checkAncestors) const;
    // The same with the path's policy key (FSPath::policy(path)) already made.
    bool excludes(const std::string& path, std::string_view key, std::string_view spotID, const FileMetadata& file,
                  bool checkAncestors) const;

    // Only the first reservation that contains a path is looked at.
    const std::vector<Reservation>& reservations() const { return reservations_; }
    // The settings' project roots that begin with "/", unchanged, in order.
    const std::vector<std::string>& projects() const { return projects_; }
    // The user's Downloads folder, expanded, not a policy key.
    const std::string& downloads() const { return downloads_; }

    // A folder whose ".git" is a file or a link (or cannot be examined).
    static bool hasLinkedWorktreeMarker(const std::string& path);
    // Some folder above `path`, up to "/", has such a ".git".
    static bool hasWorktreeAncestor(const std::string& path);
    // The lower-cased text after the last dot of the last component; empty
    // when it has no dot.
    static std::string lowerExtension(std::string_view path);
    static bool isInstallerName(std::string_view path);

private:
    std::vector<Reservation> reservations_;
    std::vector<std::string> projects_;
    std::string downloads_;
};

} // namespace bw
