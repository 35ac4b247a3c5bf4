/*
 * Asks one process to end and watches for its single successor. The loop works only through
 * injected parts; the other overload of run fills them with this system's observation, signalling
 * and clock. An absent observation or exit answer means the facts cannot be trusted and ends the
 * relaunch in failure, whereas an empty list is an ordinary answer. Nothing is signalled until
 * exactly one process matches, and the signal part identifies it once more before acting.
 */
#include "system/Relaunch.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Uptime.hpp"
#include "system/RunningApps.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace bw {

std::optional<ProcessInstance>
ProcessInstance::verified(const ProcessSample& sample, uint32_t uid,
                          const std::function<std::optional<ProcessInfo>(int32_t)>& readInfo) {
    if (uid == 0) return std::nullopt; // a root caller never gets an instance
    if (!sample.isCurrentUser || sample.state) return std::nullopt;
    auto fresh = readInfo(sample.pid);
    if (!fresh || fresh->uid != uid) return std::nullopt;
    if (ProcessReader::state(fresh->fields.state)) return std::nullopt;
    // The sample's start is compared as a date, so the fresh ticks are converted first; the
    // instance then keeps the ticks themselves, which identify the run.
    if (ProcFs::startDate(fresh->fields.startTicks) != sample.startedAt) return std::nullopt;
    return ProcessInstance{sample.pid, sample.startedAt, fresh->fields.startTicks};
}

namespace Relaunch {
namespace {

MaintenanceResult failure() { return MaintenanceResult::failed(std::string(unverified)); }

// The candidates of one observation that are the fix's process of the user.
std::optional<std::vector<Candidate>> matching(const std::optional<std::vector<Candidate>>& observed,
                                               const FixDetails& fix, uint32_t uid) {
    if (!observed) return std::nullopt;
    std::vector<Candidate> out;
    for (const auto& c : *observed) {
        // Both optionals are dereferenced unchecked, so run has to test them before the first
        // call.
        if (c.uid == uid && c.uid != 0 && c.bundleID == *fix.relaunchBundleID &&
            c.executable == *fix.relaunchExecutable) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

MaintenanceResult run(const FixDetails& details, const Parts& parts, std::stop_token stop) {
    if (!details.relaunchBundleID || !details.relaunchExecutable || !details.relaunched) return failure();
    if (parts.uid == 0) return failure(); // never relaunch on behalf of root

    auto first = matching(parts.observe(), details, parts.uid);
    // None or several leaves open which process to end, so nothing is signalled.
    if (!first || first->size() != 1) return failure();
    const ProcessInstance old = first->front().instance;
    if (!parts.signal(old)) return failure();

    // The ten seconds start once the signal has been sent: at uptime 100, success must be seen
    // before 110.
    const double deadline = parts.uptime() + deadlineSeconds;
    if (stop.stop_requested()) return failure();
    for (;;) {
        if (!(parts.uptime() < deadline)) return failure();
        auto now = matching(parts.observe(), details, parts.uid);
        if (!now) return failure();
        auto gone = parts.exited(old.pid);
        if (!gone) return failure();
        // No instance yet, or two at once, only means another round. The clock is read again
        // because observing takes time, and a success seen at or after the deadline does not
        // count.
        if (*gone && now->size() == 1 && now->front().instance.pid != old.pid && parts.uptime() < deadline) {
            return MaintenanceResult::done(std::string(*details.relaunched));
        }
        parts.pause();
        if (stop.stop_requested()) return failure();
    }
}

ObserveProbes ObserveProbes::system() {
    ObserveProbes probes;
    probes.apps = [](const std::string& bundleID) {
        // The registered applications of this desktop (see RunningApps.hpp),
        // in pid order, with the program their desktop entry names.
        std::vector<AppRecord> records;
        auto index = DesktopEntryIndex::current();
        const DesktopApp* app = index->byID(bundleID);
        std::optional<std::string> program;
        if (app && !app->executable.empty()) program = app->executable;
        for (const auto& [pid, id] : WorkspaceApps().bundleIDsByPID()) {
            if (id == bundleID) records.push_back(AppRecord{pid, program});
        }
        // The pids come from an unordered map, so their order has to be made here.
        std::sort(records.begin(), records.end(), [](const AppRecord& a, const AppRecord& b) { return a.pid < b.pid; });
        return records;
    };
    probes.terminated = [](int32_t pid) {
        auto stat = ProcFs::readStat(pid);
        // Only these two errors count as gone; after another read failure the process is still
        // treated as running.
        return !stat && (stat.error() == ENOENT || stat.error() == ESRCH);
    };
    probes.readInfo = [](int32_t pid) { return ProcessReader::info(pid); };
    probes.executable = [](int32_t pid) { return ProcessReader::executable(pid); };
    return probes;
}

std::optional<std::vector<Candidate>> observe(const std::string& bundleID, const ObserveProbes& probes) {
    std::vector<Candidate> candidates;
    for (const AppRecord& record : probes.apps(bundleID)) {
        if (probes.terminated(record.pid)) continue;
        auto first = probes.readInfo(record.pid);
        // The path is read between two readings of the stat fields. The same owner and start ticks
        // on both sides show that the pid was not handed to another process meanwhile, so the path
        // belongs to this run. With ticks 5000 before and 9000 after, the check fails.
        auto path = first ? probes.executable(record.pid) : std::nullopt;
        bool same = first && path && record.executable && *path == *record.executable;
        auto second = same ? probes.readInfo(record.pid) : std::nullopt;
        if (second && second->uid == first->uid && second->fields.startTicks == first->fields.startTicks) {
            // Only zombies are skipped here; a stopped process still becomes a candidate.
            if (ProcessReader::state(second->fields.state) == ProcessState::zombie) continue;
            const uint64_t ticks = second->fields.startTicks;
            candidates.push_back(
                Candidate{ProcessInstance{record.pid, ProcFs::startDate(ticks), ticks}, bundleID, *path, second->uid});
            continue;
        }
        // A check failed: fine for a record that ended meanwhile, otherwise
        // the whole observation cannot be trusted.
        if (probes.terminated(record.pid)) continue;
        return std::nullopt;
    }
    return candidates;
}

MaintenanceResult run(Fix fix, std::stop_token stop) {
    const FixDetails& details = Fixes::details(fix);
    const std::string bundleID(details.relaunchBundleID.value_or(""));
    auto observeNow = [bundleID]() -> std::optional<std::vector<Candidate>> {
        if (bundleID.empty()) return std::vector<Candidate>{};
        return observe(bundleID);
    };
    Parts parts;
    parts.uid = static_cast<uint32_t>(::getuid());
    parts.uptime = systemUptime;
    parts.observe = observeNow;
    parts.signal = [observeNow, details, uid = parts.uid](const ProcessInstance& old) {
        // Identified a second time, then signalled through a pidfd of exactly
        // that run, so a reused pid is never hit.
        auto again = matching(observeNow(), details, uid);
        // Comparing whole instances, not just pids, refuses when another run has taken the place
        // since the first look.
        if (!again || again->size() != 1 || again->front().instance != old) return false;
        return ProcFs::signalRun(old.pid, old.startTicks, SIGTERM);
    };
    parts.exited = [](int32_t pid) -> std::optional<bool> {
        // Signal 0 delivers nothing and only tests for the pid. A zombie still passes this test,
        // so the old run counts as gone only once it is reaped; an error such as EPERM cannot
        // tell.
        if (::kill(pid, 0) == 0) return false;
        if (errno == ESRCH) return true;
        return std::nullopt;
    };
    parts.pause = [] { std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds)); };
    return run(details, parts, std::move(stop));
}

} // namespace Relaunch
} // namespace bw
