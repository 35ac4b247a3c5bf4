#pragma once
// UpdateChecks: the update checks of this machine and the applications on it.
// Every failure of a check becomes a row in the state `notChecked` whose
// reason comes from failure().

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/Codable.hpp"
#include "model/JSON.hpp"
#include "platform/Result.hpp"
#include "system/FixedCommand.hpp"
#include "system/UpdateReport.hpp"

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
using UpdateError = std::variant<CommandFailure, UpdateParseError, FeedLoadError, JSONParseError, DecodeError,
                                 FileSystemError>;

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
// reads it; every failure is the one not-checked "macOS" row.
std::vector<UpdateRow> systemUpdates(const FixedCommand& command = macOSCommand(), double timeout = 60);

} // namespace bw::UpdateChecks
