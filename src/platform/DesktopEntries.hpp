#pragma once
// Installed applications as the desktop knows them: the desktop entries
// (".desktop" files of the freedesktop.org Desktop Entry specification) in the
// XDG application folders, indexed by their IDs and by the command that
// identifies each one.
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
#include <unordered_set>
#include <vector>

namespace bw {

// How the processes of an installed application are told from others.
enum class AppMatch {
    // By the program it runs: its own program (never one that runs others).
    program,
    // By the whole command: an interpreter or runtime followed by the
    // entry's literal arguments (python3 /opt/x/app.py, java -jar x.jar).
    command,
    // Only through the unit the desktop launched it in: the entry runs a
    // launcher (a script, a Snap link, flatpak, a wrapper, an AppImage).
    unit,
    // Never: an interpreter named without arguments runs anything.
    none,
};
// An entry whose Exec names, after its program's own options, another
// program (an absolute path to an executable file, or a name found on the
// search path) runs a wrapper: `systemd-inhibit --what=idle app`,
// `optirun app`. Such an entry is matched through its unit, as a launcher's;
// the program it wraps still tells that it runs (DesktopEntryIndex::mayRun).

struct DesktopApp {
    std::string id;          // desktop file ID without ".desktop"
    std::string desktopFile; // path of the entry
    AppMatch match = AppMatch::unit;
    // For `program` and `command`: the program (see applicationCommand),
    // symbolic links resolved, and the literal arguments the entry starts it
    // with; empty otherwise.
    std::string executable;
    std::vector<std::string> arguments;
    std::string folder; // the application's own folder (see above); empty unless matched by its program
    // For `command`: where a relative path among the literal arguments
    // (main.py, ./lib/app.js) means something, the entry's working folder
    // (its Path, else the user's home), links resolved; empty when no
    // argument is such a path.
    std::string argumentsFolder;
    bool noDisplay = false; // NoDisplay=true: kept out of menus
    std::string name;       // Name in the language of the messages locale
    // For `program`: Exec names the program first, not through env, a
    // shell or a launcher that becomes it.
    bool direct = false;
    // For a wrapper's entry (`unit`): the program it wraps, links resolved.
    std::string wrapped;
};

// The keys of a desktop entry's [Desktop Entry] group that matter here.
struct DesktopEntryKeys {
    std::string type;
    std::string exec;
    std::string tryExec;
    std::string path; // Path: the working folder the program starts in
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

// What a program (a name or a path; its last component counts) does with
// the programs it is given, by its name, also with a version after it
// ("python3.11"):
// - shell: sh, dash, bash, zsh, fish, ksh, csh and the like, busybox;
// - interpreter: a script interpreter or runtime that becomes the
//   application it runs (python3, perl, node, gjs, java, electron, wine,
//   mono, dotnet ...);
// - launcher: a launcher or wrapper that runs a command it is given, whether
//   it stays (snap, flatpak, bwrap, firejail, flock, timeout,
//   dbus-run-session, sudo, the office suite's oosplash, wineserver ...) or
//   becomes it (env, nice, nohup, setsid, stdbuf, ionice, taskset, chrt);
// - ordinary: anything else.
enum class ProgramKind { ordinary, shell, interpreter, launcher };
ProgramKind programKind(std::string_view program);
// Whether its processes say nothing by their program alone of which
// application they are: any kind but `ordinary`.
bool runsOtherPrograms(std::string_view program);

// What the first bytes of an executable file say it is: a script ("#!"),
// the runtime of a self-mounting application image (an ELF file marked "AI"
// and the image type 1 or 2 at bytes 8 to 10), which stays resident as the
// mount server while the application runs from the mount, or anything else.
enum class ProgramFile { ordinary, script, imageRuntime };
ProgramFile programFileKind(std::string_view header);
// The same of a file read from disk (its first 16 bytes); `ordinary` when it
// cannot be read.
ProgramFile programFileAt(const std::string& path);

// The command that identifies the application an Exec value starts: its
// program, with the literal arguments that follow it up to the first field
// code or word whose value is not fixed. For a shell, env or a launcher that
// becomes its command (nice, setsid ...), the command it runs when that is
// plain: env's command after its options and NAME=value assignments, a
// launcher's after its options, a shell's "-c" command when that is one
// simple command with a literal program ("exec app --flag", "VAR=x app %U"),
// followed through a few such layers. An interpreter's command is its own
// (python3 with its script). Absent when the value does not parse, when what
// runs is not plain (a script file, a list or pipeline, a substitution or
// expansion in the program's place, "env -S") and when the program is a
// shell or a launcher that stays.
struct ApplicationCommand {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const ApplicationCommand&, const ApplicationCommand&) = default;
};
std::optional<ApplicationCommand> applicationCommand(std::string_view exec);
// Its program alone.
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

    // Whether some application is identified by this program (by the
    // program alone or with its arguments), or a wrapper's entry wraps it.
    bool hasProgram(const std::string& resolvedPath) const {
        return byExecutable_.count(resolvedPath) != 0 || byWrapped_.count(resolvedPath) != 0;
    }
    // Whether telling which entry a process of this program runs needs its
    // working folder (an entry's literal arguments hold a relative path).
    bool needsFolder(const std::string& resolvedPath) const { return withFolder_.count(resolvedPath) != 0; }
    // Whether an entry names this program as its own (AppMatch::program).
    bool namesAsProgram(const std::string& resolvedPath) const;
    // The application a process with this executable and these arguments
    // (its command line after argv[0]) runs:
    // - for a program one entry names, that entry whatever the arguments;
    // - for a program several entries name, the one whose literal arguments
    //   begin the process's (the most arguments wins), else one without
    //   literal arguments, chosen in a stable order (shown in menus, then
    //   named first in Exec, then the first in the index), else none;
    // - for an interpreter, the entry whose literal arguments begin the
    //   process's (the most arguments wins), else none.
    // An entry whose literal arguments hold a relative path counts only
    // where the process's working folder `folder` is the entry's
    // (`DesktopApp::argumentsFolder`); an empty `folder` is unknown.
    const DesktopApp* byCommand(const std::string& resolvedPath, const std::vector<std::string>& arguments,
                                std::string_view folder = {}) const;
    // Every entry a process with this executable and these arguments may
    // run, generously: each entry that names the program as its own,
    // whatever the arguments, each interpreter entry whose literal
    // arguments begin the process's, wherever it runs, and each wrapper's
    // entry that wraps the program. For "is it running?".
    std::vector<const DesktopApp*> mayRun(const std::string& resolvedPath,
                                          const std::vector<std::string>& arguments) const;
    // Whether `app` names this process's program as its own (or, for an
    // interpreter's entry, its command, in its folder where that matters).
    bool runs(const DesktopApp& app, const std::string& resolvedPath, const std::vector<std::string>& arguments,
              std::string_view folder = {}) const;
    // Any usable entry by its ID, also one no program identifies: for
    // opening it and for the unit the desktop launched it in.
    const DesktopApp* byID(const std::string& id) const;
    const std::vector<DesktopApp>& apps() const { return apps_; }

private:
    std::vector<DesktopApp> apps_;
    std::unordered_map<std::string, std::vector<size_t>> byExecutable_;
    std::unordered_map<std::string, std::vector<size_t>> byWrapped_; // wrappers' entries by the program they wrap
    std::unordered_set<std::string> withFolder_;                     // programs of entries with an argumentsFolder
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
