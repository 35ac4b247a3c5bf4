/*
 * Lists application bundles, finds the Library folders an application left behind, and tells
 * whether a process runs from inside a bundle. Both listings make one ScanBudget, one set of mount
 * points and one gate and hand them down; what has to be passed over is noted in the budget and
 * comes back as coverage. Folder sizes are measured on a budget of their own, cut to the listing's
 * remaining time. The running check joins the looks at single processes into one answer, in which
 * a process that cannot be placed prevents success.
 */
#include "engine/InstalledApps.hpp"

#include "model/DirectoryStream.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/Unicode.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/Uptime.hpp"
#include "scan/SafetyGate.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>

namespace bw {
namespace {

constexpr WalkLimits listingLimits{2'000, 8, 128};
constexpr double listingSecondsWithSizes = 20;
constexpr WalkLimits leftoverLimits{50'000, 5, 128};
constexpr std::int64_t folderItems = 100'000;
constexpr double folderSeconds = 1;
// The root is depth 0, so root/a/b/c/d is the deepest folder whose children are read: an X.app in
// it is found, a plain folder in it is not entered.
constexpr std::int64_t lastFolderDepth = 4;

// The gate of the listings: the scanner's settings and paths, nothing
// running, nothing busy, no cloud-storage roots.
SafetyGate listingGate(const Scanner& scanner) {
    return SafetyGate(SafetyGate::Policy(scanner.settings, scanner.paths, {}, {}, std::nullopt, SyncedRoots{}));
}

// Cuts four characters without looking at them, so the path must end in ".app" in some letter
// case, as visit has checked: "Editor.APP" gives "Editor".
std::string withoutExtension(const std::string& path) {
    std::string name = FSPath::name(path);
    return name.substr(0, name.size() - 4);
}

// The state of one inventory call. The references borrow the caller's objects, and the roots share
// the budget, so time spent in the first is gone for the second. inventory fills the members by
// position, so their order matters.
struct InventoryWalk {
    const Scanner& scanner;
    const SafetyGate& gate;
    const FSPath::MountSet& mounts;
    ScanBudget& budget;
    bool includeSizes;
    std::uint64_t generation;
    std::stop_token cancel;
    const UptimeClock& uptime;
    std::vector<InstalledApp> apps;

    // Works from the path text alone, for bundles whose contents must not be opened.
    InstalledApp uninspected(const std::string& path) const {
        InstalledApp app;
        app.path = path;
        app.name = withoutExtension(path);
        app.generation = generation;
        return app;
    }

    InstalledApp inspected(const std::string& path, const FileMetadata& file) const {
        InstalledApp app;
        app.path = path;
        app.file = file;
        app.metadata = AppPlist::at(path);
        app.name = app.metadata && app.metadata->name ? *app.metadata->name : withoutExtension(path);
        app.signer = CodeSigner::read(path);
        // No desktop-wide record of when a bundle was last opened: lastUsed stays absent.
        if (includeSizes)
            app.size =
                InstalledApps::measureFolder(scanner, path, file, gate, mounts, budget.remaining(), cancel, uptime);
        // The receipt's presence as a regular file decides; its contents are not read.
        auto receipt = FileMetadata::at(FSPath::join(path, "Contents/_MASReceipt/receipt"));
        app.appStore = receipt && receipt->isRegular();
        app.generation = generation;
        return app;
    }

    // Goes depth first and adds the bundles in the order found. When the time is up, each level
    // returns at its next child, which ends the whole walk with the bundles gathered so far.
    void visit(const std::string& folder, std::int64_t depth) {
        for (const std::string& child : scanner.children(folder, budget, gate, mounts, false, false)) {
            if (!budget.checkTime()) return;
            const std::string name = FSPath::name(child);
            if (name.starts_with(".")) continue;
            auto file = FileMetadata::at(child);
            if (!file || !file->isDirectory()) continue;
            // Tested before any descent, so applications nested inside a bundle are not listed as
            // their own.
            if (asciiLowered(name).ends_with(".app")) {
                // Such a bundle still appears in the list, by name, while the skip marks that its
                // details are lacking.
                if (gate.crossesMount(child, mounts) || gate.providerManaged(child) || file->isDataless()) {
                    budget.skip(SkipReason::accessDenied);
                    apps.push_back(uninspected(child));
                } else {
                    apps.push_back(inspected(child, *file));
                }
                continue;
            }
            // Packages other than applications are passed over at any depth without a note; a
            // plain folder too deep to enter is noted as a gap.
            if (depth < lastFolderDepth) {
                if (!Scanner::isPackage(child, name)) visit(child, depth + 1);
            } else if (!Scanner::isPackage(child, name)) {
                budget.skip(SkipReason::tooMany);
            }
        }
    }
};

} // namespace

const SpotDefinition& InstalledApps::spot() {
    static const SpotDefinition definition = [] {
        SpotInfo info;
        info.id = std::string(spotID);
        info.title = "Installed apps";
        info.group = SpotGroup::apps;
        info.spotClass = SpotClass::review;
        info.owner = "You";
        info.whySafe = "Review the app bundle before moving it to Trash.";
        info.rebuiltBy = "Reinstall the app or put it back from Trash.";
        info.rootsDisplay = {"/Applications", "~/Applications"};
        return SpotDefinition(std::move(info), SpotLayout::children, {"/Applications", "~/Applications"});
    }();
    return definition;
}

ReportSize InstalledApps::measureFolder(const Scanner& scanner, const std::string& path, const FileMetadata& file,
                                        const SafetyGate& gate, const FSPath::MountSet& mounts, double remaining,
                                        std::stop_token cancel, const UptimeClock& uptime) {
    // With 0.4 s left in the listing the folder gets 0.4 s, with 12 s left it gets 1 s. Items
    // walked here are not charged to the listing's budget, and gaps show in this size's coverage.
    ScanBudget budget(WalkLimits{folderItems, std::min(folderSeconds, remaining), listingLimits.depth},
                      std::move(cancel), uptime);
    WalkOptions options;
    options.allocate = true;
    WalkResult walk = scanner.walk(path, file, budget, gate, mounts, spotID, options);
    // Starts empty for each folder, so nothing counted for one bundle is remembered for the next.
    SeenFiles seen;
    const LinkMap links = MeasuredItem::linkPaths(std::span<const FootprintEntry>(walk.entries));
    ReportSize size;
    size.tally = MeasuredItem::tally(walk.entries, seen, links, std::nullopt, false);
    size.coverage = budget.coverage();
    return size;
}

ApplicationsInventory InstalledApps::inventory(const Scanner& scanner, bool includeSizes, std::uint64_t generation,
                                               std::stop_token cancel, const UptimeClock& uptime) {
    WalkLimits limits = listingLimits;
    if (includeSizes) limits.seconds = listingSecondsWithSizes;
    ScanBudget budget(limits, cancel, uptime);
    // Stops before the disk is touched; the skip keeps the empty list from looking like a machine
    // without applications.
    if (!scanner.materializationDisabled) {
        budget.skip(SkipReason::accessDenied);
        return ApplicationsInventory{{}, budget.coverage()};
    }
    const FSPath::MountSet mounts = FSPath::mountPaths();
    const SafetyGate gate = listingGate(scanner);
    InventoryWalk walk{scanner, gate, mounts, budget, includeSizes, generation, cancel, uptime, {}};
    for (const std::string& root : spot().allowedRoots(scanner.paths, scanner.settings)) walk.visit(root, 0);

    // Sorting waits until the walk is over because a name can come from Info.plist and the roots
    // are mixed; equal names stay in the order found.
    std::stable_sort(walk.apps.begin(), walk.apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return Unicode::localizedStandardCompare(a.name, b.name) < 0;
    });
    return ApplicationsInventory{std::move(walk.apps), budget.coverage()};
}

AppLeftoverInventory InstalledApps::leftovers(const std::string& bundleID, const Scanner& scanner,
                                              std::stop_token cancel, const UptimeClock& uptime) {
    ScanBudget budget(leftoverLimits, cancel, uptime);
    AppLeftoverInventory out;
    // The identifier becomes the last part of the paths searched, so a refused one ends the call
    // before any path is built.
    if (!scanner.materializationDisabled || !AppPlist::validIdentifier(bundleID)) {
        budget.skip(SkipReason::accessDenied);
        out.coverage = budget.coverage();
        return out;
    }
    const FSPath::MountSet mounts = FSPath::mountPaths();
    const SafetyGate gate = listingGate(scanner);

    // Looks in one Library folder. A return gives up that folder alone, and the next search goes
    // on with what is left of the shared budget.
    auto search = [&](std::string_view folder, bool container) {
        const std::string candidate =
            FSPath::normalize(scanner.paths.expand("~/Library/" + std::string(folder) + "/" + bundleID));
        const std::string parent = FSPath::parent(candidate);
        if (!budget.checkTime()) return;
        if (gate.crossesMount(parent, mounts) || gate.providerManaged(parent)) {
            budget.skip(SkipReason::providerFile);
            return;
        }
        // O_NOFOLLOW and O_DIRECTORY make the open fail when the parent is itself a symbolic link
        // or not a folder, which is noted as a gap. A parent that does not exist simply holds no
        // leftover.
        UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            if (errno != ENOENT) budget.skip(SkipReason::accessDenied);
            return;
        }
        if (!budget.step()) return;
        auto stream = DirectoryStream::open(std::move(fd));
        if (!stream) {
            budget.skip(SkipReason::accessDenied);
            return;
        }
        // Reads the entries until one has exactly this name, so a difference in letter case is no
        // match. An absent result is a read error, an empty entry inside it the end of the folder;
        // each entry passed over costs one step of the budget.
        for (;;) {
            auto entry = stream->next();
            if (!entry) {
                budget.skip(SkipReason::accessDenied);
                return;
            }
            if (!*entry) return;
            if (!(*entry)->unreadable && (*entry)->name == bundleID) break;
            if (!budget.step()) return;
        }
        // Looked up through the descriptor still open, so it concerns the folder just read even if
        // the path was changed meanwhile.
        auto file = FileMetadata::at(bundleID, stream->descriptor());
        if (!file) {
            budget.skip(SkipReason::accessDenied);
            return;
        }
        if (!file->isDirectory()) return;
        AppLeftover leftover;
        leftover.path = candidate;
        leftover.container = container;
        if (!container)
            leftover.size = measureFolder(scanner, candidate, *file, gate, mounts, budget.remaining(), cancel, uptime);
        out.items.push_back(std::move(leftover));
    };
    for (std::string_view folder : libraryFolders) search(folder, false);
    for (std::string_view folder : containers) search(folder, true);
    out.coverage = budget.coverage();
    return out;
}

Result<void, AppTrashError> InstalledApps::checkRunning(const std::string& bundle,
                                                        const std::optional<std::vector<std::int32_t>>& pids,
                                                        const Inspect& inspect, const UptimeClock& uptime) {
    // A missing list is not an empty one: with no pids to look at, the check succeeds.
    if (!pids) return fail(AppTrashError::incomplete());
    const auto clock = [&] { return uptime ? uptime() : systemUptime(); };
    const double deadline = clock() + runningCheckSeconds;
    bool uncertain = false;
    for (std::int32_t pid : *pids) {
        if (clock() >= deadline) return fail(AppTrashError::incomplete());
        const ProcessLook look = inspect(pid, deadline);
        if (look.exited) continue;
        if (!look.executable) {
            // Doubt does not end the loop, because a later process may still give the definite
            // answer: an unreadable process followed by one inside the bundle yields inUse, the
            // unreadable one alone incomplete.
            uncertain = true;
            continue;
        }
        // Comes before the owner test, so a process inside the bundle counts as in use even when
        // its owner is unknown.
        if (FSPath::containsOnVolume(bundle, *look.executable)) return fail(AppTrashError::inUse());
        if (!look.owner) uncertain = true;
    }
    if (uncertain) return fail(AppTrashError::incomplete());
    return {};
}

Result<void, AppTrashError> InstalledApps::checkRunning(const std::string& bundle, const std::string&) {
    return checkRunning(bundle, ProcessReader::pids(), inspect);
}

// Leaves the deadline to checkRunning, which tests it before each process.
InstalledApps::ProcessLook InstalledApps::inspect(std::int32_t pid, double) {
    const auto zombie = [](const ProcessInfo& info) {
        return ProcessReader::state(info.fields.state) == ProcessState::zombie;
    };
    if (auto first = ProcessReader::info(pid)) {
        if (zombie(*first) || first->kernelThread()) return ProcessLook{std::nullopt, std::nullopt, true};
        auto executable = ProcessReader::executable(pid);
        auto second = ProcessReader::info(pid);
        // If the first reading has start tick 500 and the second 900, the pid changed hands and
        // the executable may belong to either process, so it is dropped. A changed user has the
        // same effect.
        if (second && second->fields.startTicks == first->fields.startTicks && second->uid == first->uid) {
            if (zombie(*second)) return ProcessLook{std::nullopt, std::nullopt, true};
            return ProcessLook{std::move(executable), second->uid, false};
        }
    }
    // Signal 0 delivers nothing and just probes the pid. ESRCH proves that no such process is
    // left; otherwise, as when permission is denied, the blank look makes checkRunning uncertain.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return ProcessLook{std::nullopt, std::nullopt, true};
    return ProcessLook{};
}

std::vector<std::string> InstalledApps::relatedApps(const std::string& bundle, const std::string& bundleID,
                                                    const RunningAppsProvider& apps) {
    const std::string family = asciiLowered(bundleID);
    const RunningAppsSnapshot running = apps.snapshot();
    std::vector<std::string> names;
    for (const RunningBundle& instance : running.instances) {
        auto id = running.idsByPID.find(instance.pid);
        if (id == running.idsByPID.end() || id->second.empty()) continue;
        const std::string lower = asciiLowered(id->second);
        // The added dot keeps neighbours out: "org.example.edit" takes in
        // "org.example.edit.helper" but not "org.example.editor".
        if (lower != family && !lower.starts_with(family + ".")) continue;
        auto executable = ProcessReader::executable(instance.pid);
        // An application whose executable cannot be read stays in the list, as it is not known to
        // be inside the bundle.
        if (executable && FSPath::containsOnVolume(bundle, *executable)) continue;
        // Running applications here carry no display name of their own.
        names.push_back(lower);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace bw
