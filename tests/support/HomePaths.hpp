#pragma once
// Engine paths for a test's home folder, with the Linux standard folders
// below it (so that no XDG variable of the environment running the tests
// moves them). Header only: for the tests of the model layer and above.

#include "model/EnginePaths.hpp"

#include <string>

namespace bw::test {

inline EnginePaths::Options homeOptions(const std::string& home) {
    EnginePaths::Options options;
    options.home = home;
    options.support = home + "/.local/share/Brimwell";
    options.folders = StandardFolders{home + "/.cache", home + "/.local/share", home + "/.local/share/Trash/files"};
    return options;
}

inline EnginePaths pathsAtHome(const std::string& home) { return EnginePaths(homeOptions(home)); }

} // namespace bw::test
