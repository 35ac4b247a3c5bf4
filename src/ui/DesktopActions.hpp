#pragma once
// The one way a screen reaches the desktop (the shell's MacActions): showing
// a file, opening the Trash, the backup tool or Startup Applications, copying a text, handing a
// command to a terminal, the Full Disk Access pane and its status. A view takes a `DesktopActions&` in its constructor
// and calls it from its buttons; it never calls MacActions itself.
//
//   - the shell passes DesktopActions::system(): the real calls;
//   - offscreen captures pass DesktopActions::none(): every call does nothing,
//     so a render presses nothing;
//   - tests pass a recorder (tests/ui/RecordingDesktopActions.hpp) and check
//     what was asked.
//
// Interface thread only.

#include "app/CLIInstaller.hpp"

#include <optional>
#include <string>

namespace bw {

namespace MacActions {
enum class LoginStatus;
}

class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    // A leading "~" is the home folder.
    virtual void reveal(const std::string& path) { (void)path; }
    virtual void openTrash() {}
    // The backup tool's window.
    virtual void openTimeMachineSettings() {}
    // The desktop's Startup Applications panel.
    virtual void openStartupApplications() {}
    // Opens a file or folder with its default application (an application's
    // folder starts it).
    virtual void open(const std::string& path) { (void)path; }
    // The desktop's updater on its updates page.
    virtual void openSoftwareUpdates() {}
    virtual void copy(const std::string& text, bool concealed) { (void)text, (void)concealed; }
    // Copies the command and opens a terminal; the command is never run.
    virtual void openTerminal(const std::string& command) { (void)command; }
    // Opens the Full Disk Access settings; false when they could not be opened.
    virtual bool openFullDiskAccess() { return false; }
    // The permission's state: "Turned on", "Not turned on" or "Unknown".
    virtual std::string fullDiskAccess() { return "Unknown"; }

    // One path chosen by the user (a folder, or unless `directoriesOnly` a
    // file or a folder); nothing when cancelled.
    virtual std::optional<std::string> choosePath(bool directoriesOnly) {
        (void)directoriesOnly;
        return std::nullopt;
    }
    // The login item (the autostart entry) and its change; a failed change
    // answers its sentence.
    virtual MacActions::LoginStatus loginStatus();
    virtual std::optional<std::string> setLogin(bool on) {
        (void)on;
        return std::nullopt;
    }
    // The command-line link: its state (reads only) and its install, which
    // answers the failure's sentence; the two command lines offered for copying.
    virtual MacActions::CLIState cliState() { return MacActions::cliState(); }
    virtual std::optional<std::string> installCLI() { return std::nullopt; }
    virtual std::string pathFixCommand() { return MacActions::pathFixCommand(); }
    virtual std::string mcpCommand() { return MacActions::mcpCommand(); }

    // The desktop itself, for the shell.
    static DesktopActions& system();
    // Nothing at all, for captures.
    static DesktopActions& none();
};

} // namespace bw
