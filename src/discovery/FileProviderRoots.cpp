/*
 * Lists the folders directly under the cloud storage folder, examining that folder's metadata
 * before opening it and each entry's through the opened descriptor. A failure becomes a skip in
 * the caller's budget instead of an error, so the result may be partial and the budget holds the
 * reason.
 */
#include "discovery/FileProviderRoots.hpp"

#include "model/DirectoryStream.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "scan/ScanBudget.hpp"
#include "spots/SyncedRoots.hpp"

#include <algorithm>
#include <cerrno>

namespace bw {

std::vector<std::string> FileProviderRoots::find(const EnginePaths& paths, ScanBudget& budget) {
    std::vector<std::string> found;
    const std::string storage = paths.expand(SyncedRoots::cloudStorage);
    auto examined = FileMetadata::at(storage);
    if (!examined) {
        // A storage folder that does not exist just means no roots; any other error hides what is
        // there and is counted.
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
        // Two layers: an error was handled above, an empty optional is the end of the folder.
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

} // namespace bw
