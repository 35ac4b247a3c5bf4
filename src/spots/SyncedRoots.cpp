#include "spots/SyncedRoots.hpp"

#include "model/DirectoryStream.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "scan/ScanBudget.hpp"

#include <algorithm>
#include <cerrno>

namespace bw {
namespace {

std::vector<std::string> listProviders(const EnginePaths& paths, ScanBudget& budget) {
    std::vector<std::string> found;
    const std::string storage = paths.expand(SyncedRoots::cloudStorage);
    auto examined = FileMetadata::at(storage);
    if (!examined) {
        if (examined.error() != ENOENT) budget.skip(SkipReason::accessDenied);
        return found;
    }
    if (!examined->isDirectory()) {
        budget.skip(SkipReason::denied);
        return found;
    }
    if (examined->isDataless()) {
        budget.skip(SkipReason::dataless);
        return found;
    }
    auto stream = DirectoryStream::openExamined(storage, *examined);
    if (!stream) {
        budget.skip(SkipReason::accessDenied);
        return found;
    }
    const int dirFd = stream->descriptor();
    if (budget.stopped()) return found;
    while (true) {
        auto next = stream->next();
        if (!next) {
            budget.skip(SkipReason::accessDenied);
            break;
        }
        if (!next->has_value()) break;
        if (!budget.step()) break;
        const DirectoryStream::Entry& entry = **next;
        if (entry.unreadable) {
            budget.skip(SkipReason::accessDenied);
        } else if (auto meta = FileMetadata::at(entry.name, dirFd); !meta) {
            budget.skip(SkipReason::accessDenied);
        } else if (meta->isDirectory()) {
            found.push_back(FSPath::join(storage, entry.name));
        }
        if (budget.stopped()) break;
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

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

SyncedRoots SyncedRoots::find(const EnginePaths& paths, ScanBudget* budget, const UbiquityTest& ubiquitous) {
    SyncedRoots roots;
    roots.iCloud.push_back(paths.expand(mobile));
    for (const auto& folder : optionalCloudFolders()) {
        std::string path = paths.expand(folder);
        auto meta = FileMetadata::at(path);
        if (!meta || !meta->isDirectory() || meta->isDataless()) continue;
        if (ubiquitous ? ubiquitous(path) : isUbiquitous(path)) roots.iCloud.push_back(std::move(path));
    }
    if (budget != nullptr) roots.fileProviders = listProviders(paths, *budget);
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
    if (FSPath::contains(paths.expand(cloudStorage), path)) return false;
    return iCloudRoot(path).has_value();
}

} // namespace bw
