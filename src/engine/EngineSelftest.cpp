/*
 * Builds the self-test as a list of named closures; nothing is measured or judged until a caller
 * runs one of them. The two safety checks share gate(), which puts together a SafetyGate from
 * fixed options and made-up metadata, so both differ only in the path and pins they pass. The
 * catalog check collects the identifiers of the built-in catalog and hands them to catalogMatches,
 * which compares them with the fixed set of expectedSpotIDs. The volume check depends on the
 * reader passed in, while the CPU check works on constants alone.
 */
#include "engine/EngineSelftest.hpp"

#include "model/EnginePaths.hpp"
#include "scan/SafetyGate.hpp"
#include "spots/SpotCatalog.hpp"
#include "system/ProcessWindow.hpp"

#include <sys/stat.h>

namespace bw {
namespace {

// The gate's verdict on a made-up regular file (device 1, inode 0, mode
// 0600) of "tmp.user" at `path`, with `pins` as the never-touch list. Only
// path texts are judged; nothing is created.
SafetyGate::Verdict gate(const std::string& path, const std::vector<std::string>& pins) {
    FileMetadata file;
    file.identity.device = 1;
    file.kind = S_IFREG;
    // The mode carries the file type bits beside the permissions, as st_mode does, so it has to
    // agree with the kind set above.
    file.mode = S_IFREG | 0600;

    const SpotDefinition* spot = SpotCatalog::find("tmp.user");
    // A catalog without this spot yields notConfigured, which is neither of the reasons the two
    // checks expect, so both fail instead of passing by accident.
    if (!spot) return SafetyGate::Verdict::refused(SkipReason::notConfigured);

    EnginePaths::Options options;
    options.home = "/private/tmp/brimwell-selftest-home";
    options.support = "/private/tmp/brimwell-selftest-support";
    // With /System listed as a root, the path of the System check lies inside a configured root,
    // so lying outside the roots cannot explain its refusal.
    options.temporaryRoots = std::vector<std::string>{"/System", "/private/tmp"};
    options.systemRoot = "/";
    options.includeMountedTrash = false;
    const EnginePaths paths(options);

    BWSettings settings;
    settings.setNeverTouch(pins);
    // No running applications, no open paths and no sweep gap: the verdict rests on the path, the
    // metadata and the settings, not on what this machine is doing.
    const SafetyGate safety(SafetyGate::Policy(settings, paths, {}, {}, std::nullopt, SyncedRoots{}));

    ScanRecord record;
    record.path = path;
    record.file = file;
    record.parent = file.identity;
    record.spotID = "tmp.user";

    // A pinned path is put to entry first, and a reason found there is the verdict. Without pins
    // this step is left out and check alone decides.
    if (!pins.empty()) {
        if (auto reason = safety.entry(path, file, false, "tmp.user", false, false))
            return SafetyGate::Verdict::refused(*reason);
    }
    return safety.check(record, *spot, settings, {}, false);
}

} // namespace

// Built at the first call and kept until the program ends, so the reference stays valid. A spot
// added to or removed from the catalog needs the same change here, and the count in the check's
// name follows it.
const std::set<std::string>& EngineSelftest::expectedSpotIDs() {
    static const std::set<std::string> ids = {"xcode.deriveddata",
                                              "xcode.previews",
                                              "xcode.devicesupport",
                                              "app.caches",
                                              "logs.user",
                                              "pm.npm",
                                              "pm.pnpm",
                                              "pm.yarn",
                                              "pm.bun",
                                              "pm.pip",
                                              "pm.uv",
                                              "pm.cargo.registry",
                                              "pm.go.build",
                                              "pm.gradle.caches",
                                              "pm.cocoapods",
                                              "pm.homebrew.downloads",
                                              "browser.cache",
                                              "dev.buildfolders",
                                              "dev.worktrees",
                                              "dev.coresim.devices",
                                              "ai.models",
                                              "ios.backups",
                                              "files.installers",
                                              "files.downloads.old",
                                              "tmp.user",
                                              "mail.downloads",
                                              "trash",
                                              "sim.unavailable",
                                              "sim.runtimes",
                                              "brew.cleanup",
                                              "docker",
                                              "npm.cache",
                                              "uv.cache",
                                              "pip.cache",
                                              "snapshots.local",
                                              "system.data",
                                              "vm.swap",
                                              "sleepimage",
                                              "photos",
                                              "mail",
                                              "icloud.local",
                                              "icloud.conflicts",
                                              "icloud.devfolders",
                                              "icloud.gitevicted",
                                              "agents.sessions",
                                              "agents.browsers"};
    return ids;
}

bool EngineSelftest::catalogMatches(const std::vector<std::string>& ids) {
    // The set drops repeats, so the sizes differ when an id is listed twice: 47 ids with "trash"
    // repeated shrink to 46, which could equal the expected set, but 46 is not 47. Order plays no
    // part.
    const std::set<std::string> unique(ids.begin(), ids.end());
    return unique.size() == ids.size() && unique == expectedSpotIDs();
}

std::vector<SelftestCheck> EngineSelftest::checks(VolumeReader volume) {
    return {
        {"volume capacity and Available",
         [volume] {
             if (!volume) return false;
             auto status = volume(Date::now());
             // Zero passes for the two free figures, since a full disk is still a valid reading; a
             // capacity of zero does not.
             return status && status->capacity > 0 && status->available >= 0 && status->freeNow >= 0;
         }},
        {"spot catalog has its 46 spots",
         [] {
             // Kept as a vector, because a set would hide duplicates before catalogMatches could
             // count them.
             std::vector<std::string> ids;
             for (const SpotDefinition& spot : SpotCatalog::catalog()) ids.push_back(spot.info.id);
             return catalogMatches(ids);
         }},
        {"SafetyGate denies System",
         [] { return gate("/System/Library/TestCache", {}) == SafetyGate::Verdict::refused(SkipReason::denied); }},
        {"SafetyGate denies a pinned path",
         [] {
             const std::string pin = "/private/tmp/brimwell-selftest-pin";
             return gate(pin, {pin}) == SafetyGate::Verdict::refused(SkipReason::pinned);
         }},
        {"CPU deltas use one core as 100 percent",
         [] {
             // The counter grows by 5,000,000,000 in 5 seconds, or 1,000,000,000 a second: in
             // nanoseconds, one core busy throughout, hence 100. A counter that falls from 100 to
             // 99 must give no value rather than a negative one.
             return ProcessWindow::cpuPercent(1'000'000'000, 6'000'000'000, 5) == std::optional<double>(100.0) &&
                    !ProcessWindow::cpuPercent(100, 99, 5).has_value();
         }},
    };
}

} // namespace bw
