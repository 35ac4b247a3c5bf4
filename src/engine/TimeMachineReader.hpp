#pragma once
// The state of backups on this machine, read only through the backup tool
// ("/usr/bin/tmutil") and its property-list and text output. Nothing is
// kept between calls. Every tool run blocks for up to 1.5 s: call `read` on a
// worker, never on a strand; `start` pauses on a timer between its polls.
//
// Every operation takes the command runner (argument list in, output out or
// nothing) so that recorded output can drive it.

#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::TimeMachineReader {

inline const std::string tool = "/usr/bin/tmutil";
inline constexpr double timeout = 1.5;
inline constexpr std::int64_t outputLimit = 65'536;
inline constexpr double pollPause = 0.4;
inline constexpr int maxPolls = 6;
inline constexpr std::size_t maxDestinationName = 100;

using Runner = std::function<std::optional<std::string>(const std::vector<std::string>& arguments)>;

// Runs the tool with the arguments (1.5 s, 64 KiB). "destinationinfo" keeps
// standard error in its output and is taken whatever its status; every other
// command's standard error is dropped and its output taken on status 0 only.
std::optional<std::string> command(const std::vector<std::string>& arguments);

// The backup state at `now` (a last backup may not be later): destinations,
// then the running flag, then, for a configured and connected destination,
// the last backup. A configured destination without a last-backup date
// reads as needing full disk access. Never fails: what cannot be read stays
// absent.
BackupStatus read(Date now, const Runner& run = command);

// Starts a backup unless one runs, then polls the running flag up to six
// times with 0.4 s pauses. True when a backup runs on return; false when the
// start fails, no poll sees it running, or the operation is cancelled.
asio::awaitable<bool> start(Runner run = command);

// The chosen destination of destinationinfo output: the first connected
// one, else the first; `configured` false for no destinations. Nothing for
// output that is neither a known "none configured" text nor a property list
// with a "Destinations" array of dictionaries.
std::optional<BackupStatus> destinations(std::string_view output);

// The "Running" value of status output: 0, 1, false, true, "0" or "1".
std::optional<bool> running(std::string_view output);

// The date of latestbackup output: one line, a stamp or a path whose last
// component is a stamp (optionally ending in ".backup"), not after `now`.
std::optional<Date> lastCompleted(std::string_view output, Date now);

} // namespace bw::TimeMachineReader
