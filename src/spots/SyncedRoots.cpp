/*
 * Builds the list of iCloud roots from fixed places in the home folder, then tells which root, if
 * any, holds a path. The member methods rely on the list that find or the constructor filled: a
 * default-constructed value has no roots and so allows no removal.
 */
#include "spots/SyncedRoots.hpp"

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"

namespace bw {

const std::vector<std::string>& SyncedRoots::optionalCloudFolders() {
    static const std::vector<std::string> folders = {"~/Desktop", "~/Documents"};
    return folders;
}

const std::vector<std::string>& SyncedRoots::displays() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l{std::string(mobile)};
        for (const auto& f : optionalCloudFolders()) l.push_back(f);
        l.push_back(std::string(cloudStorage) + "/*");
        return l;
    }();
    return list;
}

bool SyncedRoots::isUbiquitous(const std::string&) { return false; }

SyncedRoots SyncedRoots::find(const EnginePaths& paths, const UbiquityTest& ubiquitous) {
    SyncedRoots roots;
    // Added without looking at the disk, so find returns at least this root, and it comes first.
    roots.iCloud.push_back(paths.expand(mobile));
    for (const auto& folder : optionalCloudFolders()) {
        std::string path = paths.expand(folder);
        auto meta = FileMetadata::at(path);
        if (!meta || !meta->isDirectory() || meta->isDataless()) continue;
        // An empty std::function throws when called, so the built-in test takes its place.
        if (ubiquitous ? ubiquitous(path) : isUbiquitous(path)) roots.iCloud.push_back(std::move(path));
    }
    return roots;
}

std::optional<std::string> SyncedRoots::iCloudRoot(std::string_view path) const {
    for (const auto& root : iCloud) {
        // Strictly below: the root itself (in any spelling) is held by no root.
        if (FSPath::containsExact(root, path) && !FSPath::containsExact(path, root)) return root;
    }
    return std::nullopt;
}

bool SyncedRoots::allowsRemoval(std::string_view path, const EnginePaths& paths) const {
    // Tested first, so an iCloud root that also held the path could not allow its removal.
    if (FSPath::contains(paths.expand(cloudStorage), path)) return false;
    return iCloudRoot(path).has_value();
}

} // namespace bw
