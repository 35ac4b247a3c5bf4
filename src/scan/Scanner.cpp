/*
 * Looks at single paths and single folders for the scan, and supplies the default probes a Scanner
 * starts with. A listing first takes the path's snapshot, then passes the gate and file type
 * checks, and only then opens the directory. Failures come back as an empty or shortened result,
 * with the reason usually counted in the caller's budget, so callers must read its coverage to
 * tell an empty folder from a refused one. Splitting a folder around its secrets builds on that
 * listing, while the recheck of walked entries reads a budget without recording anything in it.
 */
#include "scan/Scanner.hpp"

#include "model/DirectoryStream.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/Uptime.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanRecord.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/Candidate.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SimulatorList.hpp"
#include "system/RunningApps.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

namespace bw {
namespace {

// Folder extensions that always make a package, compared in lower case.
constexpr std::array<std::string_view, 10> packageExtensions = {
    "app", "appex", "bundle", "framework", "plugin", "pkg", "xcodeproj", "xcworkspace", "photoslibrary", "simruntime"};

} // namespace

// `snapshotReader` stays empty here, so snapshots() answers nothing until a caller sets one.
Scanner::Scanner(EnginePaths paths_, BWSettings settings_, std::set<std::string> running_, Date now_,
                 WalkLimits limits_)
    : paths(std::move(paths_)), settings(std::move(settings_)), running(std::move(running_)), now(now_),
      limits(limits_), appURL([](const std::string& bundleID) { return WorkspaceApps::applicationURL(bundleID); }),
      // The fixed tool run through the command runner; where the tool does
      // not exist (as on this system) it gives no output.
      simulatorTool(SimulatorList::readTool),
      simulatorServiceRunning([] { return ProcessReader::coreSimulatorServiceRunning(); }),
      // No file system here keeps placeholders whose contents live elsewhere.
      providerNotDownloaded([](const std::string&) { return false; }),
      agentOpenPaths([](const std::vector<std::string>& roots, double seconds) {
          // No stop token reaches this sweep, so `seconds` is its bound; the scan passes at most
          // 2.
          return ProcessReader::openPaths(roots, seconds, /*preferCurrentUser=*/true);
      }) {}

// The entry and its folder's identity are both read through one open descriptor, so they describe
// the same folder even if the path is renamed in between.
std::optional<Scanner::Probe> Scanner::probe(const std::string& path, ScanBudget& budget) const {
    auto folder = FSPath::openDirectory(FSPath::parent(path));
    if (!folder) {
        int error = folder.error();
        // An item that has vanished is no gap in the measurement: it is not counted, and coverage
        // can stay complete.
        if (error == ENOENT) return std::nullopt;
        if (error == ENOTDIR || error == ELOOP) {
            budget.skip(SkipReason::denied);
        } else {
            budget.skip(SafetyGate::accessReason(path, paths, error));
        }
        return std::nullopt;
    }
    auto entry = FileMetadata::at(FSPath::name(path), folder->get());
    if (!entry) {
        if (entry.error() != ENOENT) budget.skip(SafetyGate::accessReason(path, paths, entry.error()));
        return std::nullopt;
    }
    auto holder = FileMetadata::of(folder->get());
    if (!holder) {
        if (holder.error() != ENOENT) budget.skip(SafetyGate::accessReason(path, paths, holder.error()));
        return std::nullopt;
    }
    return Probe{std::move(*entry), holder->identity};
}

std::vector<std::string> Scanner::children(const std::string& path, ScanBudget& budget, const SafetyGate& gate,
                                           const FSPath::MountSet& mounts, bool allowMountRoot, bool discovery,
                                           const std::function<bool(std::string_view)>& counts) const {
    std::vector<std::string> names;
    if (budget.stopped() || !budget.checkTime()) return names;
    auto probed = probe(path, budget);
    if (!probed) return names;
    // The refusals come before the directory is opened, because listing a folder whose contents
    // live elsewhere could make the system fetch them.
    if (auto reason = gate.providerReason(path, true)) {
        budget.skip(*reason);
        return names;
    }
    if (!allowMountRoot && gate.crossesMount(path, mounts)) {
        budget.skip(SkipReason::mountPoint);
        return names;
    }
    if (probed->file.isDataless()) {
        budget.skip(SkipReason::dataless);
        return names;
    }
    // A symbolic link is counted as denied; another non-directory simply has no children and
    // leaves coverage untouched.
    if (!probed->file.isDirectory()) {
        if (probed->file.isSymlink()) budget.skip(SkipReason::denied);
        return names;
    }
    // Discovery pays one entry for the whole folder and then only watches the time; otherwise each
    // name read costs one. A folder of 1000 names thus takes 1 entry from the budget in discovery
    // and 1000 outside it.
    if (discovery && !budget.step()) return names;

    auto stream = DirectoryStream::openExamined(path, probed->file);
    if (!stream) {
        budget.skip(SkipReason::accessDenied);
        return names;
    }
    for (;;) {
        auto next = stream->next();
        // A read error ends the listing but keeps the names gathered so far.
        if (!next) {
            budget.skip(SkipReason::accessDenied);
            break;
        }
        if (!*next) break;
        if (discovery ? !budget.checkTime() : !budget.step()) break;
        if ((*next)->unreadable) {
            if (!counts || counts((*next)->bytes)) budget.skip(SkipReason::nameNotUTF8);
        } else {
            names.push_back(FSPath::join(path, (*next)->name));
        }
        if (budget.stopped()) break;
    }
    // Directory order is arbitrary, so sorting makes the result repeatable for a full listing.
    // After an early stop, which names are present still depends on the order they were read in.
    std::sort(names.begin(), names.end());
    return names;
}

bool Scanner::isPackage(const std::string& path, std::string_view name) {
    (void)path; // no file system here marks a folder as a package by attribute
    auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".app" is no package, while "Foo.APP"
    // is one.
    if (dot == std::string_view::npos || dot == 0) return false; // no extension
    std::string extension = asciiLowered(name.substr(dot + 1));
    return std::find(packageExtensions.begin(), packageExtensions.end(), extension) != packageExtensions.end();
}

// An answer of true needs proof: running out of time or being cancelled midway gives false, just
// like a changed entry. An empty list gives true.
bool Scanner::entriesAreCurrent(const std::vector<FootprintEntry>& entries, WalkRecheck scope,
                                const ScanBudget& budget) {
    for (const FootprintEntry& entry : entries) {
        // Any scope other than `all` looks at directories alone.
        if (scope != WalkRecheck::all && !entry.file.isDirectory()) continue;
        if (budget.cancelled() || !(budget.remaining() > 0)) return false;
        auto now = FileMetadata::at(entry.path);
        if (!now || !now->sameEntry(entry.file)) return false;
        // The change time also moves when an entry is added to or removed from a directory, which
        // the same inode would not reveal.
        if (now->ctime != entry.file.ctime) return false;
    }
    return true;
}

bool Scanner::isNotDownloaded(const std::string& path, const FileMetadata& file) const {
    if (file.isDataless()) return true;
    // The provider is not asked about a link, and an unset probe counts as downloaded.
    if (file.isSymlink()) return false;
    return providerNotDownloaded && providerNotDownloaded(path);
}

std::vector<Candidate> Scanner::besideSecrets(const Candidate& folder, const std::vector<std::string>& secrets,
                                              ScanBudget& budget, const SafetyGate& gate,
                                              const FSPath::MountSet& mounts) const {
    // With secrets {/a/k, /a/m/s}, folder /a loses child /a/k but still offers /a/m, whose own
    // measurement then meets /a/m/s. Paths are compared as exact strings, so `secrets` must be
    // spelled as children() joins them.
    std::vector<Candidate> out;
    for (std::string& child : children(folder.path, budget, gate, mounts, false, false)) {
        // The named entry itself is never offered; a folder that holds one
        // is split again when it is measured.
        if (std::find(secrets.begin(), secrets.end(), child) != secrets.end()) continue;
        // `secrets` holds only what the walk reported, so names are tested here as well.
        if (CredentialRules::heldBackName(PolicyKeys::lastComponent(FSPath::policy(child)))) continue;
        Candidate candidate = folder;
        candidate.path = std::move(child);
        // The copy keeps the folder's rule and other fields, but the folder's name would mislabel
        // the child.
        candidate.name.reset();
        out.push_back(std::move(candidate));
    }
    return out;
}

// Nothing and an empty list differ: the scan records accessDenied for the first and treats the
// second as having no snapshots.
std::optional<std::vector<SnapshotInfo>> Scanner::snapshots(double timeout) const {
    if (snapshotReader) return snapshotReader(timeout);
    // This system has no local snapshot tool: the list cannot be read.
    return std::nullopt;
}

bool Scanner::cacheClassIsCurrent(const ScanRecord& record) const {
    if (record.spotID != "app.caches") return true;
    // An overridden class does not come from the spot, and without an owner there is no
    // application to look up.
    if (record.classOverride || !record.appOwner) return true;
    // With no probe set the answer is false, as if the application were gone.
    return appURL && appURL(*record.appOwner).has_value();
}

} // namespace bw
