/*
 * Turns the settings and the latest readings into alerts, keeping no state between calls. active()
 * makes one vector and passes it through the add helpers, which append to it, so their call order
 * is the order of the result. line() supplies the byte threshold that addLowSpace compares with.
 * Alert ids are built from fixed words plus a process name or peer id, so the same condition gives
 * the same id on the next run. canNotify() and newlyEnabled() are separate questions for callers;
 * active() applies no cooldown.
 */
#include "app/AlertRule.hpp"

#include "app/Display.hpp"
#include "app/FleetDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace bw::AlertRule {

std::optional<std::int64_t> line(std::optional<std::int64_t> capacity, const BWSettings& settings) {
    if (!capacity || *capacity <= 0) return std::nullopt;
    const double floorBytes = settings.alertLowSpaceGB() * 1'000'000'000.0;
    const double shareBytes = static_cast<double>(*capacity) * (settings.alertLowSpacePercent() / 100.0);
    // With a 20 GB floor and 5 percent of 500 GB, the share of 25 GB wins; on a 100 GB disk the
    // share is 5 GB and the floor wins. A setting of zero drops out here, and with both at zero
    // the next test returns nothing.
    const double value = floorBytes > shareBytes ? floorBytes : shareBytes;
    // NaN fails both tests.
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    // Must come before the cast: converting a double outside the int64 range is undefined
    // behavior.
    if (value >= static_cast<double>(lineCap)) return lineCap;
    return static_cast<std::int64_t>(value); // truncates toward zero
}

bool canNotify(std::optional<Date> last, Date at) {
    if (!last) return true;
    // Inclusive: exactly 21,600 seconds after the last one is enough.
    return at.secondsSince(*last) >= notifyCooldownSeconds;
}

} // namespace bw::AlertRule

namespace bw::AlertRule {
namespace {

bool has(const std::vector<ProcessFlag>& flags, ProcessFlag flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

void addBackup(std::vector<ActiveAlert>& out, const BWSettings& settings, const BackupStatus& backup, Date now) {
    // A machine with no recorded backup raises nothing here, since there is no date to measure an
    // age from.
    if (settings.backupAlertEnabled() == false || backup.configured != true || !backup.lastBackup) return;
    const double age = now.secondsSince(*backup.lastBackup);
    // Strictly older: with 7 warning days, an age of exactly 604,800 seconds is still quiet. The
    // negated form also returns when the age is NaN.
    if (!(age > static_cast<double>(settings.backupWarningDays()) * 86'400)) return;
    out.push_back({"backupOverdue", "Backup overdue",
                   "Backups last backed up " + Display::backupAge(*backup.lastBackup, now) + "."});
}

void addLowSpace(std::vector<ActiveAlert>& out, const BWSettings& settings, const std::optional<VolumeStatus>& volume) {
    if (!volume) return;
    const auto available = volume->reportedAvailable();
    const auto threshold = line(volume->capacity, settings);
    // An unknown reading or threshold means no alert, and so does available space equal to the
    // line.
    if (available && threshold && *available < *threshold) {
        out.push_back({"lowSpace", "Low disk space", "Available is below your alert line."});
    }
}

void addProcesses(std::vector<ActiveAlert>& out, const BWSettings& settings,
                  const std::vector<ProcessSample>& processes) {
    const auto& ignore = settings.processIgnoreList();
    // Pointers into the caller's vector, valid because nothing changes it during this call.
    std::vector<const ProcessSample*> candidates;
    for (const auto& p : processes) {
        if (p.state || has(p.flags, ProcessFlag::ignored)) continue;
        // Checked besides the flag, so a listed name is skipped even when its sample does not
        // carry the ignored flag.
        if (std::find(ignore.begin(), ignore.end(), p.name) != ignore.end()) continue;
        candidates.push_back(&p);
    }
    struct Row {
        ProcessFlag flag;
        bool on;
        const char* prefix;
        const char* title;
        const char* sentence;
    };
    const Row rows[] = {
        {ProcessFlag::runaway, settings.alertRunaway(), "runaway.", "Runaway process",
         " is running above your CPU limit."},
        {ProcessFlag::longRunning, settings.alertLongRunning(), "long.", "Long-running process",
         " is running past your time limit."},
    };
    for (const auto& row : rows) {
        if (!row.on) continue;
        // Two runaway processes with the same name collapse into one alert. A name that is both
        // runaway and long-running still gets two, told apart by the id prefix.
        std::set<std::string> names; // ascending byte order: code point order for UTF-8
        for (const auto* p : candidates) {
            if (has(p->flags, row.flag)) names.insert(p->name);
        }
        for (const auto& name : names)
            out.push_back({row.prefix + name, row.title, Display::visible(name) + row.sentence});
    }
}

void addPeers(std::vector<ActiveAlert>& out, const BWSettings& settings, const std::vector<FleetPeerStatus>& peers,
              const std::map<std::string, Date>& firstPeerFailure, Date now) {
    const std::int64_t minutes = settings.alertPeerOfflineMinutes();
    for (const auto& status : peers) {
        const std::string& id = status.peer.id;
        // The peer chose its label: shown as its fleet row shows it, marked.
        const std::string label = FleetDisplay::remoteLabel(FleetDisplay::displayLabel(status));
        if (minutes > 0 && FleetDisplay::mayBeOffline(status)) {
            // The last contact takes precedence; the first failure date stands in for a missing
            // one. With neither, the outage has no start and no alert is raised.
            std::optional<Date> since = status.lastSeen;
            if (!since) {
                auto first = firstPeerFailure.find(id);
                if (first != firstPeerFailure.end()) since = first->second;
            }
            // With a limit of 10 minutes, 600 seconds is quiet and 601 raises the alert.
            if (since && now.secondsSince(*since) > static_cast<double>(minutes) * 60) {
                out.push_back({"offline." + id, "Computer unreachable", "Brimwell cannot reach " + label + "."});
            }
        }
        // Independent of the offline limit, so it still works when that is zero. An error or a
        // stale status rules the summary out, as its flags may no longer hold.
        if (!status.error && !status.stale && status.summary) {
            const auto& flags = status.summary->alerts;
            if (std::find(flags.begin(), flags.end(), AlertFlag::lowSpace) != flags.end()) {
                out.push_back({"peerLowSpace." + id, "Low disk space on a paired computer",
                               label + " is below its available space alert line."});
            }
        }
    }
}

} // namespace

std::vector<ActiveAlert> active(const BWSettings& settings, const std::optional<VolumeStatus>& volume,
                                bool samplesStale, const std::vector<ProcessSample>& processes,
                                const std::vector<FleetPeerStatus>& peers,
                                const std::map<std::string, Date>& firstPeerFailure, Date now,
                                const BackupStatus& backup) {
    std::vector<ActiveAlert> out;
    // Stale samples hold back the backup and disk alerts too, not just the process ones.
    if (!samplesStale) {
        addBackup(out, settings, backup, now);
        addLowSpace(out, settings, volume);
        addProcesses(out, settings, processes);
    }
    addPeers(out, settings, peers, firstPeerFailure, now);
    return out;
}

bool newlyEnabled(const BWSettings& from, const BWSettings& to) {
    // Only a step from off to on counts: 0 to 10 does, 10 to 20 does not.
    const auto switchedOn = [](auto before, auto after) { return before <= 0 && after > 0; };
    // The two low-space settings are tested separately, so turning on the percentage counts even
    // if the floor was already active. AppModel uses a true result to request notification access.
    return switchedOn(from.alertLowSpaceGB(), to.alertLowSpaceGB()) ||
           switchedOn(from.alertLowSpacePercent(), to.alertLowSpacePercent()) ||
           (!from.alertRunaway() && to.alertRunaway()) || (!from.alertLongRunning() && to.alertLongRunning()) ||
           switchedOn(from.alertPeerOfflineMinutes(), to.alertPeerOfflineMinutes()) ||
           (from.backupAlertEnabled() == false && to.backupAlertEnabled() != false);
}

} // namespace bw::AlertRule
