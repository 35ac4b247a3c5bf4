#pragma once
// The state of backups on this machine, read from the backup tool's own
// settings (platform/DejaDupSettings.hpp) without starting the tool, and the
// start of a backup run. Without the tool every field stays absent: a status
// with no field at all means there is no backup tool here (with the tool,
// `configured` is always known).
//
// What the settings tell: `configured` (automatic backups on, or a backup
// run before), the kind of destination as `destinationName`, and the last
// completed backup. They cannot tell whether the destination is connected
// or a run is going on: those stay absent.

#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"
#include "platform/DejaDupSettings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bw::DejaDupReader {

// The tool's program and its one argument for a run now.
inline constexpr const char* program = "deja-dup";
inline constexpr const char* backupArgument = "--backup";

// The status that settings values give at `now` (a last backup later than
// `now` is not believed); nothing: the tool is absent.
BackupStatus status(const std::optional<DejaDupSettings::Values>& values, Date now);

// The destination kind's name for the settings' backend; nothing for "auto"
// (not chosen yet) and for kinds it does not know.
std::optional<std::string> destinationKind(std::string_view backend);

// status() of the installed settings.
BackupStatus read(Date now);

// Starts "deja-dup --backup" on its own, with this process's environment (it
// is a desktop program), found on PATH; never through a shell. True when it
// was started; the run itself is the tool's, and is not waited for.
bool start();

} // namespace bw::DejaDupReader
