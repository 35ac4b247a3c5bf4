#pragma once
// MachineInfo: the hardware this system runs on.

#include <optional>
#include <string>

namespace bw::MachineInfo {

// The machine name of uname(2) ("x86_64", "aarch64"); nothing when the call fails.
std::optional<std::string> architecture();

// The kernel release of uname(2) ("6.1.0-18-amd64"); nothing when the call fails.
std::optional<std::string> kernelRelease();

} // namespace bw::MachineInfo
