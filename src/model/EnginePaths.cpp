#include "model/EnginePaths.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "model/AppInfo.hpp"
#include "platform/TrashDirs.hpp"
#include "platform/UserFolders.hpp"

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
