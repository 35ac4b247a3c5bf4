#pragma once
// Installed applications in a private XDG data folder: programs copied under
// the names desktops ship (copies of sleep or of the shell, or launcher
// scripts) and the desktop entries that start them.

#include "support/TempDir.hpp"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace bw::test {

struct InstalledEntries {
    TempDir dir;
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir / "none").c_str()};

    // A copy of `from` at `path` below the folder, executable by everyone.
    std::string copy(const std::string& from, const std::string& path) {
        const std::string full = dir.path() + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::filesystem::copy_file(from, full);
        ::chmod(full.c_str(), 0755);
        return full;
    }
    std::string program(const std::string& path) { return copy("/bin/sleep", path); }
    std::string shell(const std::string& path) { return copy("/bin/dash", path); }
    std::string script(const std::string& path, const std::string& body) {
        const std::string full = dir.write(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(full.c_str(), 0755);
        return full;
    }
    // The entry `id` with its Exec and any further keys (lines).
    void entry(const std::string& id, const std::string& exec, const std::string& more = "") {
        dir.write("data/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + more);
    }
};

} // namespace bw::test
