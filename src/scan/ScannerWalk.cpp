// The directory walk: one bounded, depth-first pass over an item's tree.
//
// The walk holds one open descriptor per directory of the current branch and
// one getdents64 buffer per depth, reused by every directory at that depth.
// The path of the current entry is kept in one growing buffer that is
// extended and cut back as the walk descends and returns, so visiting an
// entry allocates nothing unless the entry is stored. The entry's policy key
// (FSPath::policy of the path) is kept the same way, one component appended
// per step, so the rules that compare keys never rebuild it from the path.
//
// Each entry costs one statx relative to its folder's descriptor. The access
// test that follows is answered from that record when the answer is certain
// (an entry the user owns, whose owner bits grant; platform/OwnerAccess.hpp)
// and asked of the kernel with faccessat otherwise.

#include "platform/AsciiCase.hpp"
#include "platform/BlockSharing.hpp"
#include "platform/DirectoryReader.hpp"
#include "platform/FileStatus.hpp"
#include "platform/OwnerAccess.hpp"
#include "platform/RetryEINTR.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/Scanner.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotOwnership.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>

namespace bw {
namespace {

bool isDotGit(std::string_view name) {
    if (name.size() != 4 || name[0] != '.') return false;
    return asciiLowered(name) == ".git";
}

// faccessat relative to the descriptor of the folder that holds the entry,
// not following a final link: read access, and search access for a directory.
int accessError(int parentFd, const char* name, const FileMetadata& file) {
    int mode = file.isDirectory() ? (R_OK | X_OK) : R_OK;
    const int rc = retryEINTR([&] { return ::faccessat(parentFd, name, mode, AT_SYMLINK_NOFOLLOW); });
    return rc == 0 ? 0 : errno;
}

class DirectoryWalk {
public:
    DirectoryWalk(const Scanner& scanner, const std::string& path, const FileMetadata& root, ScanBudget& budget,
                  const SafetyGate& gate, const FSPath::MountSet& mounts, std::string_view spotID,
                  const WalkOptions& options)
        : scanner_(scanner), root_(root), budget_(budget), gate_(gate), mounts_(mounts), spotID_(spotID),
          options_(options), discovery_(static_cast<bool>(options.discover)),
          counted_(!options.discover || options.syncedReport),
          depthLimit_(options.depthLimit.value_or(scanner.limits.depth)), path_(path) {
        while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
        key_ = FSPath::policy(path_);
        scope_ = gate_.walkScope(path_, key_);
        const SpotDefinition* spot = spotID.empty() ? nullptr : SpotCatalog::find(spotID);
        downloadCheck_ = spot && spot->info.group == SpotGroup::devAndICloud;
        // A mount point below the root has a key below the root's key; when
        // no mount lies below the root, no entry below it can be one.
        std::string rootKey = FSPath::policy(path);
        for (const std::string& mount : mounts) {
            if (mount.size() > rootKey.size() && FSPath::contains(rootKey, mount)) {
                mountsBelowRoot_ = true;
                break;
            }
        }
    }

    WalkResult run() {
        result_.newest = root_.modified;
        auto parent = FSPath::openDirectory(FSPath::parent(path_));
        if (!parent) {
            refuse(SkipReason::accessDenied);
            return std::move(result_);
        }
        std::string name = FSPath::name(path_);
        visit(parent->get(), name, 0);
        parent->reset();

        if (options_.recheck != WalkRecheck::none && !result_.vetoedChild) {
            result_.changed = !Scanner::entriesAreCurrent(result_.entries, options_.recheck, budget_);
        }
        if (budget_.stopped()) result_.vetoedChild = true;
        return std::move(result_);
    }

private:
    void refuse(SkipReason reason) {
        budget_.skip(reason);
        result_.vetoedChild = true;
    }

    // FSPath::isMount(path_, mounts_), by the kept key.
    bool isMountPath(std::int64_t depth) const {
        if (depth == 0) return options_.rootIsMount || mounts_.contains(key_);
        return mountsBelowRoot_ && mounts_.contains(key_);
    }

    // The download check: dataless entries, and entries whose provider says
    // their contents are not here, are refused as dataless.
    bool notDownloaded(const FileMetadata& file) {
        if (file.isDataless() ||
            (!file.isSymlink() && scanner_.providerNotDownloaded && scanner_.providerNotDownloaded(path_))) {
            if (options_.onNotDownloaded) options_.onNotDownloaded(path_, file);
            refuse(SkipReason::dataless);
            return true;
        }
        return false;
    }

    // The reason a report walk refuses an entry, or none.
    std::optional<SkipReason> reportReason(int parentFd, const char* name, const FileMetadata& file, bool isMount,
                                           std::int64_t depth, bool accessCertain) const {
        if (isMount && !(depth == 0 && options_.allowMountRoot)) return SkipReason::mountPoint;
        if (file.isDataless()) return SkipReason::dataless;
        if (!options_.syncedReport) {
            if (auto reason = gate_.providerReason(path_, key_, depth == 0, file.identity.device)) return reason;
        }
        if (file.isSymlink()) return std::nullopt; // an entry, never followed
        if (!file.hasReadBits()) return SkipReason::accessDenied;
        if (accessCertain) return std::nullopt;
        if (int error = accessError(parentFd, name, file)) {
            return SafetyGate::accessReason(path_, scanner_.paths, error);
        }
        return std::nullopt;
    }

    // What the walk needs to know of the walked tree's volume, read once per
    // walk from a folder below the root (the walk never leaves the root's
    // device).
    struct Volume {
        bool canShareBlocks = true;
        OwnerAccess access;
    };
    const Volume& volume(int directoryFd) {
        if (!volume_) {
            struct statfs fs {};
            const int rc = retryEINTR([&] { return ::fstatfs(directoryFd, &fs); });
            volume_ = Volume{};
            // When it cannot be told, each file is asked for itself and every
            // access is asked of the kernel.
            if (rc == 0) {
                volume_->canShareBlocks = BlockSharing::canShareBlocks(static_cast<std::int64_t>(fs.f_type));
                volume_->access = OwnerAccess::forVolume(fs);
            }
        }
        return *volume_;
    }

    // Whether the kernel's access answer for an entry below the root is
    // certainly a grant. Its folder was itself granted read and search
    // access before the walk descended into it, so the lookup is too.
    bool accessCertain(int parentFd, const FileStatus& status, std::int64_t depth) {
        return depth > 0 && volume(parentFd).access.granted(status);
    }

    FootprintEntry makeEntry(int parentFd, const FileMetadata& file, std::int64_t depth) {
        std::string path = std::move(spare_);
        path.assign(path_);
        if (!options_.allocate || !file.isRegular() || depth == 0 || volume(parentFd).canShareBlocks) {
            return FootprintEntry(std::move(path), file, options_.allocate);
        }
        // Blocks on a file system that cannot share them are the file's own.
        static const FileSizeReader ownBlocks = [](const std::string&, const FileMetadata& f) {
            return FileSizeFacts{f.blocks, false, false};
        };
        return FootprintEntry(std::move(path), file, true, ownBlocks);
    }

    void accept(int parentFd, const FileMetadata& file, std::int64_t depth) {
        if (file.modified.sinceEpoch > result_.newest.sinceEpoch) result_.newest = file.modified;
        FootprintEntry entry = makeEntry(parentFd, file, depth);
        if (options_.onEntry) {
            options_.onEntry(entry);
            spare_ = std::move(entry.path); // keeps its capacity for the next entry
        } else {
            result_.entries.push_back(std::move(entry));
        }
    }

    void visit(int parentFd, const std::string& name, std::int64_t depth) {
        visit(parentFd, name.c_str(), name, depth, false);
    }

    // `extended`: the entry lies below the root and its key is its folder's
    // key followed by its own name (the walk's scope applies).
    void visit(int parentFd, const char* cName, std::string_view name, std::int64_t depth, bool extended) {
        // 1. Budget.
        if (counted_ ? !budget_.step() : !budget_.checkTime()) {
            result_.vetoedChild = true;
            return;
        }
        // 2. Version-control folders are never searched for candidates.
        if (discovery_ && isDotGit(name)) return;

        // 3. The entry's snapshot, relative to the folder that holds it.
        auto status = FileStatus::at(parentFd, cName);
        if (!status) {
            refuse(SkipReason::accessDenied);
            return;
        }
        const FileMetadata file = FileMetadata::from(*status);

        // 4. The root must still be the entry the caller holds.
        if (depth == 0 && !file.sameEntry(root_)) {
            refuse(SkipReason::changed);
            return;
        }
        const bool isDirectory = file.isDirectory();
        // 5.
        if (options_.directoriesOnly && !isDirectory) return;
        // 6. In a discovery walk only directories count against the entries.
        if (!counted_ && isDirectory && !budget_.step()) return;

        // 7, 8. Never leave the root's device.
        const bool isMount = isMountPath(depth);
        if (file.identity.device != root_.identity.device) {
            refuse(isMount ? SkipReason::mountPoint : SkipReason::otherVolume);
            return;
        }

        // 9. Entries reserved by a spot of better priority.
        if (options_.ownership && depth > 0 && options_.ownership->excludes(path_, key_, spotID_, file, false)) {
            if (!options_.report) result_.vetoedChild = true;
            return;
        }

        // 10. Rules before the gate.
        if (options_.syncedReport) {
            if (isMount && !(depth == 0 && options_.allowMountRoot)) {
                refuse(SkipReason::mountPoint);
                return;
            }
            if (extended ? gate_.denied(scope_, path_, key_, isDirectory, spotID_)
                         : gate_.denied(path_, key_, isDirectory, spotID_)) {
                refuse(SkipReason::denied);
                return;
            }
            if (notDownloaded(file)) return;
        } else if (downloadCheck_) {
            if (notDownloaded(file)) return;
        }

        // 11. The entry rule.
        const bool certain = accessCertain(parentFd, *status, depth);
        std::optional<SkipReason> reason =
            options_.report
                ? reportReason(parentFd, cName, file, isMount, depth, certain)
                : gate_.entry(path_, key_, file, isMount, spotID_, depth > 0, depth == 0,
                              SafetyGate::HeldParent{parentFd, name, certain, extended ? &scope_ : nullptr});
        if (reason) {
            // Named secrets are kept, so that the caller can offer what lies beside them.
            if (*reason == SkipReason::denied && !options_.report &&
                CredentialRules::heldBackName(PolicyKeys::lastComponent(key_)))
                result_.secrets.push_back(path_);
            refuse(*reason);
            return;
        }

        // 12. An accepted entry.
        if (!discovery_) {
            accept(parentFd, file, depth);
        } else {
            if (!options_.syncedReport && isDirectory && Scanner::isPackage(path_, name)) return;
            if (!options_.discover(path_, file)) return;
        }
        if (!isDirectory) return;

        descend(parentFd, cName, file, depth);
    }

    // 13. The contents of an accepted directory.
    void descend(int parentFd, const char* cName, const FileMetadata& file, std::int64_t depth) {
        auto opened = DirectoryReader::openAt(parentFd, cName);
        if (!opened) {
            refuse(SkipReason::accessDenied);
            return;
        }
        const UniqueFd directory = std::move(*opened);
        auto now = FileMetadata::of(directory.get());
        if (!now || !now->sameEntry(file) || now->isDataless() || !now->hasReadBits()) {
            refuse(SkipReason::changed);
            return;
        }
        if (budget_.stopped()) return;
        budget_.newFolder();

        DirectoryReader reader(directory.get(), bufferFor(depth));
        const std::size_t pathLength = path_.size();
        const std::size_t keyLength = key_.size();
        const bool atRoot = path_ == "/";
        bool reserved = false;
        for (;;) {
            auto next = options_.directoriesOnly ? reader.nextSkippingFiles([this] { return budget_.checkTime(); })
                                                 : reader.next();
            if (!next) {
                refuse(SkipReason::accessDenied);
                break;
            }
            if (!*next) break;
            if (depth >= depthLimit_) {
                refuse(SkipReason::tooMany);
                break;
            }
            const DirectoryReader::Entry& entry = **next;
            if (storesEntries_ && !reserved) {
                reserveFor(reader);
                reserved = true;
            }
            if (entry.unreadable && discovery_) {
                // Nothing found at or below a name that is not UTF-8 could be
                // named in a record. A measuring walk takes such an entry like
                // any other: it goes with the item and is never named alone.
                if (!budget_.checkTime()) break;
                refuse(SkipReason::nameNotUTF8);
            } else {
                if (!atRoot) path_.push_back('/');
                path_.append(entry.name);
                if (FSPath::appendPolicy(key_, entry.name)) {
                    visit(directory.get(), entry.cName, entry.name, depth + 1, true);
                    key_.resize(keyLength);
                } else {
                    // A name that is not one plain component: the key of the whole path.
                    std::string folderKey = std::exchange(key_, FSPath::policy(path_));
                    visit(directory.get(), entry.cName, entry.name, depth + 1, false);
                    key_ = std::move(folderKey);
                }
                path_.resize(pathLength);
            }
            if (budget_.stopped()) break;
        }
    }

    // Room in the result for the rest of the folder's first batch, grown
    // geometrically so that a walk of many small folders stays linear.
    void reserveFor(const DirectoryReader& reader) {
        std::vector<FootprintEntry>& entries = result_.entries;
        const std::size_t needed = entries.size() + 1 + reader.pendingInBatch();
        if (needed > entries.capacity()) entries.reserve(std::max(needed, 2 * entries.capacity()));
    }

    DirectoryBuffer& bufferFor(std::int64_t depth) {
        auto index = static_cast<std::size_t>(depth);
        while (buffers_.size() <= index) buffers_.push_back(std::make_unique<DirectoryBuffer>(32 * 1024));
        return *buffers_[index];
    }

    const Scanner& scanner_;
    const FileMetadata& root_;
    ScanBudget& budget_;
    const SafetyGate& gate_;
    const FSPath::MountSet& mounts_;
    std::string spotID_;
    const WalkOptions& options_;
    const bool discovery_;
    const bool counted_;
    const bool storesEntries_ = !options_.onEntry && !options_.discover;
    const std::int64_t depthLimit_;
    bool downloadCheck_ = false;
    bool mountsBelowRoot_ = false;
    std::optional<Volume> volume_;
    std::string path_;
    std::string key_;             // FSPath::policy(path_)
    SafetyGate::WalkScope scope_; // the gate's rules narrowed to the root's subtree
    std::string spare_;
    std::vector<std::unique_ptr<DirectoryBuffer>> buffers_;
    WalkResult result_;
};

} // namespace

WalkResult Scanner::walk(const std::string& path, const FileMetadata& root, ScanBudget& budget, const SafetyGate& gate,
                         const FSPath::MountSet& mounts, std::string_view spotID, const WalkOptions& options) const {
    return DirectoryWalk(*this, path, root, budget, gate, mounts, spotID, options).run();
}

} // namespace bw
