#pragma once
// Short, bounded looks at a D-Bus message bus (the system bus unless a test
// names another): whether a service is there, and the read-only PackageKit
// query of offered updates. Each call opens its own private connection and
// closes it before returning, so nothing is shared between threads; every
// call blocks its thread for at most its timeout. Call from a worker.

#include "platform/Result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw::SystemBus {

// The system bus address: $DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
std::optional<std::string> systemAddress();

// True when `name` has an owner on the bus or the bus can start its service.
// False when the bus cannot be reached or does not answer in time.
bool namePresent(const std::string& address, const std::string& name, int timeoutMs = 1000);

// PackageKit's answer to GetUpdates with the "none" filter.
struct OfferedPackage {
    uint32_t info = 0;     // PackageKit's info enum (security, important, ...)
    std::string packageID; // "name;version;arch;data"
    std::string summary;
    bool restart = false; // PackageKit asked for a system restart after it
};

enum class PackageKitFailure { unreachable, timedOut, failed, unreadable };

inline constexpr const char* packageKitName = "org.freedesktop.PackageKit";
// The info values that mark an update the system recommends, and PackageKit's
// restart kinds that mean the whole system.
inline constexpr uint32_t infoImportant = 7;
inline constexpr uint32_t infoSecurity = 8;
inline constexpr uint32_t restartSystem = 4;
inline constexpr uint32_t restartSecuritySystem = 6;
// GetUpdates' filter "none" as PackageKit's bitfield.
inline constexpr uint64_t filterNone = uint64_t{1} << 1;
// Finished's exit value for success.
inline constexpr uint32_t exitSuccess = 1;
// At most this many packages are kept from one answer.
inline constexpr std::size_t maxPackages = 5000;

// Creates a transaction and asks it for the offered updates, without
// refreshing the package lists and without installing anything. Waits for
// the transaction's Finished signal at most `timeoutSeconds` in all; a
// transaction still running then is asked to cancel. `failed` carries the
// PackageKit error text when there was one.
struct PackageKitError {
    PackageKitFailure kind = PackageKitFailure::failed;
    std::string detail;
};
Result<std::vector<OfferedPackage>, PackageKitError> packageKitUpdates(const std::string& address,
                                                                       double timeoutSeconds);

} // namespace bw::SystemBus
