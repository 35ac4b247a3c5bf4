#pragma once
// The sample machine of AppModel::forRender() with names, paths, labels and
// commands of 1,000 characters without a blank in them (LongText.hpp): processes, background
// items, apps and their leftovers, update rows, paired computers and readers,
// and the settings' lists. The screens' tests and the gallery draw it.

#include "LongText.hpp"
#include "app/AppModel.hpp"
#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/FleetSummary.hpp"
#include "system/UpdateReport.hpp"

#include <string>
#include <vector>

namespace bw::test {

// 1,000 characters without a blank, starting with `stem`, which tells them
// apart.
inline std::string unbroken(const std::string& stem) { return stem + unbrokenName(1000 - stem.size()); }

// A path in the home folder whose last name is 1,000 characters long.
inline std::string longPath(const std::string& stem) { return "/home/tester/" + unbroken(stem); }

inline void fillLongNames(AppModel& model) {
    // Watch: the memory card's heaviest users and the table's rows.
    std::vector<ProcessSample> rows;
    for (int i = 0; i < 4; ++i) {
        ProcessSample p;
        p.pid = 4100 + i;
        p.name = unbroken("Process" + std::to_string(i));
        p.isCurrentUser = true;
        p.cpuPercent = 12.5 + i;
        p.memoryBytes = std::int64_t(900 - i) * 1'048'576;
        p.startedAt = model.now().adding(-3600.0 * (i + 1));
        p.runningSeconds = 3600.0 * (i + 1);
        p.bundleID = unbroken("org.example.process" + std::to_string(i));
        rows.push_back(p);
    }
    model.watchSamples().setRows(rows);
    model.setLastQuit(unbroken("Quit") + " quit.");

    // Fixes: background items.
    LaunchInventory launch;
    launch.coverage = Coverage::full();
    LaunchJob job;
    job.id = longPath("job");
    job.label = unbroken("org.example.agent");
    job.program = longPath("program");
    job.signer = unbroken("Signer");
    job.missing = true;
    job.status = LaunchJob::Status::running;
    launch.jobs.push_back(job);
    model.setLaunchInventory(launch);

    // Apps: the sample app (whose sample leftovers are named after its
    // identifier) at a long path with a long identifier, and an app with a
    // long name.
    if (std::optional<ApplicationsInventory> inventory = model.appInventory()) {
        for (InstalledApp& app : inventory->apps) {
            if (app.name != AppModel::sampleAppName) continue;
            app.path = longPath("Apps") + ".app";
            if (app.metadata) app.metadata->bundleID = unbroken("org.example.fieldstudio");
        }
        InstalledApp named = inventory->apps.front();
        named.name = unbroken("App");
        named.path = longPath("Named") + ".app";
        inventory->apps.push_back(named);
        model.setAppInventory(inventory);
    }

    // Updates: a named app with a command and a checked prefix.
    UpdateReport report;
    report.checkedAt = model.now();
    UpdateRow app("Apps", unbroken("Larkspur"), UpdateState::available);
    app.installed = unbroken("8.12.");
    app.available = unbroken("8.13.");
    app.appPath = longPath("Larkspur") + ".app";
    report.rows.push_back(app);
    UpdateRow brew("Homebrew", unbroken("formula"), UpdateState::available);
    brew.installed = "1.0";
    brew.available = "1.1";
    brew.command = "brew upgrade " + unbroken("formula");
    brew.prefix = longPath("prefix");
    brew.executable = longPath("brew");
    report.rows.push_back(brew);
    UpdateRow unchecked("npm", unbroken("package"), UpdateState::notChecked);
    unchecked.reason = unbroken("Reason");
    unchecked.help = unbroken("Help");
    report.rows.push_back(unchecked);
    model.setUpdateReport(report);

    // Fleet: sharing on, a fresh and a stale computer, a reader.
    model.updateSettings([](BWSettings& s) {
        s.setFleetSharing(true);
        s.setFleetLabel(unbroken("Shown"));
        s.setNeverTouch({longPath("never"), longPath("touch")});
        s.setProjectRoots({longPath("projects")});
        s.setProcessIgnoreList({unbroken("ignored")});
    });
    model.setSharingStatus(FleetSharingStatus::waitingForTailnet());
    std::vector<FleetPeerStatus> peers;
    for (bool stale : {false, true}) {
        FleetSummary summary;
        summary.label = unbroken(stale ? "Stale" : "Fresh");
        summary.volume.name = unbroken("Volume");
        summary.volume.capacity = 1'000'000'000'000;
        summary.volume.available = 300'000'000'000;
        summary.lastScanAt = model.now().adding(-3600);
        summary.lastBackup = model.now().adding(-7200);
        summary.alerts = {AlertFlag::lowSpace, AlertFlag::runaway, AlertFlag::longRunning};
        ProcessSample top;
        top.name = unbroken("Top");
        top.cpuPercent = 32.4;
        summary.topProcesses = {top};
        FleetPeerStatus peer;
        peer.peer = FleetPeer{stale ? "id-stale" : "id-fresh", unbroken("Label"), unbroken("host") + ".example", 47610};
        peer.lastSeen = model.now().adding(-42);
        peer.lastTried = model.now().adding(-12);
        peer.summary = summary;
        peer.stale = stale;
        peer.error = unbroken("Error");
        peer.issue = FleetPeerIssue::noAnswer;
        peers.push_back(peer);
    }
    model.setPeers(peers);
    model.setReaders({FleetReader{unbroken("reader"), unbroken("Reader")}});
    model.setFleetError(unbroken("FleetError"));
    model.setAgentError(unbroken("AgentError"));
}

} // namespace bw::test
