#pragma once
// The safety gate: decides what Brimwell may ever touch. It answers three
// questions, each through a fixed order of rules that gives a SkipReason for
// every refusal:
//   check        may this whole item be offered and moved to the Trash?
//   entry        may a walk step onto, count or descend into this entry?
//   checkRestore may an item in the Trash be put back to this destination?
//
// A gate is a value built from a Policy: a snapshot of the settings, the
// engine paths, the user's never-touch pins (by path and by saved identity),
// the cloud-provider roots, the running applications and the paths processes
// hold open. Each caller builds a fresh policy for its run and then asks as
// often as it needs. The gate never changes anything on disk; it reads status
// records, access rights, extended attribute names and volume identifiers.

#include "model/BWSettings.hpp"
#include "model/EnginePaths.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "model/SpotScan.hpp"
#include "platform/Result.hpp"
#include "scan/ProtectedPaths.hpp"
#include "scan/ScanRecord.hpp"
#include "spots/SpotDefinition.hpp"
#include "spots/SyncedRoots.hpp"

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bw {

struct OpenPaths;

class SafetyGate {
public:
    // allowed, or refused with a reason.
    class Verdict {
    public:
        static Verdict allowed() { return Verdict(); }
        static Verdict refused(SkipReason reason) { return Verdict(reason); }
        bool isAllowed() const { return !reason_; }
        // The refusal's reason; nothing when allowed.
        std::optional<SkipReason> reason() const { return reason_; }
        friend bool operator==(const Verdict&, const Verdict&) = default;

    private:
        Verdict() = default;
        explicit Verdict(SkipReason reason) : reason_(reason) {}
        std::optional<SkipReason> reason_;
    };

    // The system calls the gate makes, replaceable by tests.
    struct Probes {
        // llistxattr(2) shape, links not followed: with no buffer (size 0) the
        // size of the name list; else the bytes written. Failures carry errno.
        using AttributeLister =
            std::function<Result<std::size_t, int>(const std::string& path, char* buffer, std::size_t size)>;
        // faccessat(2) of `path` relative to the folder descriptor `dirFd`
        // (AT_FDCWD for a whole path), links not followed: 0 when granted,
        // else the error number.
        using AccessProbe = std::function<int(int dirFd, const std::string& path, int mode)>;
        // Status of a path, links not followed.
        using Marker = std::function<Result<FileMetadata, int>(const std::string& path)>;

        AttributeLister list; // default: llistxattr
        AccessProbe access;   // default: faccessat with AT_SYMLINK_NOFOLLOW
        Marker marker;        // default: FileMetadata::at
    };

    class Policy {
    public:
        // Builds the policy, reading the disk: the pins' identities and real
        // paths, and the provider state of Desktop and Documents. `synced` is
        // found now (without a budget) when not given. Running identifiers are
        // compared without letter case. `busyCheckGap` is none when
        // `busyPaths` came from a complete sweep of the open files, else the
        // reason an item that needs the sweep is refused (sweepGap).
        Policy(BWSettings settings, EnginePaths paths, std::set<std::string> running = {},
               std::set<std::string> busyPaths = {}, std::optional<SkipReason> busyCheckGap = std::nullopt,
               std::optional<SyncedRoots> synced = std::nullopt, Probes probes = {});

        const BWSettings& settings() const { return settings_; }
        const EnginePaths& paths() const { return paths_; }
        // Normal forms of the absolute never-touch entries, plus the real path
        // of each whose saved identity still matches; each once.
        const std::vector<std::string>& pins() const { return pins_; }
        // Every saved pin identity, whether or not its path still exists.
        const std::vector<BWSettings::PinIdentity>& savedPins() const { return savedPins_; }
        // Provider-managed roots with the reason reported below them.
        const std::map<std::string, SkipReason>& providerRoots() const { return providerRoots_; }
        const SyncedRoots& synced() const { return synced_; }
        // Lower-cased identifiers of the running applications.
        const std::set<std::string>& running() const { return running_; }
        const std::set<std::string>& busyPaths() const { return busyPaths_; }
        std::optional<SkipReason> busyCheckGap() const { return busyCheckGap_; }
        const Probes& probes() const { return probes_; }

    private:
        friend class SafetyGate;

        BWSettings settings_;
        EnginePaths paths_;
        std::vector<std::string> pins_;
        std::vector<BWSettings::PinIdentity> savedPins_;
        std::map<std::string, SkipReason> providerRoots_;
        SyncedRoots synced_;
        std::set<std::string> running_;
        std::set<std::string> busyPaths_;
        std::optional<SkipReason> busyCheckGap_;
        Probes probes_;
        bool systemAccess_ = true; // probes_.access is the kernel's faccessat

        // Comparison keys made once, so each question compares bytes only.
        std::vector<std::string> pinKeys_;
        std::vector<std::pair<std::string, SkipReason>> providerKeys_;
        std::vector<std::string> busyKeys_;
        std::vector<std::string> simulatorKeys_;
        // Normal forms of the home folder and the temporary roots, where the
        // upward walk of crossesMount ends.
        std::vector<std::string> volumeAnchors_;
        std::unordered_map<std::uint64_t, std::vector<BWSettings::PinIdentity>> savedByInode_;
        // Devices whose file systems cannot hold provider marks (system lister only).
        std::unordered_set<std::uint64_t> namespacedDevices_;
        ProtectedPaths protectedPaths_;
    };

    explicit SafetyGate(Policy policy) : policy_(std::move(policy)) {}

    // What an open-files sweep leaves unknown: none when it is complete,
    // timeout when its time ran out, else inUseUnknown (a process that could
    // not be read, or that changed while it was read).
    static std::optional<SkipReason> sweepGap(const OpenPaths& open);

    const Policy& policy() const { return policy_; }

    // The whole item. `settings` are the caller's current settings (maybe newer
    // than the policy's); `mounts` the mount keys of FSPath::mountPaths();
    // `hasVetoedChild` that the item's walk had to leave something out. An
    // item whose path is not UTF-8 is refused nameNotUTF8, since no record
    // of its move could be written.
    Verdict check(const ScanRecord& record, const SpotDefinition& spot, const BWSettings& settings,
                  const FSPath::MountSet& mounts, bool hasVetoedChild = false) const;

    // One walked entry; nothing means it may be used. A symbolic link passes
    // only with `allowSymlink`, and its target is never looked at.
    std::optional<SkipReason> entry(std::string_view path, const FileMetadata& file, bool isMount,
                                    std::string_view spotID, bool allowSymlink = false,
                                    bool checkProviderAncestors = false) const;

    // What the gate asks of the entries strictly below one walk's root,
    // narrowed once per walk (walkScope): the protected path rules
    // (ProtectedPaths::Below) and the pins and provider roots that can
    // contain such an entry. Holds views into the gate's policy: valid while
    // the gate lives.
    class WalkScope {
    private:
        friend class SafetyGate;
        ProtectedPaths::Below protectedBelow_;
        std::vector<std::string_view> pinKeys_;
        std::vector<std::pair<std::string_view, SkipReason>> providerKeys_;
    };
    WalkScope walkScope(std::string_view rootPath, std::string_view rootKey) const;

    // The same for a walker that holds the entry's folder open: the access
    // test is made for `name` relative to `parentFd` (the folder the walk
    // checked and opened), not by resolving `path` again from "/".
    // `accessCertain` tells that the walker has found the kernel's answer to
    // that test certain to be a grant (platform/OwnerAccess.hpp); the gate
    // then asks no probe, unless its policy replaced the access probe.
    // `scope`, when given, is the walk's scope, and the entry lies strictly
    // below its root with a key that is its folder's key followed by one
    // component (the folder passed these rules before the walk went in).
    struct HeldParent {
        int fd = -1;
        std::string_view name;
        bool accessCertain = false;
        const WalkScope* scope = nullptr;
    };
    std::optional<SkipReason> entry(std::string_view path, const FileMetadata& file, bool isMount,
                                    std::string_view spotID, bool allowSymlink, bool checkProviderAncestors,
                                    HeldParent parent) const;
    // The same with the entry's policy key (FSPath::policy(path)) already
    // made, as the walk keeps it while it descends.
    std::optional<SkipReason> entry(std::string_view path, std::string_view key, const FileMetadata& file, bool isMount,
                                    std::string_view spotID, bool allowSymlink, bool checkProviderAncestors,
                                    HeldParent parent) const;

    // Whether an item lying in the Trash (`trash` is its status there) may be
    // put back at `destination`; `source` is its current path in the Trash.
    bool checkRestore(const ScanRecord& record, const FileMetadata& trash, std::string_view destination,
                      std::optional<std::string_view> source) const;

    // True when the path, or a folder on its way up to "/", is a mount point
    // or lies on another device than its parent. "/" and relative paths never
    // cross; the level equal to the fixture mount of the engine paths is not
    // counted. The walk up ends at the home folder or a temporary root, whose
    // own volume is the user's (a separate /home or a tmpfs /tmp is no
    // crossing).
    bool crossesMount(std::string_view path, const FSPath::MountSet& mounts) const;

    // By path (a pin contains it), or by saved identity (inode, birth time and
    // volume), for the path itself and, with `ancestors`, each folder above it.
    bool isPinned(std::string_view path, const FileMetadata& file, bool ancestors = false) const;

    std::optional<SkipReason> providerReason(std::string_view path, bool ancestors) const;
    // The same for a walked entry whose device is known: without `ancestors`,
    // an entry on a file system that cannot hold provider marks is not listed.
    std::optional<SkipReason> providerReason(std::string_view path, bool ancestors, std::uint64_t device) const;
    // The same with the path's policy key already made.
    std::optional<SkipReason> providerReason(std::string_view path, std::string_view key, bool ancestors,
                                             std::uint64_t device) const;
    bool providerManaged(std::string_view path) const { return providerReason(path, true).has_value(); }

    // The protected path rules (scan/ProtectedPaths.hpp) with the policy's paths.
    bool denied(std::string_view path, bool isDirectory, std::string_view spotID) const {
        return policy_.protectedPaths_.denied(path, isDirectory, spotID);
    }
    // The same with the path's policy key (FSPath::policy(path)) already made.
    bool denied(std::string_view path, std::string_view key, bool isDirectory, std::string_view spotID) const {
        return policy_.protectedPaths_.denied(path, key, isDirectory, spotID);
    }
    // The same for an entry of a walk's scope (see HeldParent::scope).
    bool denied(const WalkScope& scope, std::string_view path, std::string_view key, bool isDirectory,
                std::string_view spotID) const {
        return policy_.protectedPaths_.deniedBelow(scope.protectedBelow_, path, key, isDirectory, spotID);
    }

    // The provider roots of these engine paths: Mobile Documents and
    // CloudStorage, and Desktop or Documents when iCloud Drive syncs them or
    // their attributes mark them as provider items.
    static std::map<std::string, SkipReason> providers(const EnginePaths& paths, const Probes::Marker& marker = {},
                                                       const Probes::AttributeLister& list = {});

    // providerFile when the entry's extended attribute names mark a file
    // provider item; accessDenied when they cannot be listed.
    static std::optional<SkipReason> providerAttributeReason(const std::string& path,
                                                             const Probes::AttributeLister& list = {});

    // The reason a walker records when it cannot open or read an entry.
    static SkipReason accessReason(std::string_view path, const EnginePaths& paths, int error = EACCES);

private:
    // `device` is the entry's own device, when known.
    // `scope`: the entry lies in that walk scope (see HeldParent::scope).
    std::optional<SkipReason> providerReasonKeyed(std::string_view path, std::string_view key, bool ancestors,
                                                  std::optional<std::uint64_t> device = std::nullopt,
                                                  const WalkScope* scope = nullptr) const;
    bool pinnedByKey(std::string_view key) const;
    bool pinnedByIdentity(const std::string& path, const FileMetadata& file) const;
    bool pinnedKeyed(std::string_view path, std::string_view key, const FileMetadata& file, bool ancestors,
                     const WalkScope* scope = nullptr) const;
    bool accessible(int dirFd, const std::string& path, const FileMetadata& file) const;
    // `key` is the path's policy key, or empty to make it here.
    std::optional<SkipReason> entryChecked(std::string_view path, std::string_view key, const FileMetadata& file,
                                           bool isMount, std::string_view spotID, bool allowSymlink,
                                           bool checkProviderAncestors, const HeldParent* parent) const;
    bool allowsICloud(std::string_view path, std::string_view spotID) const;
    bool ownerIsRunning(const ScanRecord& record, std::string_view spotID) const;
    // The snap whose folder (~/snap/<snap>/) holds `path`; empty when none.
    std::string_view snapOf(std::string_view path) const;
    bool busyInside(const std::string& itemKey) const;

    Policy policy_;
};

} // namespace bw
