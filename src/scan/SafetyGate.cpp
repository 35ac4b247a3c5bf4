/*
 * Decides whether an item may be selected, whether a walked entry may go with it and whether an
 * item may be put back. The policy constructor turns settings, folders and mount data into key
 * lists once; the questions then compare each path's key with them and answer with the first
 * reason that applies. A walk can first make a scope for its root and hand it in with each entry's
 * parent, which shortens those lists. Several answers also read metadata, attributes and access
 * rights from disk, so they hold for the moment of the call.
 */
#include "scan/SafetyGate.hpp"

#include "platform/AsciiCase.hpp"
#include "platform/ExtendedAttributes.hpp"
#include "platform/MountInfo.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/Unicode.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotDefinition.hpp"
#include "spots/SyncedNames.hpp"
#include "system/ProcessReader.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace bw {
namespace {

// The longest attribute name list, in bytes, that is read. A longer one is refused as accessDenied
// before a buffer is made for it, which bounds the memory one file can cost.
constexpr std::size_t maxAttributeList = 1'048'576;

Result<std::size_t, int> systemList(const std::string& path, char* buffer, std::size_t size) {
    return ExtendedAttributes::listNames(path, buffer, size);
}

// Answers 0 or the errno of the failed call. A relative path is resolved against `dirFd`, an
// absolute one ignores it. AT_SYMLINK_NOFOLLOW keeps the question on the entry itself should it be
// a link.
int systemAccess(int dirFd, const std::string& path, int mode) {
    const int rc = retryEINTR([&] { return ::faccessat(dirFd, path.c_str(), mode, AT_SYMLINK_NOFOLLOW); });
    return rc == 0 ? 0 : errno;
}

bool isProviderAttribute(std::string_view name) {
    return name == "com.apple.file-provider-domain-id" || name.starts_with("com.apple.fileprovider.");
}

// Names compared with the lower-cased last component, spot "browser.cache" only.
bool isBrowserOfflineData(std::string_view name) {
    static constexpr std::array<std::string_view, 9> names = {"service worker", "cache storage", "cachestorage",
                                                              "indexeddb",      "local storage", "session storage",
                                                              "offline",        "offlinecache",  "profiles"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The reason of the first provider root in `roots` that holds `key`.
template <typename Roots>
std::optional<SkipReason> containingReason(const Roots& roots, std::string_view key) {
    for (const auto& [root, reason] : roots) {
        if (PolicyKeys::contains(root, key)) return reason;
    }
    return std::nullopt;
}

// Some key in `keys` equals `parentKey` or lies below it.
bool anyInside(std::string_view parentKey, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        if (PolicyKeys::contains(parentKey, key)) return true;
    }
    return false;
}

// FSPath::policy, with one copy for the common case of a path that is already
// in normal form and plain ASCII (what walkers hand in for every entry).
std::string policyKey(std::string_view path) {
    // One pass looks for anything that needs the full normalisation. "/a/./b" leaves the fast way
    // at its second slash, while "/a/.git" stays on it because ".git" is neither "." nor "..". The
    // lone "/" and relative paths go the full way too.
    bool plain = path.size() > 1 && path.front() == '/' && path.back() != '/';
    for (std::size_t i = 0; plain && i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80) plain = false;
        if (c == '/' && i + 1 < path.size()) {
            std::string_view rest = path.substr(i + 1);
            if (rest.starts_with('/') || rest == "." || rest.starts_with("./") || rest == ".." ||
                rest.starts_with("../")) {
                plain = false;
            }
        }
    }
    if (!plain) return FSPath::policy(path);
    return asciiLowered(path);
}

// Written in lower case because the running ids are lower-cased before they are stored, and the
// lookup compares exactly.
constexpr std::string_view xcodeID = "com.apple.dt.xcode";
constexpr std::string_view simulatorID = "com.apple.iphonesimulator";

const std::array<std::string_view, 4>& simulatorFolders() {
    static constexpr std::array<std::string_view, 4> folders = {
        "~/Library/Developer/CoreSimulator", "~/Library/Caches/com.apple.CoreSimulator",
        "~/Library/Caches/com.apple.iphonesimulator", "~/Library/Caches/CoreSimulator"};
    return folders;
}

} // namespace

// ---------------------------------------------------------------------------
// Policy

SafetyGate::Policy::Policy(BWSettings settings, EnginePaths paths, std::set<std::string> running,
                           std::set<std::string> busyPaths, std::optional<SkipReason> busyCheckGap,
                           std::optional<SyncedRoots> synced, Probes probes)
    : settings_(std::move(settings)), paths_(std::move(paths)), busyPaths_(std::move(busyPaths)),
      busyCheckGap_(busyCheckGap), probes_(std::move(probes)), protectedPaths_(paths_) {
    // Only the default lister earns the device shortcut. With a lister handed in, the device set
    // stays empty and that lister is asked about entries on every device; a mount table that
    // cannot be read has the same effect.
    if (!probes_.list) {
        probes_.list = systemList;
        // Provider marks are names outside the kernel's attribute namespaces,
        // which only FUSE file systems can hold: entries on the other mounted
        // file systems need no listing. A device missing from the table (a
        // btrfs subvolume, an overlay's lower layer) is always listed.
        if (auto table = MountInfo::read()) {
            for (const auto& mount : *table) {
                if (ExtendedAttributes::namespacedOnly(mount.fsType)) namespacedDevices_.insert(mount.device);
            }
            // A second pass, after all insertions: a device number can appear under several
            // mounts, and one mount that may hold provider marks must take it out of the set
            // wherever it stands in the table.
            for (const auto& mount : *table) {
                if (!ExtendedAttributes::namespacedOnly(mount.fsType)) namespacedDevices_.erase(mount.device);
            }
        }
    }
    // Must be noted before the default is filled in. entryChecked may replace the access call by
    // the read bits only while the system's own call is in use.
    systemAccess_ = !probes_.access;
    if (!probes_.access) probes_.access = systemAccess;
    if (!probes_.marker) probes_.marker = [](const std::string& path) { return FileMetadata::at(path); };

    // Pins: every absolute entry by its normal form, then the real path of each
    // entry whose saved identity still matches what is there now.
    const auto& saved = settings_.pinIdentities();
    std::vector<std::string> resolved;
    for (const std::string& entry : settings_.neverTouch()) {
        if (!entry.starts_with('/')) continue;
        pins_.push_back(FSPath::normalize(entry));
        if (!saved) continue;
        auto found = saved->find(entry);
        if (found == saved->end()) continue;
        auto now = BWSettings::PinIdentity::of(entry);
        // If something else now lies at the pinned path, its real path is not added; the path as
        // written stays pinned.
        if (!now || !(*now == found->second)) continue;
        if (auto real = FSPath::resolved(entry)) resolved.push_back(std::move(*real));
    }
    for (auto& real : resolved) pins_.push_back(std::move(real));
    std::vector<std::string> unique;
    for (auto& pin : pins_) {
        // Keeps the first of equal pins, so the written paths stay ahead of the resolved ones. The
        // keys are made from this final list.
        if (std::find(unique.begin(), unique.end(), pin) == unique.end()) unique.push_back(std::move(pin));
    }
    pins_ = std::move(unique);
    for (const auto& pin : pins_) pinKeys_.push_back(policyKey(pin));

    if (saved) {
        for (const auto& [entry, identity] : *saved) {
            if (std::find(savedPins_.begin(), savedPins_.end(), identity) == savedPins_.end()) {
                savedPins_.push_back(identity);
                // Grouped by inode so that an entry whose inode no saved pin has is settled with
                // one lookup. Birth time and volume are compared in pinnedByIdentity.
                savedByInode_[identity.inode].push_back(identity);
            }
        }
    }

    synced_ = synced ? std::move(*synced) : SyncedRoots::find(paths_);
    providerRoots_ = providers(paths_, probes_.marker, probes_.list);
    // Runs after providers(), so a root found both ways ends as providerFile even if accessDenied
    // was noted for it. The keys below copy the reasons and must therefore be made after this
    // step.
    for (const auto& root : synced_.iCloud) providerRoots_[root] = SkipReason::providerFile;
    for (const auto& [root, reason] : providerRoots_) providerKeys_.emplace_back(policyKey(root), reason);

    for (const auto& id : running) running_.insert(asciiLowered(id));
    for (const auto& busy : busyPaths_) busyKeys_.push_back(policyKey(busy));
    for (auto folder : simulatorFolders()) simulatorKeys_.push_back(policyKey(paths_.expand(folder)));
    // Normalised because crossesMount compares them for plain equality with folders of a
    // normalised path. A home folder that is not absolute gives no anchor.
    for (const std::string& anchor : paths_.temporaryRoots) volumeAnchors_.push_back(FSPath::normalize(anchor));
    if (paths_.home.starts_with('/')) volumeAnchors_.push_back(FSPath::normalize(paths_.home));
}

// ---------------------------------------------------------------------------
// Providers

std::map<std::string, SkipReason> SafetyGate::providers(const EnginePaths& paths, const Probes::Marker& marker,
                                                        const Probes::AttributeLister& list) {
    // Two folders are roots whether or not they exist. Desktop and Documents join only on
    // evidence: a copy in iCloud Drive, or a provider mark on the local folder. With neither, they
    // are left out and nothing below them is refused on their account.
    std::map<std::string, SkipReason> roots;
    const std::string mobile = paths.expand(SyncedRoots::mobile);
    roots[mobile] = SkipReason::providerFile;
    roots[paths.expand(SyncedRoots::cloudStorage)] = SkipReason::providerFile;
    for (std::string_view name : {"Desktop", "Documents"}) {
        const std::string local = paths.expand("~/" + std::string(name));
        const std::string cloud = FSPath::join(FSPath::join(mobile, "com~apple~CloudDocs"), name);
        auto copy = marker ? marker(cloud) : FileMetadata::at(cloud);
        // Only ENOENT proves that there is no copy. Any other error leaves the question open, so
        // the local folder is closed off rather than taken for a purely local one.
        if (!copy && copy.error() != ENOENT) {
            roots[local] = SkipReason::accessDenied; // iCloud Drive's state cannot be read
        } else if (copy) {
            roots[local] = SkipReason::providerFile;
        } else if (auto reason = providerAttributeReason(local, list)) {
            roots[local] = *reason;
        }
    }
    return roots;
}

std::optional<SkipReason> SafetyGate::providerAttributeReason(const std::string& path,
                                                              const Probes::AttributeLister& list) {
    const Probes::AttributeLister& lister = list ? list : Probes::AttributeLister(systemList);
    // The first call, without a buffer, asks for the length alone. Most of the decisions fall
    // here: no attributes means no mark, while an error other than a missing file or missing
    // support counts as accessDenied.
    auto size = lister(path, nullptr, 0);
    if (!size) {
        // A file system without extended attributes cannot mark a provider item.
        if (size.error() == ENOENT || size.error() == ENOTSUP || size.error() == EOPNOTSUPP) return std::nullopt;
        return SkipReason::accessDenied;
    }
    if (*size == 0) return std::nullopt;
    if (*size > maxAttributeList) return SkipReason::accessDenied;

    std::array<char, 512> small{};
    std::vector<char> large;
    char* buffer = small.data();
    // Lists of up to 512 bytes, that length included, use the stack buffer and save an allocation
    // per entry.
    if (*size > small.size()) {
        large.assign(*size, '\0');
        buffer = large.data();
    }
    auto read = lister(path, buffer, *size);
    // The attributes can change between the two calls. A failed read or a length beyond the buffer
    // is refused, since a mark could lie in the part not seen; a shorter list is fine because only
    // the bytes read are parsed.
    if (!read || *read > *size) return SkipReason::accessDenied;

    std::string_view names(buffer, *read);
    // The names lie one after another, each ended by a NUL. "user.a" and "user.b" take 14 bytes
    // and give two rounds, after which the view is empty. A last name without its NUL is still
    // judged before the loop stops.
    while (!names.empty()) {
        auto end = names.find('\0');
        std::string_view name = names.substr(0, end);
        if (isProviderAttribute(name)) return SkipReason::providerFile;
        if (end == std::string_view::npos) break;
        names.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Meant to be made once per walk, from the root's path and the policy key of that same path. The
// protected part holds views into the policy's rules, so the scope must not outlive them.
SafetyGate::WalkScope SafetyGate::walkScope(std::string_view rootPath, std::string_view rootKey) const {
    WalkScope scope;
    scope.protectedBelow_ = policy_.protectedPaths_.below(rootPath, rootKey);
    // A pin or provider root that holds an entry below the root either holds
    // the root too or lies below the root. When one holds the root, nothing
    // is narrowed: the scope keeps every pin and provider root.
    auto holdsRoot = [&](std::string_view key) { return PolicyKeys::contains(key, rootKey); };
    const bool narrow = std::none_of(policy_.pinKeys_.begin(), policy_.pinKeys_.end(), holdsRoot) &&
                        std::none_of(policy_.providerKeys_.begin(), policy_.providerKeys_.end(),
                                     [&](const auto& provider) { return holdsRoot(provider.first); });
    for (const std::string& pin : policy_.pinKeys_) {
        // For the root "/h/cache" the pin "/h/cache/keep" stays and "/h/docs" goes. Were "/h"
        // pinned, `narrow` would be false and all three would stay, as every entry below the root
        // must then still match "/h".
        if (!narrow || PolicyKeys::below(rootKey, pin)) scope.pinKeys_.push_back(pin);
    }
    for (const auto& [root, reason] : policy_.providerKeys_) {
        if (!narrow || PolicyKeys::below(rootKey, root)) scope.providerKeys_.emplace_back(root, reason);
    }
    return scope;
}

// Tries the known roots by key first, which needs no disk access, then the attributes. With
// `ancestors`, "/a/b" has its own attributes read, then those of "/a" and of "/", until one gives
// a reason.
std::optional<SkipReason> SafetyGate::providerReasonKeyed(std::string_view path, std::string_view key, bool ancestors,
                                                          std::optional<std::uint64_t> device,
                                                          const WalkScope* scope) const {
    if (auto reason =
            scope ? containingReason(scope->providerKeys_, key) : containingReason(policy_.providerKeys_, key)) {
        return reason;
    }
    // The device describes the entry alone. A folder above it may lie on another file system that
    // can hold marks, so the shortcut is barred when ancestors are asked for.
    if (!ancestors && device && policy_.namespacedDevices_.contains(*device)) return std::nullopt;
    std::string current(path);
    while (current.starts_with('/')) {
        if (auto reason = providerAttributeReason(current, policy_.probes_.list)) return reason;
        // Tested after the read, so "/" itself is asked once and the climb then ends.
        if (!ancestors || current == "/") break;
        current = FSPath::parent(current);
    }
    return std::nullopt;
}

// Without a device the attributes are read on any file system; the overloads that take one can
// skip that read for the entry itself.
std::optional<SkipReason> SafetyGate::providerReason(std::string_view path, bool ancestors) const {
    std::string text(path);
    return providerReasonKeyed(text, policyKey(text), ancestors);
}

std::optional<SkipReason> SafetyGate::providerReason(std::string_view path, bool ancestors,
                                                     std::uint64_t device) const {
    std::string text(path);
    return providerReasonKeyed(text, policyKey(text), ancestors, device);
}

// `key` must be the policy key of `path`: the root lists see only the key and the attribute reads
// only the path, so a mismatched pair would be judged as two different files.
std::optional<SkipReason> SafetyGate::providerReason(std::string_view path, std::string_view key, bool ancestors,
                                                     std::uint64_t device) const {
    return providerReasonKeyed(path, key, ancestors, device);
}

// Lifts a provider refusal and nothing more: its callers go on to protected paths, pins and
// access. A spot id the catalog does not know gets no exception.
bool SafetyGate::allowsICloud(std::string_view path, std::string_view spotID) const {
    const SpotDefinition* spot = SpotCatalog::find(spotID);
    if (spot == nullptr || spot->planKind() != PlanKind::icloudShared) return false;
    return policy_.synced_.allowsRemoval(path, policy_.paths_);
}

// ---------------------------------------------------------------------------
// Pins

bool SafetyGate::pinnedByKey(std::string_view key) const { return PolicyKeys::anyContains(policy_.pinKeys_, key); }

// Recognises a pinned file under another path, for example after a rename. An inode number can be
// used again once its file is gone and repeats on other volumes, so the birth time to the
// nanosecond and the volume must agree as well.
bool SafetyGate::pinnedByIdentity(const std::string& path, const FileMetadata& file) const {
    auto candidates = policy_.savedByInode_.find(file.identity.inode);
    if (candidates == policy_.savedByInode_.end()) return false;
    // The outer optional means not asked yet, the inner one that the volume has no readable id. In
    // the second case no pin matches by identity, and the volume is not asked again for the next
    // candidate.
    std::optional<std::optional<std::string>> volume; // read once, only when inode and birth match
    for (const auto& pin : candidates->second) {
        if (pin.birthSeconds != file.birth.seconds || pin.birthNanoseconds != file.birth.nanoseconds) continue;
        if (!volume) volume = FSPath::volumeUUID(path);
        if (*volume && **volume == pin.volume) return true;
    }
    return false;
}

bool SafetyGate::isPinned(std::string_view path, const FileMetadata& file, bool ancestors) const {
    std::string text(path);
    return pinnedKeyed(text, policyKey(text), file, ancestors);
}

// A path match settles it without touching the disk. Otherwise the identity is compared, and with
// `ancestors` that of each folder above, so an item inside a pinned folder that was moved is still
// found.
bool SafetyGate::pinnedKeyed(std::string_view path, std::string_view key, const FileMetadata& file, bool ancestors,
                             const WalkScope* scope) const {
    if (scope ? PolicyKeys::anyContains(scope->pinKeys_, key) : pinnedByKey(key)) return true;
    // With no saved identities the climb could find nothing, so its metadata reads are spared.
    if (policy_.savedByInode_.empty()) return false;
    std::string current(path);
    // `file` describes the starting path only. Path and snapshot must move up together, or a
    // parent would be compared with its child's identity.
    FileMetadata snapshot = file;
    while (true) {
        if (pinnedByIdentity(current, snapshot)) return true;
        if (!ancestors || current == "/") return false;
        std::string parent = FSPath::parent(current);
        if (parent.empty() || parent == current) return false;
        auto parentSnapshot = FileMetadata::at(parent);
        if (!parentSnapshot) return false;
        current = std::move(parent);
        snapshot = *parentSnapshot;
    }
}

// ---------------------------------------------------------------------------
// Mounts, access, owners

bool SafetyGate::crossesMount(std::string_view path, const FSPath::MountSet& mounts) const {
    // Climbs from the item to the first anchor or to "/", testing each folder on the way. The path
    // is normalised first, so that each parent step goes up exactly one real component and the
    // comparisons with anchors hold.
    std::string current = FSPath::normalize(path);
    if (!current.starts_with('/')) return false;
    const std::optional<std::string> fixture =
        policy_.paths_.fixtureMount ? std::optional(FSPath::normalize(*policy_.paths_.fixtureMount)) : std::nullopt;
    auto status = [](const std::string& p) -> std::optional<FileMetadata> {
        auto m = FileMetadata::at(p);
        return m ? std::optional(*m) : std::nullopt;
    };
    std::optional<FileMetadata> snapshot = status(current);
    while (current != "/") {
        // The volumes that hold the home folder and the temporary roots are
        // the user's own: on Linux /home, /tmp or the home folder itself are
        // often mount points of their own, which says nothing about an item
        // below them. Only mounts between such a folder and the item count.
        if (std::find(policy_.volumeAnchors_.begin(), policy_.volumeAnchors_.end(), current) !=
            policy_.volumeAnchors_.end()) {
            return false;
        }
        std::string parent = FSPath::parent(current);
        std::optional<FileMetadata> parentSnapshot = status(parent);
        // The fixture mount is passed over like an ordinary folder and the climb goes on above it,
        // so a real mount higher up is still found.
        if (!(fixture && current == *fixture)) {
            if (FSPath::isMount(current, mounts)) return true;
            // A change of device between a folder and its parent shows a mount that the given
            // table does not list. If either could not be read, the table alone decides for this
            // step.
            if (snapshot && parentSnapshot && snapshot->identity.device != parentSnapshot->identity.device) {
                return true;
            }
        }
        current = std::move(parent);
        // The parent's snapshot serves as the child's in the next round, so each folder is read
        // once.
        snapshot = std::move(parentSnapshot);
    }
    return false;
}

// The mode bits come first because the access call grants root nearly everything; a file without
// read bits is refused for root too. A folder needs search as well as read permission, since its
// entries must be reached and not merely listed.
bool SafetyGate::accessible(int dirFd, const std::string& path, const FileMetadata& file) const {
    if (!file.hasReadBits()) return false;
    const int mode = file.isDirectory() ? (R_OK | X_OK) : R_OK;
    return policy_.probes_.access(dirFd, path, mode) == 0;
}

// With the home "/home/u", the path "/home/u/snap/foo/common" gives "foo" and "/home/u/snap" gives
// nothing. The slash test keeps "/home/u2/snap/foo" from passing as a path in that home. The
// answer is a view into `path` and lives no longer than it.
std::string_view SafetyGate::snapOf(std::string_view path) const {
    const std::string& home = policy_.paths_.home;
    if (!path.starts_with(home) || path.size() <= home.size() || path[home.size()] != '/') return {};
    std::string_view rest = path.substr(home.size() + 1);
    if (!rest.starts_with("snap/")) return {};
    rest.remove_prefix(5);
    return rest.substr(0, rest.find('/'));
}

bool SafetyGate::ownerIsRunning(const ScanRecord& record, std::string_view spotID) const {
    const auto& running = policy_.running_;
    if (record.appOwner && running.contains(asciiLowered(*record.appOwner))) return true;
    // A Snap's files (~/snap/<snap>/...) are in use while any of its
    // applications runs: their entries are named <snap>_<app>.
    if (auto snap = snapOf(record.path); !snap.empty()) {
        const std::string prefix = asciiLowered(snap) + "_";
        // In sorted order, ids that share a prefix stand together from the first id not less than
        // it, so one look is enough. For "foo" the prefix "foo_" finds "foo_app" but not
        // "foobar_app", thanks to the underscore.
        auto next = running.lower_bound(prefix);
        if (next != running.end() && next->starts_with(prefix)) return true;
    }
    if (spotID.starts_with("xcode.") && running.contains(std::string(xcodeID))) return true;
    // The simulator blocks only records in or below its four folders, whichever spot they belong
    // to, whereas Xcode blocks its spots as a whole.
    if (running.contains(std::string(simulatorID)) &&
        PolicyKeys::anyContains(policy_.simulatorKeys_, policyKey(record.path))) {
        return true;
    }
    return false;
}

// Looks downward only: for the item "/tmp/a" a busy "/tmp/a/x" counts, and so does "/tmp/a"
// itself, but a busy "/tmp" does not.
bool SafetyGate::busyInside(const std::string& itemKey) const { return anyInside(itemKey, policy_.busyKeys_); }

// After an incomplete sweep, a path that is missing from its result may still be open. This gives
// the reason to report for that doubt, with a timeout kept apart from other causes.
std::optional<SkipReason> SafetyGate::sweepGap(const OpenPaths& open) {
    if (open.complete) return std::nullopt;
    return open.timedOut ? SkipReason::timeout : SkipReason::inUseUnknown;
}

SkipReason SafetyGate::accessReason(std::string_view, const EnginePaths&, int) { return SkipReason::accessDenied; }

// ---------------------------------------------------------------------------
// The three questions

SafetyGate::Verdict SafetyGate::check(const ScanRecord& record, const SpotDefinition& spot, const BWSettings& settings,
                                      const FSPath::MountSet& mounts, bool hasVetoedChild) const {
    using R = SkipReason;
    // The first refusal is the answer, so moving a check changes the reason reported for an item
    // that fails several. Tests on the record and settings come ahead of those that read the disk.
    const std::string& path = record.path;
    const std::string& spotID = spot.info.id;
    const bool icloudShared = spot.planKind() == PlanKind::icloudShared;

    // 1-3: what may never be selected.
    SpotClass itemClass = record.classOverride.value_or(spot.info.spotClass);
    // A class set on the record wins over the spot's, so a single report-only item can be refused
    // in a spot whose other items are selectable.
    if (itemClass == SpotClass::owner || itemClass == SpotClass::report) return Verdict::refused(R::notSelectable);
    if (spotID == trashSpotID) return Verdict::refused(R::notSelectable);
    if (record.rule == CandidateRule::worktree) return Verdict::refused(R::notSelectable);
    if (!settings.cleanupPolicyAvailable()) return Verdict::refused(R::notSelectable);

    // A path that is not UTF-8 cannot be written in the journal's records.
    if (!Unicode::isValidUTF8(path)) return Verdict::refused(R::nameNotUTF8);

    // 4: inside one of the spot's roots, compared exactly.
    const std::vector<std::string> roots =
        icloudShared ? policy_.synced_.iCloud : spot.allowedRoots(policy_.paths_, settings);
    // An empty list of roots refuses every path, because none_of is true for it.
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return FSPath::containsExact(root, path); })) {
        return Verdict::refused(R::denied);
    }

    // 5: the iCloud spots' own rules.
    if (icloudShared) {
        if (!policy_.synced_.allowsRemoval(path, policy_.paths_)) return Verdict::refused(R::providerFile);
        if (spotID == "icloud.conflicts") {
            if (!SyncedNames::originalPath(path)) return Verdict::refused(R::notSelectable);
        } else {
            // The other iCloud spots accept a development folder only while it is still a
            // directory, lies in a known root and is not nested in another such folder. Failing
            // this gives `changed`, as the item no longer fits what the spot offers.
            auto root = policy_.synced_.iCloudRoot(path);
            if (!record.file.isDirectory() || !SyncedNames::isDevFolder(path) || !root ||
                SyncedNames::isNestedDevFolder(path, *root)) {
                return Verdict::refused(R::changed);
            }
        }
    }

    // 6-9: volumes and kinds.
    if (crossesMount(path, mounts)) return Verdict::refused(R::mountPoint);
    // Compares two devices kept in the record. It also covers an item that is itself an anchor,
    // where crossesMount stops before testing anything.
    if (record.file.identity.device != record.parent.device) return Verdict::refused(R::otherVolume);
    // An item must be a regular file or a folder; links, sockets and devices are refused here even
    // though a link may be allowed as an entry inside an item.
    if (record.file.isRegular() || record.file.isDirectory()) {
        if (record.isMount) return Verdict::refused(R::mountPoint);
    } else {
        return Verdict::refused(R::denied);
    }
    if (record.file.isDataless()) return Verdict::refused(R::dataless);

    // 10-13: providers, browser data, protected paths, pins.
    const std::string key = policyKey(path);
    // No walk has passed the folders above an item, so they are asked as well. The iCloud
    // exception drops this one reason and the following checks still apply.
    if (auto reason = providerReasonKeyed(path, key, true); reason && !allowsICloud(path, spotID)) {
        return Verdict::refused(*reason);
    }
    if (spotID == "browser.cache" && isBrowserOfflineData(PolicyKeys::lastComponent(key))) {
        return Verdict::refused(R::denied);
    }
    if (denied(path, key, record.file.isDirectory(), spotID)) return Verdict::refused(R::denied);
    // Ancestors are included, so an item inside a pinned folder is refused; a pin inside the item
    // is found by the last check.
    if (pinnedKeyed(path, key, record.file, true)) return Verdict::refused(R::pinned);

    // 14-17: access, owners and files in use.
    if (!accessible(AT_FDCWD, path, record.file)) return Verdict::refused(R::accessDenied);
    if (ownerIsRunning(record, spotID)) return Verdict::refused(R::inUse);
    if (record.rule == CandidateRule::temporary) {
        // A file known to be open gives the more exact reason and is therefore asked first. After
        // that, a gap in the sweep refuses every temporary item, since not being listed as busy
        // then proves nothing.
        if (busyInside(key)) return Verdict::refused(R::inUse);
        if (policy_.busyCheckGap_) return Verdict::refused(*policy_.busyCheckGap_);
    }
    // Agent data follows the same two steps, as its files may be open for writing by a running
    // agent. Candidates of other rules do not depend on the sweep.
    if (agentData(record.rule)) {
        if (busyInside(key)) return Verdict::refused(R::inUse);
        if (policy_.busyCheckGap_) return Verdict::refused(*policy_.busyCheckGap_);
    }
    if (hasVetoedChild) return Verdict::refused(R::vetoedChild);

    // 18: a folder that holds a pin.
    if (record.file.isDirectory() && anyInside(key, policy_.pinKeys_)) return Verdict::refused(R::vetoedChild);
    // Allows the item itself. Its contents are judged one by one through entry(), and what the
    // caller found there before this call arrives as `hasVetoedChild`.
    return Verdict::allowed();
}

// For an entry without an open parent folder: access is asked by full path, the key is made here
// and the whole rule lists apply.
std::optional<SkipReason> SafetyGate::entry(std::string_view path, const FileMetadata& file, bool isMount,
                                            std::string_view spotID, bool allowSymlink,
                                            bool checkProviderAncestors) const {
    return entryChecked(path, {}, file, isMount, spotID, allowSymlink, checkProviderAncestors, nullptr);
}

std::optional<SkipReason> SafetyGate::entry(std::string_view path, const FileMetadata& file, bool isMount,
                                            std::string_view spotID, bool allowSymlink, bool checkProviderAncestors,
                                            HeldParent parent) const {
    return entryChecked(path, {}, file, isMount, spotID, allowSymlink, checkProviderAncestors, &parent);
}

// Spares making the key again for each entry. An empty key counts as not given and is made from
// the path.
std::optional<SkipReason> SafetyGate::entry(std::string_view path, std::string_view key, const FileMetadata& file,
                                            bool isMount, std::string_view spotID, bool allowSymlink,
                                            bool checkProviderAncestors, HeldParent parent) const {
    return entryChecked(path, key, file, isMount, spotID, allowSymlink, checkProviderAncestors, &parent);
}

std::optional<SkipReason> SafetyGate::entryChecked(std::string_view path, std::string_view givenKey,
                                                   const FileMetadata& file, bool isMount, std::string_view spotID,
                                                   bool allowSymlink, bool checkProviderAncestors,
                                                   const HeldParent* parent) const {
    using R = SkipReason;
    // Files and folders pass unless they are mount points. A link passes only with `allowSymlink`,
    // and one that is a mount gives mountPoint with or without it; any other kind is denied.
    if (file.isRegular() || file.isDirectory()) {
        if (isMount) return R::mountPoint;
    } else if (file.isSymlink() && isMount) {
        return R::mountPoint;
    } else if (!(file.isSymlink() && allowSymlink)) {
        return R::denied;
    }
    if (file.isDataless()) return R::dataless;

    std::string madeKey;
    if (givenKey.empty()) madeKey = policyKey(path);
    // A view into `madeKey` or into the caller's key, so `madeKey` is declared outside the branch
    // to live through all the checks below.
    const std::string_view key = givenKey.empty() ? std::string_view(madeKey) : givenKey;
    // A scope is right only for entries strictly below the root it was made for, whose parent
    // folders passed the same rules. Without one, every check uses its full list.
    const WalkScope* scope = parent ? parent->scope : nullptr;
    if (auto reason = providerReasonKeyed(path, key, checkProviderAncestors, file.identity.device, scope);
        reason && !allowsICloud(path, spotID)) {
        return reason;
    }
    if (spotID == "browser.cache" && isBrowserOfflineData(PolicyKeys::lastComponent(key))) return R::denied;
    if (scope ? denied(*scope, path, key, file.isDirectory(), spotID) : denied(path, key, file.isDirectory(), spotID)) {
        return R::denied;
    }
    // The provider flag governs this climb too: when false, only the entry's own identity is
    // compared with the saved pins, and the walk must have judged the folders above.
    if (pinnedKeyed(path, key, file, checkProviderAncestors, scope)) return R::pinned;
    // Ends here for links, so the read test below is put to files and folders alone.
    if (file.isSymlink()) return std::nullopt;
    const bool held = parent && parent->fd >= 0 && !parent->name.empty();
    // Three ways, cheapest first. With a held parent whose access is certain, the read bits settle
    // it without a system call, unless an access probe was handed in. Another held parent is asked
    // by name relative to its descriptor, and without one the full path is used.
    const bool granted = held && parent->accessCertain && policy_.systemAccess_ ? file.hasReadBits()
                         : held ? accessible(parent->fd, std::string(parent->name), file)
                                : accessible(AT_FDCWD, std::string(path), file);
    if (!granted) return R::accessDenied;
    return std::nullopt;
}

// Here `trash` is the metadata of the item to put back, `destination` the path it would return to
// and `source`, when given, where it lies now. The answer is a plain yes or no, without a reason.
bool SafetyGate::checkRestore(const ScanRecord& record, const FileMetadata& trash, std::string_view destination,
                              std::optional<std::string_view> source) const {
    if (trash.isDataless() || !(trash.isRegular() || trash.isDirectory())) return false;
    // The destination's ancestors are asked for provider marks as well, so nothing is put back
    // into a synced folder, and the protected path rules apply with the spot the item came from.
    if (denied(destination, trash.isDirectory(), record.spotID) || providerReason(destination, true)) return false;
    if (source && (providerReason(*source, true) || isPinned(destination, trash, true))) return false;
    // With a source both paths are tested against the pins, the destination just above and the
    // source here; without one the destination is tested here, once.
    if (isPinned(source ? *source : destination, trash, true)) return false;
    // A pin at or below the destination also refuses: with "/a/b" pinned, nothing is put back as
    // "/a".
    if (anyInside(policyKey(destination), policy_.pinKeys_)) return false;
    return true;
}

} // namespace bw
