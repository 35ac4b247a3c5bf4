#pragma once
// UpdateChecks: the update checks of this machine and the applications on it.
// Every failure of a check becomes a row in the state `notChecked` whose
// reason comes from failure().

#include "model/Codable.hpp"
#include "model/JSON.hpp"
#include "platform/Result.hpp"
#include "platform/SystemBus.hpp"
#include "system/FixedCommand.hpp"
#include "system/UpdateReport.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {

// A transfer error of the feed download: a libcurl result code (CURLcode).
struct FeedLoadError {
    int code = 0;
    friend bool operator==(const FeedLoadError&, const FeedLoadError&) = default;
};

// A file-system failure (an errno value), e.g. making npm's private folder.
struct FileSystemError {
    int error = 0;
    friend bool operator==(const FileSystemError&, const FileSystemError&) = default;
};

// Whatever can make a single check fail.
using UpdateError =
    std::variant<CommandFailure, UpdateParseError, FeedLoadError, JSONParseError, DecodeError, FileSystemError>;

} // namespace bw

namespace bw::UpdateChecks {

// The short reason a row gives for the error.
std::string failure(const UpdateError& error);

// The system update listing: softwareupdate --list --product-types macOS.
// There is no such tool here; running it fails as unavailable.
const FixedCommand& macOSCommand();

// Whether releases marked "arm64" fit this machine: true on a 64-bit ARM
// machine (uname machine "aarch64"). Decided on first use, once per process.
bool appleSilicon();

// The rule behind appleSilicon(), for a machine name (nothing when uname failed).
bool isArm64Machine(const std::optional<std::string>& machine);

// Reads the system update listing (its standard output and standard error)
// into rows: one `available` row per offered update, or one `upToDate` row.
// Any output it does not recognise is `invalid`.
Result<std::vector<UpdateRow>, UpdateError> macOS(std::string_view output, std::string_view diagnostics);

// Runs the system update listing (60 s, the default environment, 1 MiB) and
// reads it; every failure is the one not-checked system row.
std::vector<UpdateRow> softwareUpdates(const FixedCommand& command = macOSCommand(), double timeout = 60);

// The system's own updates as PackageKit offers them on the system bus
// (read-only: no refresh, no install), within `timeout` seconds in all. No
// PackageKit on the bus: no row at all, the check is absent here. Otherwise
// one `available` row per package (name, version; "Recommended" for a
// security or important update, "Needs a restart" when PackageKit says the
// system must restart), one `upToDate` row when nothing is offered, or the
// one not-checked row with the reason of the failure.
std::vector<UpdateRow> systemUpdates(const std::optional<std::string>& busAddress = SystemBus::systemAddress(),
                                     double timeout = 60);
// The rows of PackageKit's offered packages.
std::vector<UpdateRow> packageKitRows(const std::vector<SystemBus::OfferedPackage>& packages);

} // namespace bw::UpdateChecks
