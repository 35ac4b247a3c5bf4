#pragma once
// A fixture home folder for discovery and ownership tests: a temporary folder
// with the Linux standard folders below it, engine paths pointing there, and
// settings whose project roots the test chooses.

#include "model/BWSettings.hpp"
#include "model/EnginePaths.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace bw::test {

struct FixtureHome {
    TempDir dir;
    std::string home = dir.mkdir("home");
    std::string tmp = dir.mkdir("tmp");
    std::string systemRoot = dir.mkdir("system"); // absolute catalog roots land below it

    EnginePaths paths() const {
        EnginePaths::Options options = homeOptions(home);
        options.temporaryRoots = std::vector<std::string>{tmp};
        options.systemRoot = systemRoot;
        return EnginePaths(options);
    }

    // A path below the home folder.
    std::string operator/(const std::string& relative) const { return home + "/" + relative; }
    std::string mkdir(const std::string& relative) const { return dir.mkdir("home/" + relative); }
    std::string write(const std::string& relative, const std::string& contents = {}) const {
        return dir.write("home/" + relative, contents);
    }
};

inline BWSettings settingsWithProjects(std::vector<std::string> roots) {
    BWSettings settings;
    settings.setProjectRoots(std::move(roots));
    return settings;
}

// Sets a path's modification time (links not followed) to `seconds` since 1970.
inline void setModified(const std::string& path, double seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    times[1].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[1].tv_sec)) * 1e9);
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace bw::test
