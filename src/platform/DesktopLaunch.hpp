#pragma once
// Starting desktop programs on their own: a desktop entry as its Exec line
// says, or a program with a fixed argument list. Both run with this
// process's environment (they are the user's desktop programs), never
// through a shell, and are not waited for.

#include <string>
#include <vector>

namespace bw::DesktopLaunch {

// Starts the application of a desktop entry file with no files or URLs.
// False when the entry cannot be read or its program not started.
bool entry(const std::string& desktopFile);

// Starts an absolute program path with these arguments; false when it could
// not be started.
bool program(const std::string& executable, const std::vector<std::string>& arguments);

} // namespace bw::DesktopLaunch
