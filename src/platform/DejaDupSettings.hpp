#pragma once
// The backup tool's own settings (GSettings schema "org.gnome.DejaDup"), read
// through GIO without starting the tool. Nothing is written. Call from a
// worker: the first read loads the settings backend.

#include <optional>
#include <string>

namespace bw::DejaDupSettings {

inline constexpr const char* schemaID = "org.gnome.DejaDup";

struct Values {
    // "last-backup" and "last-run" (ISO 8601 texts) as seconds since 1970;
    // nothing when empty or unreadable.
    std::optional<double> lastBackup; // the last completed backup
    std::optional<double> lastRun;    // the last run, completed or not
    bool periodic = false;            // "periodic": automatic backups on
    int periodDays = 0;               // "periodic-period"
    std::string backend;              // "backend": where backups go ("local", "remote", "google", ...)
};

// The schema's values; nothing when the schema is not installed, which means
// the backup tool is not installed. `schemaDirectory` replaces the system's
// schema folders (tests); a key missing from the schema or of another type
// keeps its default above.
std::optional<Values> read(const std::optional<std::string>& schemaDirectory = std::nullopt);

// Whether the schema is installed.
bool installed(const std::optional<std::string>& schemaDirectory = std::nullopt);

} // namespace bw::DejaDupSettings
