#pragma once
// UpdateChecks: the fixed values the update checks rest on.

#include <optional>
#include <string>

#include "system/FixedCommand.hpp"

namespace bw::UpdateChecks {

// The system update listing: softwareupdate --list --product-types macOS.
// There is no such tool here; running it fails as unavailable.
const FixedCommand& macOSCommand();

// Whether releases marked "arm64" fit this machine: true on a 64-bit ARM
// machine (uname machine "aarch64"). Decided on first use, once per process.
bool appleSilicon();

// The rule behind appleSilicon(), for a machine name (nothing when uname failed).
bool isArm64Machine(const std::optional<std::string>& machine);

} // namespace bw::UpdateChecks
