// The home footprint: one size per entry of the home folder, each with its
// own coverage, largest first, within the scanner's home limits shared out
// between the entries. Files are counted once however many links or entries
// reach them, and bytes that may be shared with clones are left out, so the
// sizes are what each entry uses on its own.

#include "platform/RetryEINTR.hpp"
#include "platform/Uptime.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/Scanner.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <unordered_set>

namespace bw {
namespace {

// Why an entry of the home folder cannot be measured, or none.
std::optional<SkipReason> homeEntryReason(const std::string& path, const FileMetadata& file,
                                          std::optional<std::uint64_t> homeDevice, const FSPath::MountSet& mounts,
                                          const SafetyGate& gate, const EnginePaths& paths) {
    if (!homeDevice || *homeDevice != file.identity.device) return SkipReason::mountPoint;
    if (FSPath::isMount(path, mounts)) return SkipReason::mountPoint;
    if (file.isDataless()) return SkipReason::dataless;
    if (auto reason = gate.providerReason(path, true)) return reason;
    if (file.isSymlink()) return std::nullopt;
    if (!file.hasReadBits()) return SkipReason::accessDenied;
    int mode = file.isDirectory() ? (R_OK | X_OK) : R_OK;
    const int rc = retryEINTR([&] { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW); });
    if (rc != 0) return SafetyGate::accessReason(path, paths, errno);
    return std::nullopt;
}

bool leftOut(SkipReason reason) {
    return reason == SkipReason::mountPoint || reason == SkipReason::accessDenied ||
           reason == SkipReason::needsFullDiskAccess || reason == SkipReason::denied;
}

} // namespace

HomeAllowance::Share HomeAllowance::next(std::int64_t left, double now) const {
    if (left < 1) left = 1;
    Share share;
    std::int64_t items = itemsLeft_ > 0 ? itemsLeft_ : 0;
    share.items = items / left + (items % left != 0 ? 1 : 0);
    double time = deadline_ - now;
    share.seconds = (time > 0 ? time : 0) / static_cast<double>(left);
    return share;
}

HomeFootprints Scanner::homeFootprint(const SafetyGate& gate, const FSPath::MountSet& mounts, std::stop_token cancel,
                                      const UptimeClock& uptime) const {
    const UptimeClock clock = uptime ? uptime : UptimeClock([] { return systemUptime(); });

    // Listing: no entry or time limit; only cancellation stops it.
    ScanBudget listing(
        WalkLimits{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<double>::infinity(), 128}, cancel,
        clock);
    HomeAllowance allowance(homeLimits.items, clock() + homeLimits.seconds);

    std::optional<std::uint64_t> homeDevice;
    if (auto home = probe(paths.home, listing)) homeDevice = home->file.identity.device;

    struct Kept {
        std::string path;
        FileMetadata file;
    };
    std::vector<Kept> kept;
    for (const std::string& path : children(paths.home, listing, gate, mounts, false, false)) {
        if (cancel.stop_requested()) continue;
        auto probed = probe(path, listing);
        if (!probed) continue;
        auto reason = homeEntryReason(path, probed->file, homeDevice, mounts, gate, paths);
        if (reason && leftOut(*reason)) {
            listing.skip(*reason);
            continue;
        }
        kept.push_back({path, std::move(probed->file)});
    }

    // One set for all entries: a file reached from two entries counts for
    // the first of them in name order.
    std::unordered_set<FileIdentity> seen;
    HomeFootprints result;
    const auto n = static_cast<std::int64_t>(kept.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const Kept& entry = kept[static_cast<std::size_t>(i)];
        HomeAllowance::Share share = allowance.next(n - i, clock());
        ScanBudget folder(WalkLimits{share.items, share.seconds, homeLimits.depth}, cancel, clock);

        SizeTally tally;
        std::vector<FootprintEntry> hardLinked;
        auto count = [&](const FootprintEntry& walked) {
            if (walked.file.isRegular() && walked.file.links > 1) {
                hardLinked.push_back(walked);
                return;
            }
            if (!seen.insert(walked.file.identity).second) return;
            tally.items += 1;
            if (walked.mayShare == false) tally.allocated += walked.allocated;
        };
        walk(entry.path, entry.file, folder, gate, mounts, "",
             {.report = true, .allocate = true, .depthLimit = homeLimits.depth, .onEntry = count});

        // A hard-linked file counts its bytes only when all its links lie in
        // this entry.
        auto links = MeasuredItem::linkPaths(hardLinked);
        for (const FootprintEntry& file : hardLinked) {
            if (!seen.insert(file.file.identity).second) continue;
            tally.items += 1;
            auto found = links.find(file.file.identity);
            auto pathCount = static_cast<std::int64_t>(found == links.end() ? 0 : found->second.size());
            if (pathCount >= file.file.links && file.mayShare == false) tally.allocated += file.allocated;
        }

        allowance.used(folder.visited());
        listing.addSkips(folder);
        tally.mayShare = 0;
        result.entries.push_back(HomeFootprint{FSPath::name(entry.path), tally, folder.coverage()});
    }

    std::stable_sort(result.entries.begin(), result.entries.end(), [](const HomeFootprint& a, const HomeFootprint& b) {
        return a.tally.allocated > b.tally.allocated;
    });
    result.coverage = listing.coverage();
    return result;
}

} // namespace bw
