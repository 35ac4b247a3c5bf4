/*
 * Maps the backup tool's settings to a BackupStatus and starts a backup run. read() fetches the
 * settings and hands them to status(), which works on plain values and a given time and gets the
 * destination's name from destinationKind().
 */
#include "engine/DejaDupReader.hpp"

#include "platform/DesktopEntries.hpp"
#include "platform/DesktopLaunch.hpp"

#include <array>
#include <utility>

namespace bw::DejaDupReader {

std::optional<std::string> destinationKind(std::string_view backend) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kinds{{
        {"local", "Local folder"},
        {"drive", "External drive"},
        {"remote", "Network server"},
        {"google", "Google Drive"},
        {"microsoft", "Microsoft OneDrive"},
        {"file", "Local folder"},
    }};
    for (const auto& [key, name] : kinds)
        if (backend == key) return std::string(name);
    return std::nullopt;
}

BackupStatus status(const std::optional<DejaDupSettings::Values>& values, Date now) {
    if (!values) return {};
    BackupStatus out;
    std::optional<Date> last;
    if (values->lastBackup) last = Date::fromEpoch(*values->lastBackup);
    // Only the shown date is dropped. The test below looks at the raw setting, so a last backup
    // dated tomorrow still gives `configured` true, with `lastBackup` absent.
    if (last && *last > now) last.reset();
    out.configured = values->periodic || values->lastRun.has_value() || values->lastBackup.has_value();
    if (*out.configured) {
        out.destinationName = destinationKind(values->backend);
        out.lastBackup = last;
    }
    return out;
}

BackupStatus read(Date now) { return status(DejaDupSettings::read(), now); }

bool start() {
    // A program that is not found ends here with false, and no launch is tried.
    auto executable = resolveProgram(program, programSearchPath());
    return executable && DesktopLaunch::program(*executable, {backupArgument});
}

} // namespace bw::DejaDupReader
