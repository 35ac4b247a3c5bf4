/*
 * Builds statuses for the card tests from positional arguments, where nullopt stands for a fact
 * that is not known.
 */
#pragma once
// A backup status with the fields the backup card reads.

#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"

#include <optional>
#include <string>

namespace bw::test {

// Omitting the destination gives the sample disk; a status without one needs an explicit nullopt
// as the sixth argument.
inline BackupStatus backupStatusOf(std::optional<Date> last, std::optional<bool> configured,
                                   std::optional<bool> connected, std::optional<bool> running = std::nullopt,
                                   std::optional<bool> needsFDA = std::nullopt,
                                   std::optional<std::string> destination = std::string("Sample Backup Disk")) {
    BackupStatus s;
    s.lastBackup = last;
    s.configured = configured;
    s.connected = connected;
    s.running = running;
    s.needsFullDiskAccess = needsFDA;
    s.destinationName = std::move(destination);
    return s;
}

} // namespace bw::test
