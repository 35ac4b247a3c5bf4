/*
 * Turns the injected services into ready scanners and mutators, falling back to built-in readings
 * where a function is empty. makeMutator builds on makeScanner and adds a gate that knows the
 * running applications and open paths.
 */
#include "engine/EngineServices.hpp"

#include "engine/EngineVolume.hpp"
#include "platform/Uptime.hpp"
#include "system/ProcessReader.hpp"
#include "system/RunningApps.hpp"

namespace bw {

double EngineServices::currentUptime() const { return uptime ? uptime() : systemUptime(); }

std::set<std::string> EngineServices::runningBundleIDs() const {
    return apps ? apps->runningBundleIDs() : std::set<std::string>{};
}

Scanner EngineServices::makeScanner(Date now, const BWSettings& settings, std::set<std::string> running) const {
    Scanner scanner(paths, settings, std::move(running), now, limits);
    scanner.readAppleTools = readAppleTools;
    scanner.materializationDisabled = materializationDisabled;
    // Assigned only when given, so an empty probe does not overwrite what the scanner came with.
    if (appURL) scanner.appURL = appURL;
    if (snapshotReader) {
        scanner.snapshotReader = snapshotReader;
    } else if (readAppleTools) {
        scanner.snapshotReader = [](double timeout) { return EngineVolume::snapshots(timeout); };
    }
    return scanner;
}

Mutator EngineServices::makeMutator(Date now, const BWSettings& settings, const ScanRecord& record) const {
    // Copied into the scanner and later moved into the gate, so both judge by the same reading.
    std::set<std::string> running = runningBundleIDs();
    Scanner scanner = makeScanner(now, settings, running);

    OpenPaths open;
    // Stands for records that need no sweep: complete, with no open paths. A probe below replaces
    // it whole.
    open.complete = true;
    if (agentData(record.rule)) {
        if (openPaths) {
            open = openPaths({record.path}, 2.0, false);
        } else if (scanner.agentOpenPaths) {
            open = scanner.agentOpenPaths({record.path}, 2.0);
        }
    } else if (record.rule == CandidateRule::temporary) {
        open = openPaths ? openPaths({record.path}, 1.0, true)
                         : ProcessReader::openPaths({record.path}, 1.0, /*preferCurrentUser=*/false);
    }
    // Taken before the next statement moves the paths out of the sweep.
    const std::optional<SkipReason> gap = SafetyGate::sweepGap(open);
    SafetyGate gate(SafetyGate::Policy(settings, paths, std::move(running), std::move(open.paths), gap));
    TrashFunction trash = moveToTrash ? moveToTrash : TrashFunction(Mutator::moveToSystemTrash);
    return Mutator(std::move(scanner), std::move(gate), std::move(trash));
}

} // namespace bw
