#pragma once
// AppleTool: runs one system tool given by absolute path, never through a
// shell, with exactly PATH=/usr/bin:/bin in its environment (plus
// DEVELOPER_DIR when a developer folder is given), the null device as input,
// a deadline on the monotonic clock and a cap on the bytes it may print.
//
// A run blocks its thread for at most about the timeout plus the half-second
// termination grace. A run that ends early (timeout, cap, read error, stop
// request) sends SIGTERM to the tool's process group, SIGKILL after at most
// 0.5 s, and reaps the tool; a run never hands back partial output.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw::AppleTool {

inline constexpr std::int64_t defaultLimit = 4'194'304;
inline constexpr double terminationGrace = 0.5;

struct Capture {
    std::string output;  // the bytes the tool printed
    std::int32_t status; // exit code, or the signal number that ended the tool
};

// The tool's output and status, whatever the status. Nothing when the timeout
// is not above 0 (no child is started), when the tool cannot be started, the
// deadline passes, the output (standard error included when `includeErrors`)
// exceeds `limit` bytes, reading fails or `stop` is requested. Output of
// exactly `limit` bytes is accepted. Without `includeErrors` standard error
// goes to the null device.
std::optional<Capture> capture(const std::string& tool, const std::vector<std::string>& arguments, double timeout,
                               const std::optional<std::string>& developerDirectory, bool includeErrors,
                               std::int64_t limit = defaultLimit, std::stop_token stop = {});

// The output of a run that exited with status 0 (standard error dropped,
// default limit); nothing otherwise.
std::optional<std::string> read(const std::string& tool, const std::vector<std::string>& arguments, double timeout,
                                const std::optional<std::string>& developerDirectory, std::stop_token stop = {});

} // namespace bw::AppleTool
