#pragma once
// The desktop actions that need the widget layer: the clipboard, the tray
// icon and the folder chooser. Interface thread.

#include "app/MacActions.hpp"
#include "platform/UserFolders.hpp"

#include <QColor>
#include <QIcon>

#include <optional>
#include <string>

class QClipboard;

namespace bw::MacActions {

// Puts the text on the clipboard as plain text. A concealed copy also carries
// the markers that clipboard managers honour to keep it out of their history
// ("org.nspasteboard.ConcealedType" empty, "x-kde-passwordManagerHint" "secret").
void copy(const std::string& text, bool concealed, QClipboard* clipboard = nullptr);

// Copies the command, then starts the terminal for the user to paste it into.
void openTerminal(const std::string& command, const Desktop& desktop = Desktop{});

// One folder (or, unless directoriesOnly, a file) chosen by the user; nothing
// when cancelled. The chooser opens in `startFolder`: the user's home folder
// unless told otherwise, never the folder the application was started from.
std::optional<std::string> choosePath(bool directoriesOnly, const std::string& startFolder = UserFolders::home());

// The tray icon: a square outline crossed by both diagonals, stroked in the
// appearance's label colour (trays tint nothing here), with the alert dot when
// asked and drawn at `opacity`.
struct StatusIconLook {
    QColor label;
    QColor dotColour;
    bool dot = false;
    double opacity = 1.0;
};
QIcon statusIcon(const StatusIconLook& look);

} // namespace bw::MacActions
