#pragma once
// Installed applications as the desktop knows them: the desktop entries
// (".desktop" files of the freedesktop.org Desktop Entry specification) in the
// XDG application folders, indexed by the program each one starts.
//
// An application's identifier is its desktop file ID without the ".desktop"
// suffix (the path below the applications folder with "/" turned into "-",
// e.g. "org.gnome.Calculator"); the first folder in XDG precedence that holds
// an ID wins, as freedesktop.org desktop entries are looked up. Its folder is
// the folder of its resolved executable, unless that is a folder shared by
// many programs (/usr/bin and the like), in which case it is the executable
// itself.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bw {

struct DesktopApp {
    std::string id;          // desktop file ID without ".desktop"
    std::string desktopFile; // path of the entry
    std::string executable;  // the program that identifies it (see applicationProgram), symbolic links resolved
    std::string folder;      // the application's own folder (see above)
    bool noDisplay = false;  // NoDisplay=true: kept out of menus
    std::string name;        // Name in the language of the messages locale
};

// The keys of a desktop entry's [Desktop Entry] group that matter here.
struct DesktopEntryKeys {
    std::string type;
    std::string exec;
    std::string tryExec;
    bool hidden = false;
    bool noDisplay = false;
    bool autostartEnabled = true;                      // X-GNOME-Autostart-enabled
    std::string name;                                  // Name
    std::map<std::string, std::string> localizedNames; // Name[locale] by locale
};
std::optional<DesktopEntryKeys> parseDesktopEntry(std::string_view text);

// The Name for a messages locale ("de_CH.UTF-8@euro" and the like), matched
// as freedesktop.org desktop entries name locales: lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang, then the plain Name.
std::string localizedName(const DesktopEntryKeys& keys, std::string_view locale);
// The messages locale of this process: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();

// A value of the freedesktop.org Desktop Entry "string" type with its escapes
// \s \n \t \r \\ applied; any other escape is kept as written.
std::string unescapeDesktopValue(std::string_view value);

// The program of an Exec value: its first argument after the Desktop Entry
// quoting and escaping rules, skipping an "env" prefix with its NAME=value
// assignments. Absent when the value does not parse.
std::optional<std::string> execProgram(std::string_view exec);

// Whether a program (a name or a path; its last component counts) is a
// command interpreter or a launcher of other programs: a shell (sh, dash,
// bash, zsh, fish, ksh, csh and the like, busybox), env, or a script
// interpreter (python3, perl, ruby, node, lua, php, java ...), also with a
// version after its name ("python3.11").
bool isInterpreter(std::string_view program);

// The program that identifies the application an Exec value starts: the
// program itself, or for env or a shell the program it runs when that is
// plain: env's command after its options and NAME=value assignments, a
// shell's "-c" command when that is one simple command with a literal
// program ("exec app --flag", "VAR=x app %U"), followed through a few such
// layers. Absent when the value does not parse, when what runs is not plain
// (a script file, a list or pipeline, a substitution or expansion in the
// program's place, "env -S") and when the program is an interpreter.
std::optional<std::string> applicationProgram(std::string_view exec);

class DesktopEntryIndex {
public:
    // $XDG_DATA_HOME/applications (default ~/.local/share/applications), then
    // <dir>/applications for each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
    static std::vector<std::string> applicationFolders();
    // Reads at most 20,000 entries of at most 256 KiB each, 8 folders deep.
    // Programs without "/" are looked up in `searchPath` (":"-separated).
    static DesktopEntryIndex load(const std::vector<std::string>& folders, const std::string& searchPath);
    // The index of the current environment's folders and PATH, reloaded when a
    // folder's modification time or the folder list changes, and at most every
    // 60 seconds otherwise. Safe to call from any thread.
    static std::shared_ptr<const DesktopEntryIndex> current();

    const DesktopApp* byExecutable(const std::string& resolvedPath) const;
    const DesktopApp* byID(const std::string& id) const;
    const std::vector<DesktopApp>& apps() const { return apps_; }

private:
    std::vector<DesktopApp> apps_;
    std::unordered_map<std::string, size_t> byExecutable_;
    std::unordered_map<std::string, size_t> byID_;
};

// The executable file a program name or path stands for, symbolic links
// resolved: a name without "/" is looked up in the ":"-separated
// `searchPath`, a relative path is refused.
std::optional<std::string> resolveProgram(const std::string& program, const std::string& searchPath);
// $PATH, else "/usr/local/bin:/usr/bin:/bin".
std::string programSearchPath();

// The folder that counts as an application's own for an executable path.
std::string applicationFolder(const std::string& resolvedExecutable);

} // namespace bw
