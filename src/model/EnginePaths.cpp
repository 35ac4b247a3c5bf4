#include "model/EnginePaths.hpp"

#include "model/AppInfo.hpp"
#include "platform/TrashDirs.hpp"
#include "platform/UserFolders.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace bw {
namespace {

std::vector<std::string> defaultTemporaryRoots() { return {"/tmp", UserFolders::temporaryDirectory()}; }

} // namespace

StandardFolders StandardFolders::forHome(const std::string& home) {
    StandardFolders f;
    f.caches = UserFolders::cacheHome(home);
    f.applicationSupport = UserFolders::dataHome(home);
    f.trash = TrashDirs::filesDir(TrashDirs::homeTrash(home, std::getenv("XDG_DATA_HOME")));
    return f;
}

EnginePaths::EnginePaths(Options options) {
    home = FSPath::normalize(options.home ? *options.home : UserFolders::home());
    support = FSPath::normalize(options.support ? *options.support : AppInfo::supportDirectory());
    for (const auto& root : options.temporaryRoots ? *options.temporaryRoots : defaultTemporaryRoots()) {
        temporaryRoots.push_back(FSPath::normalize(root));
    }
    std::sort(temporaryRoots.begin(), temporaryRoots.end());
    temporaryRoots.erase(std::unique(temporaryRoots.begin(), temporaryRoots.end()), temporaryRoots.end());
    systemRoot = FSPath::normalize(options.systemRoot);
    includeMountedTrash = options.includeMountedTrash;
    fixtureMount = std::move(options.fixtureMount);
    folders = options.folders ? *options.folders : StandardFolders::forHome(home);
    for (auto* folder : {&folders.caches, &folders.applicationSupport, &folders.trash}) {
        *folder = FSPath::normalize(*folder);
    }
}

std::string EnginePaths::expand(std::string_view path) const {
    if (path == "~") return home;
    if (path.starts_with("~/")) {
        std::string_view rest = path.substr(2);
        // The rows of the table in the header; a null folder keeps the place as written.
        const std::array<std::pair<std::string_view, const std::string*>, 4> table = {{
            {"Library/Caches", &folders.caches},
            {"Library/Application Support/MobileSync", nullptr},
            {"Library/Application Support", &folders.applicationSupport},
            {".Trash", &folders.trash},
        }};
        for (const auto& [place, folder] : table) {
            const bool below = rest.size() > place.size() && rest.starts_with(place) && rest[place.size()] == '/';
            if (rest != place && !below) continue;
            if (!folder) break;
            return below ? FSPath::join(*folder, rest.substr(place.size() + 1)) : *folder;
        }
        return home == "/" ? "/" + std::string(rest) : home + "/" + std::string(rest);
    }
    if (path.starts_with("/")) {
        if (systemRoot == "/") return std::string(path);
        return systemRoot + "/" + std::string(path.substr(1));
    }
    return std::string(path);
}

namespace {

// A row of the Linux roots table: `linux` starts with "~/" (the home folder)
// or "$XDG_CACHE_HOME/" (the cache folder of the standard folders).
struct LinuxRow {
    std::string_view place;
    std::string_view linux;
    std::string_view owner;
};

constexpr std::string_view cacheHome = "$XDG_CACHE_HOME";

// Places of software that runs on Linux, each with the documentation that
// gives it. Places not named here keep their expansion.
constexpr std::array<LinuxRow, 23> linuxTable = {{
    // Chromium-based browsers keep a profile's disk cache and code cache in
    // $XDG_CACHE_HOME/<browser folder>/<profile>/{Cache,Code Cache} (Chromium
    // "User Data Directory", Linux: the cache folder follows the user data
    // folder's name under $XDG_CACHE_HOME); desktop entry ids as installed by
    // the vendors' packages. A sandboxed install keeps the same folders in
    // its own cache folder: Flatpak "Sandbox Permissions" (XDG_CACHE_HOME is
    // ~/.var/app/<app id>/cache; the desktop entry id is the app id) and
    // snapcraft "Data locations" ($SNAP_USER_COMMON is ~/snap/<snap>/common;
    // the desktop launcher sets XDG_CACHE_HOME to $SNAP_USER_COMMON/.cache;
    // the desktop entry id is <snap>_<app>), with the app ids and snap names
    // the browsers are published under.
    {"~/Library/Caches/Google/Chrome", "$XDG_CACHE_HOME/google-chrome", "google-chrome"},
    {"~/Library/Caches/Google/Chrome", "$XDG_CACHE_HOME/google-chrome-beta", "google-chrome-beta"},
    {"~/Library/Caches/Google/Chrome", "$XDG_CACHE_HOME/google-chrome-unstable", "google-chrome-unstable"},
    {"~/Library/Caches/Google/Chrome", "~/.var/app/com.google.Chrome/cache/google-chrome", "com.google.Chrome"},
    {"~/Library/Caches/Google/Chrome", "$XDG_CACHE_HOME/chromium", "chromium"},
    {"~/Library/Caches/Google/Chrome", "~/.var/app/org.chromium.Chromium/cache/chromium", "org.chromium.Chromium"},
    {"~/Library/Caches/Google/Chrome", "~/snap/chromium/common/.cache/chromium", "chromium_chromium"},
    {"~/Library/Caches/Microsoft Edge", "$XDG_CACHE_HOME/microsoft-edge", "microsoft-edge"},
    {"~/Library/Caches/Microsoft Edge", "~/.var/app/com.microsoft.Edge/cache/microsoft-edge", "com.microsoft.Edge"},
    {"~/Library/Caches/BraveSoftware/Brave-Browser", "$XDG_CACHE_HOME/BraveSoftware/Brave-Browser", "brave-browser"},
    {"~/Library/Caches/BraveSoftware/Brave-Browser", "~/.var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser",
     "com.brave.Browser"},
    {"~/Library/Caches/BraveSoftware/Brave-Browser", "~/snap/brave/common/.cache/BraveSoftware/Brave-Browser",
     "brave_brave"},
    // Firefox keeps each profile's cache in $XDG_CACHE_HOME/mozilla/firefox/
    // <profile>/cache2 (Mozilla Support, "Profiles - Where Firefox stores your
    // bookmarks, passwords and other user data": the cache is kept apart from
    // the profile, under ~/.cache on Linux), in the sandboxes as above.
    {"~/Library/Caches/Firefox", "$XDG_CACHE_HOME/mozilla/firefox", "firefox"},
    {"~/Library/Caches/Firefox", "~/snap/firefox/common/.cache/mozilla/firefox", "firefox_firefox"},
    {"~/Library/Caches/Firefox", "~/.var/app/org.mozilla.firefox/cache/mozilla/firefox", "org.mozilla.firefox"},
    // Yarn 1 keeps its cache in $XDG_CACHE_HOME/yarn on Linux (Yarn docs,
    // "yarn cache dir"); its folder name is lower-case there.
    {"~/Library/Caches/Yarn", "$XDG_CACHE_HOME/yarn", ""},
    // CocoaPods keeps its cache in ~/Library/Caches/CocoaPods on every
    // system (CocoaPods "cache" command); nothing on Linux holds it.
    {"~/Library/Caches/CocoaPods", "", ""},
    // Sandboxed applications' caches: each Flatpak application's
    // XDG_CACHE_HOME and each Snap's $SNAP_USER_COMMON/.cache (as above); the
    // owner is the application's folder name.
    {"~/Library/Containers", "~/.var/app/*/cache", ""},
    {"~/Library/Containers", "~/snap/*/common/.cache", ""},
    // Docker Desktop for Linux keeps its disk image at
    // ~/.docker/desktop/vms/0/data/Docker.raw (Docker docs, "Docker Desktop
    // for Linux FAQs": "Where does Docker Desktop store Linux containers and
    // images?").
    {"~/Library/Containers/com.docker.docker/Data/vms", "~/.docker/desktop/vms", "docker-desktop"},
    // Group containers are a macOS sandbox's; nothing on Linux holds them.
    {"~/Library/Group Containers", "", ""},
}};
// "~/Library/Logs" has no row: no Linux folder holds only logs
// ($XDG_STATE_HOME keeps shell history and editor state beside them).

} // namespace

std::vector<EnginePaths::LinuxRoot> EnginePaths::linuxRoots(std::string_view place) const {
    std::vector<LinuxRoot> out;
    for (const LinuxRow& row : linuxTable) {
        if (row.place != place || row.linux.empty()) continue;
        std::string path = row.linux.starts_with(cacheHome)
                               ? folders.caches + std::string(row.linux.substr(cacheHome.size()))
                               : expand(row.linux);
        out.push_back({FSPath::normalize(path), std::string(row.owner)});
    }
    return out;
}

std::pair<std::string, std::string> EnginePaths::splitPattern(std::string_view pattern) {
    const std::size_t star = pattern.find("/*");
    if (star == std::string_view::npos) return {std::string(pattern), {}};
    std::string below(pattern.substr(std::min(pattern.size(), star + 3)));
    return {std::string(pattern.substr(0, star)), below};
}

std::vector<std::string> EnginePaths::expandRoot(std::string_view place) const {
    const bool named =
        std::any_of(linuxTable.begin(), linuxTable.end(), [&](const LinuxRow& row) { return row.place == place; });
    if (!named) return {expand(place)};
    std::vector<std::string> out;
    for (const LinuxRoot& root : linuxRoots(place)) {
        std::string folder = splitPattern(root.path).first;
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
    }
    return out;
}

std::vector<std::string> EnginePaths::linuxPlaces(std::string_view place) const {
    const bool named =
        std::any_of(linuxTable.begin(), linuxTable.end(), [&](const LinuxRow& row) { return row.place == place; });
    std::vector<std::string> out;
    if (named) {
        for (LinuxRoot& root : linuxRoots(place))
            if (std::find(out.begin(), out.end(), root.path) == out.end()) out.push_back(std::move(root.path));
        return out;
    }
    const auto under = [&](std::string_view folder) {
        return place == folder || (place.starts_with(folder) && place[folder.size()] == '/');
    };
    const bool macOS =
        under("~/Library") || under("~/.Trash") || under("/Library") || under("/System") || under("/private");
    std::string expanded = expand(place);
    const std::string rest(place.substr(std::min<std::size_t>(2, place.size())));
    const bool mapped = place.starts_with("~/") && expanded != (home == "/" ? "/" + rest : home + "/" + rest);
    if (!macOS || mapped) out.push_back(FSPath::normalize(expanded));
    return out;
}

std::string EnginePaths::display(std::string_view path) const {
    if (path == home) return "~";
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

std::vector<std::string> EnginePaths::trashRoots(const std::vector<MountedVolume>& volumes, uid_t uid) const {
    std::vector<std::string> roots{expand("~/.Trash")};
    if (!includeMountedTrash) return roots;
    std::vector<std::string> mounted;
    for (const auto& volume : volumes) {
        if (!volume.local) continue;
        for (const std::string& trash : TrashDirs::volumeTrashes(volume.path, uid))
            mounted.push_back(TrashDirs::filesDir(trash));
    }
    std::sort(mounted.begin(), mounted.end());
    mounted.erase(std::unique(mounted.begin(), mounted.end()), mounted.end());
    roots.insert(roots.end(), mounted.begin(), mounted.end());
    return roots;
}

std::vector<std::string> EnginePaths::trashRoots() const {
    if (!includeMountedTrash) return trashRoots({}, ::getuid());
    return trashRoots(FSPath::mountedVolumes(), ::getuid());
}

} // namespace bw
