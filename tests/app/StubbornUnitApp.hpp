#pragma once
// An application launched in a real launch unit, as a desktop launches it,
// and run by nobody: the entry "stubborn" runs a launcher script that starts
// the application (a copy of sleep that ignores SIGTERM) and waits on it. A
// Quit ends the launcher, the unit's earliest process, and leaves the
// application running in the unit. Root makes the unit and moves the
// launcher in before it runs; checks run as nobody (test::asUnprivilegedUser),
// whose processes these are. `available()` is false where no cgroup can be
// made.

#include "support/RealUnits.hpp"
#include "system/InstalledEntries.hpp"
#include "system/ProcessReader.hpp"
#include "system/ProcessWindow.hpp"
#include "system/RunningApps.hpp"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw::test {

struct StubbornUnitApp {
    static constexpr const char* entryID = "stubborn";
    RealUnits units;
    InstalledEntries installed;
    std::string program;
    pid_t launcher = 0;

    StubbornUnitApp() {
        if (!units.available()) return;
        program = installed.program("opt/stubborn/stubborn");
        const std::string script =
            installed.script("opt/stubborn/start.sh", "sh -c \"trap '' TERM; exec '" + program + "' 60\" &\nwait");
        installed.entry(entryID, script);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(installed.dir.path()))
            ::chmod(entry.path().c_str(),
                    entry.is_directory() || entry.path() == program || entry.path() == script ? 0755 : 0644);
        ::chmod(installed.dir.path().c_str(), 0755);
        launcher = units.start("app-gnome-stubborn-1.scope", "/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", script});
    }

    bool available() const { return launcher > 0; }

    // The entry's processes as a pass of the process reader samples them.
    static std::vector<ProcessSample> samples() {
        auto batch = ProcessReader::collectBatch(WorkspaceApps());
        ProcessWindow window;
        std::vector<ProcessSample> out = window.update(batch ? std::optional(batch->readings) : std::nullopt,
                                                       Date::now(), 1.0, ::getuid(), BWSettings{});
        std::erase_if(out, [](const ProcessSample& s) { return s.bundleID != entryID; });
        return out;
    }
    // The sample standing for the application: the one counted toward no other.
    static std::optional<ProcessSample> row(const std::vector<ProcessSample>& samples) {
        for (const ProcessSample& s : samples)
            if (!s.memoryOwnerPID && !s.state) return s;
        return std::nullopt;
    }
    // Whether the process runs (it is neither gone nor a zombie).
    static bool alive(pid_t pid) {
        auto info = ProcessReader::info(pid);
        return info && info->fields.state != 'Z';
    }
};

} // namespace bw::test
