#include "cleanup/TrashLookup.hpp"

#include "model/DirectoryStream.hpp"
#include "platform/MountInfo.hpp"
#include "platform/TrashDirs.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <unistd.h>

namespace bw {
namespace {

// A Trash folder with more entries than this is not read to its end: the
// answer is then "could not tell", which callers retry or treat as unknown.
constexpr std::size_t entryLimit = 4'000'000;

void appendVolumeTrashes(std::vector<std::string>& out, const std::string& mount) {
    for (const auto& trash : TrashDirs::volumeTrashes(FSPath::normalize(mount), ::getuid())) {
        out.push_back(TrashDirs::filesDir(trash));
    }
}

} // namespace

std::vector<std::string> TrashLookup::trashDirectories(const TrashLookupItem& item, const EnginePaths& paths,
                                                       const TrashVolumes& volumes) {
    std::vector<std::string> out{paths.expand("~/.Trash")};

    // While the folder that held the item is still that folder, its mount
    // tells the volume.
    if (auto folder = FSPath::openDirectory(FSPath::parent(item.path))) {
        auto meta = FileMetadata::of(folder->get());
        if (meta && meta->identity == item.parent) {
            auto mount =
                volumes.mountPointOf ? volumes.mountPointOf(folder->get()) : MountInfo::mountPointOf(folder->get());
            if (mount) {
                appendVolumeTrashes(out, *mount);
                return out;
            }
        }
    }

    // Otherwise the volume identifier names the local mounts it may be on.
    if (!item.volumeUUID) return out;
    auto mounted = volumes.mounted ? volumes.mounted() : FSPath::mountedVolumes();
    for (const auto& volume : mounted) {
        if (!volume.local) continue;
        auto id = volumes.uuid ? volumes.uuid(volume.path) : FSPath::volumeUUID(volume.path);
        if (id && *id == *item.volumeUUID) appendVolumeTrashes(out, volume.path);
    }
    return out;
}

std::optional<bool> TrashLookup::presence(const FileMetadata& file, const std::string& path,
                                          const std::optional<FileIdentity>& parent) {
    auto folder = FSPath::openDirectory(FSPath::parent(path));
    if (!folder) {
        if (folder.error() == ENOENT) return false;
        return std::nullopt;
    }
    auto meta = FileMetadata::of(folder->get());
    if (!meta) return std::nullopt;
    if (parent && meta->identity != *parent) return false;
    auto found = FileMetadata::at(FSPath::name(path), folder->get());
    if (!found) {
        if (found.error() == ENOENT) return false;
        return std::nullopt;
    }
    return file.sameEntry(*found);
}

std::optional<std::vector<JournalLocation>>
TrashLookup::trashMatches(const TrashLookupItem& item, const EnginePaths& paths, const TrashVolumes& volumes) {
    auto listed = trashDirectories(item, paths, volumes);
    std::set<std::string> folders(listed.begin(), listed.end());
    std::vector<JournalLocation> out;
    std::size_t seen = 0;
    for (const auto& folder : folders) {
        auto fd = FSPath::openDirectory(folder);
        if (!fd) {
            if (fd.error() == ENOENT) continue; // a Trash that does not exist holds nothing
            return std::nullopt;
        }
        auto stream = DirectoryStream::open(std::move(*fd));
        if (!stream) return std::nullopt;
        for (;;) {
            auto entry = stream->next();
            if (!entry) return std::nullopt;
            if (!*entry) break;
            if (++seen > entryLimit) return std::nullopt;
            // A name that is not UTF-8 was never given by a move of ours (the
            // gate moves no item whose path is not UTF-8, and the name a move
            // gives keeps the item's name whole or cut between characters):
            // another program's entry, passed over.
            if ((*entry)->unreadable) continue;
            const std::string& name = (*entry)->name;
            auto found = FileMetadata::at(name, stream->descriptor());
            if (!found) {
                if (found.error() == ENOENT) continue; // vanished while listing
                return std::nullopt;
            }
            if (item.file.sameEntry(*found)) out.push_back(JournalLocation{FSPath::join(folder, name), *found});
        }
    }
    return out;
}

TrashSearch TrashLookup::findInTrash(const TrashLookupItem& item,
                                     const std::optional<std::vector<std::string>>& preexistingTrashLinks,
                                     const EnginePaths& paths, const TrashVolumes& volumes) {
    if (!item.file.isDirectory() && !preexistingTrashLinks) return {};
    auto matches = trashMatches(item, paths, volumes);
    if (!matches) return TrashSearch{std::nullopt, true};
    if (preexistingTrashLinks) {
        std::erase_if(*matches, [&](const JournalLocation& m) {
            return std::find(preexistingTrashLinks->begin(), preexistingTrashLinks->end(), m.path) !=
                   preexistingTrashLinks->end();
        });
    }
    if (matches->size() == 1) return TrashSearch{std::move(matches->front()), false};
    return {};
}

} // namespace bw
