#include "engine/DejaDupReader.hpp"

#include "platform/DesktopLaunch.hpp"

#include <array>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace bw::DejaDupReader {
namespace {

// The program on PATH (else the standard folders), as an absolute path.
std::optional<std::string> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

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
    auto executable = onPath(program);
    return executable && DesktopLaunch::program(*executable, {backupArgument});
}

} // namespace bw::DejaDupReader
