#pragma once
// The desktop itself, as the interface reaches it: showing a file in the
// file manager, opening the Trash, handing a command to a terminal, and the
// login item. Programs are started with argument lists, never through a
// shell, and run on their own. Facilities the Linux desktop does not have
// answer as absent: there is no Full Disk Access list. Interface thread; each call returns when its part is done (a bus
// call waits at most busTimeoutMs).
//
// The clipboard, the tray icon and the folder chooser need the widget layer:
// ui/MacActionsGui.hpp.

#include "platform/Result.hpp"

#include <QDBusConnection>

#include <functional>
#include <string>
#include <vector>

namespace bw::MacActions {

inline constexpr int busTimeoutMs = 2000;

// Starts a program found on PATH with these arguments; false when it is not
// found or cannot be started.
using StartProgram = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;
bool startProgram(const std::string& program, const std::vector<std::string>& arguments);

struct Desktop {
    QDBusConnection bus = QDBusConnection::sessionBus();
    StartProgram start = startProgram;
};

// Shows the item selected in a file manager window (org.freedesktop.FileManager1
// ShowItems), else opens its folder with xdg-open. "~" and "~/…" are taken to
// the home folder; a path that does not exist is passed on all the same.
void reveal(const std::string& path, const Desktop& desktop = Desktop{});

// Opens the file or folder with the desktop's default application (xdg-open,
// the path as its one argument); "~" is taken to the home folder. Only an
// absolute path is opened, so no path can read as one of xdg-open's options.
void open(const std::string& path, const Desktop& desktop = Desktop{});

// Shows the desktop's Trash: the file manager's Trash view
// (org.freedesktop.FileManager1 ShowFolders "trash:///"), else the home
// Trash's files folder with xdg-open; nothing when there is none.
void openTrash(const Desktop& desktop = Desktop{});

// Starts the terminal (x-terminal-emulator). Copying the command first is the
// caller's (ui/MacActionsGui.hpp openTerminal); the command is never run.
void startTerminal(const Desktop& desktop = Desktop{});

// The Full Disk Access probe: Linux has no such permission list.
std::string fullDiskAccess();
// No settings pane to open: false.
bool openFullDiskAccess();
// Opens the backup tool (its desktop entry); nothing when it is not installed.
void openTimeMachineSettings();
// Opens the desktop's Startup Applications panel (its desktop entry); nothing
// when there is none.
void openStartupApplications();

// The login item: an XDG autostart entry that starts this executable.
enum class LoginStatus { notRegistered, enabled, requiresApproval, notFound };
// $XDG_CONFIG_HOME/autostart/brimwell.desktop
std::string autostartPath();
// enabled when the entry exists and starts this executable; notFound when this
// executable's path cannot be read.
LoginStatus loginStatus();
// Writes (true) or removes (false) the entry; the errno of the failing step.
Result<void, int> setLogin(bool on);
// The entry's text for an executable path: the path quoted as one Exec argument.
std::string autostartEntry(const std::string& executable);
// One argument of a desktop entry's Exec key: in double quotes, with ", `, $ and the backslash
// escaped, % doubled, and the entry's own escape of \ applied on top.
std::string quoteExecArgument(const std::string& argument);

} // namespace bw::MacActions
