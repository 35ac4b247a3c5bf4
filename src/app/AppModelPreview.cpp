// Built-in sample content for the maintenance side of a model that is drawn
// offscreen: the memory readout, one Finder fix, one background item, two
// installed applications and an update report that shows every kind of row.
// Every date is the preview engine's fixed clock, so two loads are equal.

#include "app/AppModel.hpp"
#include "platform/FileStatus.hpp"
#include "preview/PreviewEngine.hpp"
#include "system/Fix.hpp"

#include <sys/stat.h>

namespace bw {
namespace {

// Fills a model with fixed sample values through the same setters that live results use, so the
// maintenance screens can be drawn without a live engine. The values are built in sequence:
// memory, fix history, background item, applications and finally the update report. The order
// matters where a later part reads an earlier one, as the latest fix reads the published history
// and the report reads the two applications.
PlistValue text(const char* value) { return PlistValue{std::string(value)}; }

// Sets what both samples have in common. The identifier and version go in through a property list
// dictionary, and the caller adds what differs, such as lastUsed or appStore.
InstalledApp sampleApp(std::string path, std::string name, const char* bundleID, const char* version,
                       std::int64_t allocated) {
    InstalledApp app;
    app.path = std::move(path);
    app.name = std::move(name);
    app.metadata = AppPlist::from(
        PlistDictionary{{"CFBundleIdentifier", text(bundleID)}, {"CFBundleShortVersionString", text(version)}});
    app.signer = CodeSigner::team("Q7X2K9M4RT");
    app.size = ReportSize{SizeTally{allocated, 0, 0}, Coverage::full()};
    return app;
}

} // namespace

void AppModel::loadMaintenancePreview() {
    // Read once and used for every date below, so the parts agree with each other.
    const Date clock = PreviewEngine::now();

    MemoryStatus memory;
    memory.sampledAt = clock;
    memory.pressure = MemoryPressure::normal;
    // This is 32 × 1024³, an even 32 GiB, while the two figures below are round decimal numbers.
    memory.installedBytes = 34'359'738'368;
    memory.compressedBytes = 1'431'000'000;
    memory.swapUsedBytes = 592'000'000;
    setMemory(memory);

    const MaintenanceEvent finder{"preview-fix", std::string(Fixes::rawValue(Fix::finder)), std::nullopt, clock,
                                  MaintenanceResult::done("Finder relaunched")};
    setMaintenance({finder});
    // Takes the event back from the model, so it must follow setMaintenance: front() on an empty
    // list is undefined.
    setLatestFixes(FixEvents{{Fix::finder, maintenance_.front()}});

    LaunchJob job;
    job.id = "preview-job";
    job.label = "com.tidewater.app";
    job.program = "/Applications/Tidewater.app/Contents/MacOS/Tidewater";
    job.signer = "Unknown";
    job.missing = false;
    job.status = LaunchJob::Status::loaded;
    setLaunchInventory(LaunchInventory{{job}, Coverage::full()});

    InstalledApp first =
        sampleApp("/Applications/Field Studio.app", sampleAppName, "example.fieldstudio", "8.12.46", 117'000'000);
    // A made-up directory with mode rwxr-xr-x, so the metadata is built without looking at the
    // disk.
    FileStatus folder;
    folder.mode = S_IFDIR | 0755;
    folder.inode = 1;
    first.file = FileMetadata::from(folder);
    first.lastUsed = clock;
    InstalledApp second =
        sampleApp("/Applications/Harbor Console.app", "Harbor Console", "example.harbor", "5.1", 86'400'000);
    second.appStore = true;
    // Both applications are copied into the inventory, because the report below still reads their
    // names, path and id.
    setAppInventory(ApplicationsInventory{{first, second}, Coverage::full()});

    UpdateReport report;
    report.checkedAt = clock;
    report.rows.emplace_back("macOS", "macOS", UpdateState::upToDate);
    UpdateRow available("Apps", first.name, UpdateState::available);
    // Matches the version given to the first application above; the offered 8.12.47 is one step
    // higher.
    available.installed = "8.12.46";
    available.available = "8.12.47";
    available.appPath = first.path;
    // Taken after the fields of first have been filled in, so the row's key belongs to the same
    // application as the one in the inventory.
    available.appKey = first.id();
    report.rows.push_back(available);
    UpdateRow newer("Apps", second.name, UpdateState::newer);
    // Both sides are 5.1, so the build decides: the installed 114 is ahead of the offered 109.
    newer.installed = "5.1 (build 114)";
    newer.available = "5.1 (build 109)";
    report.rows.push_back(newer);
    // Each manager's name serves as both the group and the title of its row, and the reason
    // explains why it was not checked.
    for (const char* manager : {"Homebrew", "npm"}) {
        UpdateRow off(manager, manager, UpdateState::notChecked);
        off.reason = "disabled in settings";
        report.rows.push_back(off);
    }
    UpdateRow quill("Apps", "Quillpad", UpdateState::appUpdater);
    quill.installed = "1.8";
    report.rows.push_back(quill);
    UpdateRow owl("Apps", "Night Owl", UpdateState::appUpdater);
    owl.installed = "2.1";
    report.rows.push_back(owl);
    setUpdateReport(report);
}

} // namespace bw
