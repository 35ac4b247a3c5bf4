#pragma once
// The windowed start: a render run when "--render-ui" comes first, else the
// application with its delegate, until it quits, SIGTERM or SIGINT (exit 0).
// Without a display it says so in one sentence on standard error and runs on
// Qt's offscreen platform, so the engine, the agent socket and the fleet
// still serve. A second start on the same session bus shows the first
// instance's window and ends with 0; without a session bus, a second start
// finds the support folder owned, says by whom in one line and ends with 0.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::GUI {

inline constexpr std::string_view noDisplaySentence =
    "Brimwell found no display and runs without windows; agents and the brimwell command can still reach it.";

// `argc`/`argv` go to the Qt application; `arguments` are the same as texts.
int run(int argc, char** argv, const std::vector<std::string>& arguments);

// The line of a start that finds the support folder owned by `pid`
// (unknown when the lock file names none).
std::string ownedFolderLine(const std::string& support, std::optional<int> pid);

// True when neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM names a way to show windows.
bool noDisplay(const char* display, const char* waylandDisplay, const char* platform);

} // namespace bw::GUI
