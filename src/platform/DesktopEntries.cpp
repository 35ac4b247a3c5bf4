/*
 * Builds an index of installed .desktop entries and answers which application a running process
 * belongs to. `load` walks the folders in precedence order, parses each entry, reduces its Exec
 * line through `commandOf` to one program with its fixed arguments, and resolves that program to a
 * real file. The result decides how the entry may be recognised: by program, by whole command, or
 * only by its unit. The lookups then compare a process's resolved path and arguments with these
 * results. `apps_` owns the entries, and the maps hold positions in it, so both must grow in step.
 * A command line that can't be read with certainty yields nothing, not a guess.
 */
#include "platform/DesktopEntries.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/Uptime.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

// Counted over all folders of one walk, not per folder, because the same Walk is passed along.
constexpr size_t maxEntries = 20'000;
constexpr size_t maxEntryBytes = 256 * 1024;
// The walk follows links, so a folder linking to its own parent would recurse without end; this
// depth stops it.
constexpr int maxDepth = 8;

std::string_view trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits an Exec command line into arguments (quoted arguments in double
// quotes, where \" \` \$ and \\ stand for the character itself).
std::optional<std::vector<std::string>> splitExec(std::string_view line) {
    // Blanks separate arguments, and a quoted argument may be empty: `app "" x` gives three
    // arguments, the second of them empty. A line with nothing but blanks gives an empty list, so
    // callers check for that before taking the first.
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash yields the next character whatever it is. As the last
                // character of the line it stays a backslash, and the missing closing quote then
                // rejects the line.
                if (c == '\\' && i < line.size()) c = line[i++];
                arg += c;
            }
            // An unclosed quote leaves the argument's end unknown, so the whole line is refused
            // instead of returned in part.
            if (!closed) return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') arg += line[i++];
        }
        args.push_back(std::move(arg));
        // Caps the work on a huge line: the 65th argument is still kept, and the rest of the line
        // is ignored.
        if (args.size() > 64) break;
    }
    return args;
}

bool isExecutableFile(const std::string& path) {
    // The regular file test matters because folders usually pass X_OK too. `stat` follows links,
    // so a link to a program counts.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

struct Walk {
    std::vector<std::pair<std::string, std::string>> found; // (id, path)
    // Entries found so far in all folders; compared with maxEntries.
    size_t count = 0;
};

void walkFolder(const std::string& folder, const std::string& prefix, int depth, Walk& walk) {
    // A folder that can't be opened, commonly because it doesn't exist, just adds nothing.
    if (depth > maxDepth || walk.count >= maxEntries) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
        if (names.size() > maxEntries) break;
    }
    ::closedir(dir);
    // `readdir` gives no fixed order. Sorting makes the order of entries, and with it every choice
    // of the first among equals, the same at each load.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (walk.count >= maxEntries) return;
        std::string path = folder + "/" + name;
        // `stat` and not `lstat`, so entries and folders reached through links are taken; a
        // dangling link fails here and is skipped.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Subfolders become part of the ID, joined with "-": "kde/foo.desktop" is called with
            // the prefix "kde-" and ends as "kde-foo".
            walkFolder(path, prefix + name + "-", depth + 1, walk);
        } else if (S_ISREG(st.st_mode) && name.size() > 8 && name.ends_with(".desktop")) {
            ++walk.count;
            // Drops the 8 characters of ".desktop". The size test above keeps out a file named
            // just ".desktop", which would have an empty name.
            walk.found.emplace_back(prefix + name.substr(0, name.size() - 8), path);
        }
    }
}

std::string_view baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Programs that run what they are given; each also with a version after it.
constexpr std::string_view shells[] = {"sh",    "ash",  "dash", "bash", "rbash", "zsh", "ksh",  "mksh",
                                       "pdksh", "oksh", "yash", "posh", "fish",  "csh", "tcsh", "busybox"};
// Interpreters and runtimes: the application is the interpreter's process.
constexpr std::string_view interpreters[] = {"python",
                                             "pypy",
                                             "perl",
                                             "ruby",
                                             "node",
                                             "nodejs",
                                             "lua",
                                             "luajit",
                                             "tclsh",
                                             "wish",
                                             "php",
                                             "java",
                                             "gjs",
                                             "electron",
                                             "wine",
                                             "wine64",
                                             "mono",
                                             "mono-sgen",
                                             "dotnet",
                                             "wine-preloader",
                                             "wine64-preloader"};
// Launchers and wrappers that stay while their command runs or hand it to
// someone else (those that become their command are `launchers` below).
constexpr std::string_view wrappers[] = {
    "snap",        "snap-confine", "snap-exec", "flatpak",        "flatpak-spawn",    "bwrap",
    "firejail",    "flock",        "timeout",   "script",         "dbus-run-session", "dbus-launch",
    "systemd-run", "gtk-launch",   "gio",       "xdg-open",       "pkexec",           "sudo",
    "doas",        "su",           "runuser",   "xdg-dbus-proxy", "oosplash",         "wineserver"};

// How a launcher that becomes its command is read: its one-letter options
// that take a value, its long ones that do, the one-letter and long options
// that make it act on something other than a command, and the words it
// takes between its options and the command.
struct Launcher {
    std::string_view name;
    std::string_view shortValues;
    std::initializer_list<std::string_view> longValues;
    std::string_view shortRefused;
    std::initializer_list<std::string_view> longRefused;
    int operands = 0;
};
// Looked up by exact name. A row reads like this for `taskset 0x3 app`: no option takes a value,
// -p or --pid would refuse the line, and one operand ("0x3") is passed over before "app" is taken
// as the command.
const Launcher launchers[] = {
    {"nice", "n", {"--adjustment"}, "", {}, 0},
    {"nohup", "", {}, "", {}, 0},
    {"setsid", "", {}, "", {}, 0},
    {"stdbuf", "ioe", {"--input", "--output", "--error"}, "", {}, 0},
    {"ionice", "cn", {"--class", "--classdata"}, "pPu", {"--pid", "--pgid", "--uid"}, 0},
    {"taskset", "", {}, "p", {"--pid"}, 1},
    {"chrt", "TPD", {"--sched-runtime", "--sched-period", "--sched-deadline"}, "pm", {"--pid", "--max"}, 1},
};

// One word of a command line: its text after quote removal, and whether it
// is that text whatever the environment (no expansion, pattern or tilde).
struct CommandWord {
    std::string text;
    // False means the text is only what was written, not what the program will receive, so it must
    // not be compared with a process's arguments.
    bool literal = true;
    bool assignment = false; // NAME=value with NAME written unquoted
};

// Exec arguments pass through no shell, so they are literal as they stand, "$" and "*" included.
// This lets `commandOf` treat them and a shell's words alike.
std::vector<CommandWord> literalWords(const std::vector<std::string>& args) {
    std::vector<CommandWord> words;
    for (const auto& a : args) words.push_back({a});
    return words;
}

bool isName(std::string_view s) {
    // The casts to unsigned char are needed because the ctype functions are undefined for negative
    // values, which bytes above 127 can be in a plain char.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Where env's command starts after its options and NAME=value assignments;
// absent when there is none or env splits a string of its own (-S).
std::optional<size_t> envCommand(const std::vector<CommandWord>& words, size_t i) {
    for (; i < words.size(); ++i) {
        const std::string& a = words[i].text;
        if (!words[i].literal) return std::nullopt; // field splitting could make it anything
        if (a == "--") {
            ++i;
            break;
        }
        if (a.starts_with("--")) {
            if (a.starts_with("--split-string")) return std::nullopt;
            // Only the separate form skips a word: `--unset LANG` takes two, while `--unset=LANG`
            // carries its value and takes one.
            if (a == "--unset" || a == "--chdir") ++i; // the value follows
        } else if (a.starts_with("-")) {
            // Letters of one-letter options; -u and -C take a value, attached or next.
            for (size_t k = 1; k < a.size(); ++k) {
                if (a[k] == 'S') return std::nullopt;
                if (a[k] == 'u' || a[k] == 'C') {
                    // With `-u LANG` the letter ends the word, so the next word is its value and
                    // is skipped. With `-uLANG` the rest of the word is the value, so nothing more
                    // is skipped and the remaining letters aren't read as options.
                    if (k + 1 == a.size()) ++i;
                    break;
                }
            }
        } else if (a.find('=') == std::string::npos) {
            // The first word that is neither an option nor an assignment is the command. In `env
            // -u LANG A=1 app`, "LANG" is skipped as a value, "A=1" passes for its "=", and the
            // loop stops at "app".
            break;
        }
    }
    if (i >= words.size()) return std::nullopt;
    return i;
}

// The command string of a shell's "-c" after the shell's options; absent
// when the shell runs a script file or reads its commands.
std::optional<std::string> shellCommand(const std::vector<CommandWord>& words, size_t i) {
    bool command = false;
    int values = 0; // option values still to skip (-o NAME, -O NAME)
    for (; i < words.size(); ++i) {
        const std::string& a = words[i].text;
        if (!words[i].literal) return std::nullopt;
        if (values > 0) {
            --values;
        } else if (a == "-" || a == "--") {
            ++i;
            break;
        } else if (a.starts_with("--")) {
            if (a == "--rcfile" || a == "--init-file") values = 1;
        } else if (a.size() > 1 && (a[0] == '-' || a[0] == '+')) {
            // Letters may be bundled: "-lc" sets `command`, and "-co pipefail" sets it and leaves
            // one value to skip, so the string comes after "pipefail". With "+" a letter turns an
            // option off, hence "+c" doesn't count.
            for (char c : a.substr(1)) {
                if (c == 'c' && a[0] == '-') command = true;
                if (c == 'o' || c == 'O') ++values;
            }
        } else {
            break;
        }
    }
    // The command string is the first word after all options, not the word right behind "-c".
    // Without "-c" that word would be a script file, whose contents aren't looked at.
    if (!command || values > 0 || i >= words.size() || !words[i].literal) return std::nullopt;
    return words[i].text;
}

// Where a launcher's command starts after its options and operands; absent
// when there is none or the options make it act on something else.
std::optional<size_t> launcherCommand(const Launcher& launcher, const std::vector<CommandWord>& words, size_t i) {
    int operands = launcher.operands;
    for (; i < words.size(); ++i) {
        const std::string& a = words[i].text;
        if (!words[i].literal) return std::nullopt;
        if (a == "--") {
            ++i;
            break;
        }
        if (a.starts_with("--")) {
            // Cuts at "=" so that "--class=2" and "--class" give the same name. Without "=" the
            // position is npos and the whole word is taken.
            const std::string_view name = std::string_view(a).substr(0, a.find('='));
            auto listed = [&](std::initializer_list<std::string_view> list) {
                return std::find(list.begin(), list.end(), name) != list.end();
            };
            if (listed(launcher.longRefused)) return std::nullopt;
            if (listed(launcher.longValues) && a.find('=') == std::string::npos) ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            for (size_t k = 1; k < a.size(); ++k) {
                // Refused letters are tested before letters with values, but only up to the first
                // one with a value: in `ionice -c2` the "2" is a value and is never tested as a
                // letter.
                if (launcher.shortRefused.find(a[k]) != std::string_view::npos) return std::nullopt;
                if (launcher.shortValues.find(a[k]) != std::string_view::npos) {
                    // `nice -n 10 app` has its value in the next word, which is skipped; `nice
                    // -n10 app` has it attached, and only the scan of this word ends.
                    if (k + 1 == a.size()) ++i;
                    break;
                }
            }
        } else if (operands > 0) {
            // Operands come before the command, so they are used up before a plain word can stop
            // the loop.
            --operands;
        } else {
            break;
        }
    }
    if (i >= words.size()) return std::nullopt;
    return i;
}

// The words of a shell command that is one simple command, in the POSIX
// shell's quoting; absent for anything more (a list, pipeline, redirection,
// command substitution, comment or compound command).
std::optional<std::vector<CommandWord>> simpleCommandWords(std::string_view script) {
    // Searched in the whole text, so a script holding these characters inside single quotes is
    // refused as well. That loses an entry's command but never misreads one.
    if (script.find('`') != std::string_view::npos || script.find("$(") != std::string_view::npos) return std::nullopt;
    std::vector<CommandWord> words;
    size_t i = 0;
    while (i < script.size()) {
        if (script[i] == ' ' || script[i] == '\t') {
            ++i;
            continue;
        }
        CommandWord word;
        // npos while nothing is quoted, which makes the comparison with the position of "=" below
        // hold for an unquoted word.
        size_t firstQuoted = std::string::npos; // where quoted text begins in word.text
        auto quoted = [&] { firstQuoted = std::min(firstQuoted, word.text.size()); };
        if (script[i] == '#') return std::nullopt;
        // A tilde is expanded only at an unquoted word start, so this looks at the raw script;
        // `"~"` begins with the quote and stays literal.
        if (script[i] == '~') word.literal = false;
        while (i < script.size() && script[i] != ' ' && script[i] != '\t') {
            const char c = script[i++];
            // Any of these outside quotes means more than one simple command. Quoted ones never
            // get here, because the branches below consume quoted text whole.
            if (std::string_view(";&|<>()\n").find(c) != std::string_view::npos) return std::nullopt;
            if (c == '\\') {
                if (i >= script.size() || script[i] == '\n') return std::nullopt;
                quoted();
                word.text += script[i++];
            } else if (c == '\'') {
                // Nothing is special inside single quotes, so the text is copied up to the next
                // one and the word stays literal even with "$" in it.
                size_t close = script.find('\'', i);
                if (close == std::string_view::npos) return std::nullopt;
                quoted();
                word.text.append(script.substr(i, close - i));
                i = close + 1;
            } else if (c == '"') {
                quoted();
                bool closed = false;
                while (i < script.size()) {
                    char d = script[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    // Must come before the backslash is resolved: for `\$` the character tested
                    // here is the backslash, so the escaped dollar leaves the word literal. After
                    // the step below it would look like an expansion.
                    if (d == '$') word.literal = false;
                    if (d == '\\' && i < script.size() &&
                        std::string_view("$\"\\\n").find(script[i]) != std::string_view::npos) {
                        d = script[i++];
                        if (d == '\n') return std::nullopt;
                    }
                    word.text += d;
                }
                if (!closed) return std::nullopt;
            } else {
                // These only make the word non-literal instead of refusing the script, so `app --x
                // $FILE` still gives the program and the arguments before the expansion.
                if (std::string_view("$*?[{").find(c) != std::string_view::npos) word.literal = false;
                word.text += c;
            }
        }
        // An assignment needs its name and "=" unquoted. `A="b c"` has "=" at 1 and quoting from
        // 2, so it is one; `"A=1"` has quoting from 0, so it is an ordinary word and could be the
        // command.
        const size_t eq = word.text.find('=');
        word.assignment =
            eq != std::string::npos && eq < firstQuoted && isName(std::string_view(word.text).substr(0, eq));
        words.push_back(std::move(word));
        // Refuses where `splitExec` cuts off.
        if (words.size() > 64) return std::nullopt;
    }
    // Assignments for the command, then "exec" without options.
    size_t k = 0;
    while (k < words.size() && words[k].assignment) ++k;
    // `exec` only replaces the shell with the command after it, so it can be passed over. Its
    // options may change the name the program is given or its environment, and so end the reading.
    if (k < words.size() && words[k].literal && words[k].text == "exec") {
        ++k;
        if (k < words.size() && words[k].text.starts_with("-")) return std::nullopt;
    }
    if (k >= words.size()) return std::nullopt;
    // Words the shell itself takes: reserved words and the builtins that run
    // other commands or change how they run.
    static constexpr std::string_view shellWords[] = {
        "!",      "{",    "}",      "[[",    "if",    "then",    "else",    "elif",   "fi",       "do",
        "done",   "case", "esac",   "while", "until", "for",     "in",      "select", "function", "time",
        "coproc", ".",    "source", "eval",  "exec",  "command", "builtin", "cd",     "exit",     "set"};
    // Checked after "exec" was passed over, so `exec exec app` is refused too. Without this, `cd
    // /opt/x` would be taken for a program named "cd".
    if (std::find(std::begin(shellWords), std::end(shellWords), words[k].text) != std::end(shellWords))
        return std::nullopt;
    // Leaves the command at index 0, where `commandOf` starts reading a script's words.
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k));
    return words;
}

// Whether a word holds a field code (%f, %U ...), which the launch replaces.
bool hasFieldCode(std::string_view word) { return word.find('%') != std::string_view::npos; }

// The command that identifies what `words` from `from` on run, seeing
// through env, launchers that become their command and shells at most a
// few layers deep.
std::optional<ApplicationCommand> commandOf(const std::vector<CommandWord>& words, size_t from, int depth) {
    // Each env, launcher or shell adds one to `depth`, so five can be passed on the way to the
    // program and nested wrapping can't recurse without bound. The position test covers an empty
    // Exec line.
    if (depth > 4 || from >= words.size()) return std::nullopt;
    const CommandWord& program = words[from];
    // The program must be known exactly, since it is resolved to a file later.
    if (!program.literal || program.text.empty() || hasFieldCode(program.text)) return std::nullopt;
    const std::string_view name = baseName(program.text);
    if (name == "env") {
        auto command = envCommand(words, from + 1);
        if (!command) return std::nullopt;
        return commandOf(words, *command, depth + 1);
    }
    // Tried before the general `programKind` check below, which would refuse these launchers along
    // with the wrappers that can't be seen through.
    for (const Launcher& launcher : launchers) {
        if (name != launcher.name) continue;
        auto command = launcherCommand(launcher, words, from + 1);
        if (!command) return std::nullopt;
        return commandOf(words, *command, depth + 1);
    }
    // Exact names only; a shell with a version in its name falls through to `programKind` and is
    // refused. The script becomes a word list of its own, so the words of the outer line after it
    // play no part.
    if (std::find(std::begin(shells), std::end(shells), name) != std::end(shells)) {
        auto script = shellCommand(words, from + 1);
        auto inner = script ? simpleCommandWords(*script) : std::nullopt;
        if (!inner) return std::nullopt;
        return commandOf(*inner, 0, depth + 1);
    }
    const ProgramKind kind = programKind(program.text);
    if (kind == ProgramKind::shell || kind == ProgramKind::launcher) return std::nullopt;
    ApplicationCommand command{program.text, {}};
    // Stops at the first argument the launch may change, because only a fixed beginning can be
    // compared. The script `exec python3 /opt/x/main.py "$@"` gives python3 with the one argument
    // "/opt/x/main.py"; anything behind "$@" would be at an unknown position.
    for (size_t i = from + 1; i < words.size() && words[i].literal && !hasFieldCode(words[i].text); ++i)
        command.arguments.push_back(words[i].text);
    return command;
}

// Folders holding programs of many applications. They are compared whole, so "/opt" is listed but
// "/opt/foo" isn't.
const char* sharedFolders[] = {
    "/bin",
    "/sbin",
    "/usr/bin",
    "/usr/sbin",
    "/usr/local/bin",
    "/usr/local/sbin",
    "/usr/games",
    "/usr/local/games",
    "/usr/libexec",
    "/usr/local/libexec",
    "/usr/lib",
    "/usr/local/lib",
    "/opt",
    "/snap/bin",
    "/",
};

// The program the first word after a program's own options names, links
// resolved: an absolute path to an executable file, or a name found on the
// search path. "--" ends the options. Absent when that word names none.
std::optional<std::string> operandProgram(const std::vector<std::string>& arguments, const std::string& searchPath) {
    // An option's value in a word of its own isn't recognised as such: in `app --with tool` the
    // word looked up is "tool". If it names a program, the entry counts as wrapping it.
    size_t i = 0;
    while (i < arguments.size() && arguments[i].starts_with("-") && arguments[i] != "--") ++i;
    if (i < arguments.size() && arguments[i] == "--") ++i;
    if (i >= arguments.size() || arguments[i].empty()) return std::nullopt;
    const std::string& word = arguments[i];
    if (word.front() != '/' && word.find('/') != std::string::npos) return std::nullopt;
    return resolveProgram(word, searchPath);
}

// Whether a literal argument is a path relative to the working folder:
// neither an option nor absolute, and either with a "/" in it, a file name
// with an extension ("main.py"), or a name found in that folder.
bool relativePathArgument(const std::string& word, const std::string& folder) {
    if (word.empty() || word.front() == '-' || word.front() == '/') return false;
    if (word.find('/') != std::string::npos) return true;
    const size_t dot = word.rfind('.');
    // The extension has 1 to 8 letters or digits, at least one a letter. For "main.py" the dot is
    // at 4 and 7 - 4 = 3 is within 9; "1.5" has no letter after the dot and so isn't taken for a
    // file, and ".rc" fails for its dot at 0.
    if (dot != std::string::npos && dot > 0 && dot + 1 < word.size() && word.size() - dot <= 9 &&
        std::all_of(word.begin() + static_cast<std::ptrdiff_t>(dot) + 1, word.end(),
                    [](unsigned char c) { return std::isalnum(c) != 0; }) &&
        std::any_of(word.begin() + static_cast<std::ptrdiff_t>(dot) + 1, word.end(),
                    [](unsigned char c) { return std::isalpha(c) != 0; }))
        return true;
    struct stat st {};
    // The last resort for a bare word such as "main": it counts as a path only if something of
    // that name exists there now.
    return !folder.empty() && ::stat((folder + "/" + word).c_str(), &st) == 0;
}

// The working folder an entry's program starts in: its Path, else the
// user's home; links resolved where it exists.
std::string entryWorkingFolder(const std::string& path) {
    std::string folder = path;
    // A relative Path is treated like a missing one. When HOME doesn't help either, the result is
    // empty, and `load` puts "/" in its place.
    if (folder.empty() || folder.front() != '/') {
        const char* home = std::getenv("HOME");
        folder = home && home[0] == '/' ? home : "";
    }
    if (folder.empty()) return folder;
    char resolved[PATH_MAX];
    // Resolved so that it can equal a process's working folder, which the system reports without
    // links. If the folder doesn't exist, the text is kept with only its trailing slashes removed.
    if (::realpath(folder.c_str(), resolved)) return resolved;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

// Gives the real file behind a program name, which is the form all keys of the index use; a path
// to look up must be resolved the same way. Absent if nothing executable is found.
std::optional<std::string> resolveProgram(const std::string& program, const std::string& searchPath) {
    std::string candidate;
    if (program.find('/') != std::string::npos) {
        // A relative path would depend on the working folder of the calling process, which says
        // nothing about the entry.
        if (program[0] != '/') return std::nullopt;
        candidate = program;
    } else {
        size_t start = 0;
        // "<=" lets the loop also take an empty last piece, as in "/bin:". Empty and relative
        // pieces are skipped, since they would mean the current folder.
        while (start <= searchPath.size()) {
            size_t end = searchPath.find(':', start);
            std::string dir = searchPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && dir[0] == '/') {
                std::string path = dir + "/" + program;
                if (isExecutableFile(path)) {
                    candidate = path;
                    break;
                }
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (candidate.empty()) return std::nullopt;
    }
    char resolved[PATH_MAX];
    // The link's target replaces its name, so two names linked to one file give the same key, and
    // a launcher behind a link shows its own name to `programKind`.
    if (!::realpath(candidate.c_str(), resolved)) return std::nullopt;
    std::string out(resolved);
    // For an absolute path this is the first check that it is an executable file; the search above
    // has already made it for names.
    if (!isExecutableFile(out)) return std::nullopt;
    return out;
}

std::string programSearchPath() {
    const char* pathEnv = std::getenv("PATH");
    // An empty PATH is treated like an unset one.
    return pathEnv && *pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
}

std::string unescapeDesktopValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char c = v[++i];
            switch (c) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                // An unknown escape keeps its backslash, because Exec has a second layer of
                // quoting that `splitExec` undoes. The text `\"` passes through here unchanged and
                // becomes a plain quote there; dropping the backslash now would end the quoted
                // argument early.
                out += '\\';
                out += c;
                break;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

// Reads the keys this index uses and ignores all others. A plain key given twice takes its later
// value, and text without the main group gives nothing, which the caller treats as an unusable
// entry.
std::optional<DesktopEntryKeys> parseDesktopEntry(std::string_view text) {
    DesktopEntryKeys keys;
    bool inGroup = false, sawGroup = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line =
            trim(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Leaving the group matters: action groups further down have their own Name and Exec,
            // which would otherwise replace the application's.
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        // Trimmed first and unescaped second, so that a leading or trailing "\s" survives as a
        // space.
        std::string value = unescapeDesktopValue(trim(line.substr(eq + 1)));
        if (key == "Type") keys.type = value;
        else if (key == "Exec") keys.exec = value;
        else if (key == "TryExec") keys.tryExec = value;
        else if (key == "Path") keys.path = value;
        else if (key == "Hidden") keys.hidden = value == "true";
        else if (key == "NoDisplay") keys.noDisplay = value == "true";
        else if (key == "X-GNOME-Autostart-enabled") keys.autostartEnabled = value != "false";
        else if (key == "Name") keys.name = value;
        else if (key.starts_with("Name[") && key.ends_with("]") && key.size() > 6) {
            // "Name[" is 5 characters and "]" one more: "Name[de]" has 8, so 8 - 6 = 2 characters
            // from position 5 give "de". The size test above rules out an empty "Name[]".
            keys.localizedNames.emplace(std::string(key.substr(5, key.size() - 6)), value);
        }
    }
    if (!sawGroup) return std::nullopt;
    return keys;
}

std::string localizedName(const DesktopEntryKeys& keys, std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER; the encoding never takes part.
    std::string_view modifier;
    // The modifier is cut before the encoding, as it comes last: cutting "de_AT.UTF-8@euro" at the
    // dot first would lose "@euro".
    if (size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale, country;
    if (size_t underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    // From most to least specific. "de_AT.UTF-8@euro" tries "de_AT@euro", "de_AT", "de@euro" and
    // "de"; parts that are absent leave out their forms.
    std::vector<std::string> tries;
    const std::string langText(lang);
    std::string countryPart, modifierPart;
    if (!country.empty()) countryPart.append("_").append(country);
    if (!modifier.empty()) modifierPart.append("@").append(modifier);
    if (!country.empty() && !modifier.empty()) tries.push_back(langText + countryPart + modifierPart);
    if (!country.empty()) tries.push_back(langText + countryPart);
    if (!modifier.empty()) tries.push_back(langText + modifierPart);
    tries.push_back(langText);
    for (const auto& key : tries) {
        auto found = keys.localizedNames.find(key);
        // An empty locale leaves one empty key, which is passed over, so the plain Name is used.
        // "C" ends there as well unless the entry translates for it.
        if (!key.empty() && found != keys.localizedNames.end()) return found->second;
    }
    return keys.name;
}

std::string messagesLocale() {
    // In the order the C library gives them for messages: LC_ALL overrides LC_MESSAGES, which
    // overrides LANG. An empty value counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

// The program the Exec line starts first, seeing through env only. Unlike `applicationCommand` it
// returns wrappers and shells themselves, which `load` needs to tell whether an entry can be
// launched at all.
std::optional<std::string> execProgram(std::string_view exec) {
    auto args = splitExec(exec);
    if (!args || args->empty()) return std::nullopt;
    size_t i = 0;
    if (baseName((*args)[0]) == "env") {
        auto command = envCommand(literalWords(*args), 1);
        if (!command) return std::nullopt;
        i = *command;
    }
    if ((*args)[i].empty() || (*args)[i][0] == '%') return std::nullopt;
    return (*args)[i];
}

ProgramKind programKind(std::string_view program) {
    const std::string_view name = baseName(program);
    auto named = [&](std::string_view base) {
        // Only digits and dots may follow the base name: "python3.11" leaves "3.11" and matches
        // "python", while "python-config" leaves "-config" and doesn't. With nothing left the
        // search finds nothing, which also matches.
        return name.starts_with(base) && name.find_first_not_of("0123456789.", base.size()) == std::string_view::npos;
    };
    if (std::any_of(std::begin(shells), std::end(shells), named)) return ProgramKind::shell;
    if (std::any_of(std::begin(interpreters), std::end(interpreters), named)) return ProgramKind::interpreter;
    // Launchers are compared whole, without a version suffix.
    if (name == "env" || std::find(std::begin(wrappers), std::end(wrappers), name) != std::end(wrappers) ||
        std::any_of(std::begin(launchers), std::end(launchers),
                    [&](const Launcher& launcher) { return launcher.name == name; }))
        return ProgramKind::launcher;
    return ProgramKind::ordinary;
}

bool runsOtherPrograms(std::string_view program) { return programKind(program) != ProgramKind::ordinary; }

ProgramFile programFileKind(std::string_view header) {
    if (header.starts_with("#!")) return ProgramFile::script;
    // The length test comes first because bytes up to index 10 are read. The string is in two
    // pieces because "\x" takes every hex digit after it, and the "E" of "ELF" is one.
    if (header.size() >= 11 &&
        header.starts_with("\x7f"
                           "ELF") &&
        header[8] == 'A' && header[9] == 'I' && (header[10] == 1 || header[10] == 2))
        return ProgramFile::imageRuntime;
    return ProgramFile::ordinary;
}

ProgramFile programFileAt(const std::string& path) {
    // 16 bytes cover the 11 that `programFileKind` looks at. A file that can't be read counts as
    // ordinary.
    auto header = BoundedRead::file(path, 16);
    return header ? programFileKind(*header) : ProgramFile::ordinary;
}

std::optional<ApplicationCommand> applicationCommand(std::string_view exec) {
    auto args = splitExec(exec);
    if (!args) return std::nullopt;
    return commandOf(literalWords(*args), 0, 0);
}

std::optional<std::string> applicationProgram(std::string_view exec) {
    auto command = applicationCommand(exec);
    if (!command) return std::nullopt;
    return std::move(command->program);
}

// Needs an absolute path. "/opt/foo/bin/app" gives "/opt/foo/bin", but "/usr/bin/app" gives the
// path itself, because claiming all of /usr/bin would take in other applications' programs.
std::string applicationFolder(const std::string& resolvedExecutable) {
    size_t slash = resolvedExecutable.rfind('/');
    std::string parent = slash == 0 ? "/" : resolvedExecutable.substr(0, slash);
    for (const char* shared : sharedFolders) {
        if (parent == shared) return resolvedExecutable;
    }
    return parent;
}

// The order is the precedence: the user's folder first, then the system's as listed. `load` relies
// on it to let a user's entry replace a system one.
std::vector<std::string> DesktopEntryIndex::applicationFolders() {
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && dataHome[0] == '/') {
        folders.push_back(std::string(dataHome) + "/applications");
    } else if (home && home[0] == '/') {
        folders.push_back(std::string(home) + "/.local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Relative and empty pieces are ignored. Trailing slashes go, so "/usr/share/" becomes
        // "/usr/share/applications" with a single slash.
        if (!dir.empty() && dir[0] == '/') {
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            folders.push_back(dir + "/applications");
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return folders;
}

DesktopEntryIndex DesktopEntryIndex::load(const std::vector<std::string>& folders, const std::string& searchPath) {
    DesktopEntryIndex index;
    const std::string locale = messagesLocale();
    Walk walk;
    for (const auto& folder : folders) walkFolder(folder, "", 0, walk);
    for (const auto& [id, path] : walk.found) {
        if (index.byID_.count(id)) continue; // an earlier folder already holds this ID
        // One byte more than allowed is asked for, so a file of exactly 262144 bytes is accepted
        // and a longer one shows itself by returning 262145.
        auto text = BoundedRead::file(path, maxEntryBytes + 1);
        if (!text || text->size() > maxEntryBytes) {
            // SIZE_MAX marks an ID as taken but unusable. Leaving the ID out would let a later
            // folder's entry of the same ID appear in its place.
            index.byID_.emplace(id, SIZE_MAX);
            continue;
        }
        auto keys = parseDesktopEntry(*text);
        const bool application = keys && !keys->hidden && keys->type == "Application";
        // What identifies it: its program, an interpreter's whole command,
        // or (for a launcher, also one reached through a link, as
        // /snap/bin/NAME leads to snap) only the unit it is launched in.
        auto command = application ? applicationCommand(keys->exec) : std::nullopt;
        auto resolved = command ? resolveProgram(command->program, searchPath) : std::nullopt;
        // The weakest match is the starting point, raised only when the program proves enough.
        // Entries whose Exec can't be reduced to a program keep it.
        AppMatch match = AppMatch::unit;
        std::optional<std::string> wrapped;
        if (resolved) {
            const ProgramKind kind = programKind(*resolved);
            // Both names are tested because a link can hide the kind on either side. An
            // interpreter without fixed arguments can't be told from any other use of it, so such
            // an entry matches nothing.
            if (kind == ProgramKind::interpreter || programKind(command->program) == ProgramKind::interpreter)
                match = command->arguments.empty() ? AppMatch::none : AppMatch::command;
            else if (kind == ProgramKind::ordinary && programFileAt(*resolved) == ProgramFile::ordinary &&
                     !(wrapped = operandProgram(command->arguments, searchPath)))
                match = AppMatch::program;
        }
        // A launcher's entry is usable when the program its Exec starts exists.
        auto first = application && !resolved ? execProgram(keys->exec) : std::nullopt;
        if (!resolved && !(first && resolveProgram(*first, searchPath))) {
            // The first entry of an ID wins even when it cannot be used: a
            // hidden or broken entry in the user's folder hides the system one.
            index.byID_.emplace(id, SIZE_MAX);
            continue;
        }
        DesktopApp app{id, path, match, {}, {}, {}, {}, keys->noDisplay, localizedName(*keys, locale), false, {}};
        if (wrapped) {
            app.wrapped = std::move(*wrapped);
            // The position this entry will have once it is appended at the end of the loop body.
            // Nothing between here and there may skip the entry, or the maps would point at the
            // next one.
            index.byWrapped_[app.wrapped].push_back(index.apps_.size());
        }
        if (match == AppMatch::program || match == AppMatch::command) {
            index.byExecutable_[*resolved].push_back(index.apps_.size());
            if (match == AppMatch::program) {
                app.folder = applicationFolder(*resolved);
                // Named first in Exec, not reached through env, a shell or a launcher.
                auto words = splitExec(keys->exec);
                // `sh -c "exec app"` resolves its first word to the shell, which differs from the
                // resolved program, so it isn't direct; `app %U` is.
                app.direct = words && !words->empty() && resolveProgram(words->front(), searchPath) == resolved;
            }
            if (match == AppMatch::command) {
                const std::string working = entryWorkingFolder(keys->path);
                // One relative argument is enough: `python3 main.py` is the same command line for
                // each application that has a main.py, and only the working folder tells them
                // apart.
                if (std::any_of(command->arguments.begin(), command->arguments.end(),
                                [&](const std::string& word) { return relativePathArgument(word, working); })) {
                    app.argumentsFolder = working.empty() ? std::string("/") : working;
                    index.withFolder_.insert(*resolved);
                }
            }
            // Moved last, since the steps above still read the resolved path and the arguments.
            // Entries matched by unit, or by nothing, keep an empty executable and so never equal
            // a process's path in `runs`.
            app.executable = std::move(*resolved);
            app.arguments = std::move(command->arguments);
        }
        index.byID_.emplace(id, index.apps_.size());
        index.apps_.push_back(std::move(app));
    }
    return index;
}

// Returns a shared index and reloads it when it may be stale. Pointers got from the lookups stay
// valid as long as the caller holds the returned pointer, even after another thread has replaced
// the cached index.
std::shared_ptr<const DesktopEntryIndex> DesktopEntryIndex::current() {
    struct Cache {
        std::mutex mutex;
        std::shared_ptr<const DesktopEntryIndex> index;
        std::vector<std::pair<std::string, int64_t>> stamps;
        std::string searchPath;
        double loadedAt = 0;
    };
    static Cache cache;
    auto folders = applicationFolders();
    std::vector<std::pair<std::string, int64_t>> stamps;
    for (const auto& f : folders) {
        struct stat st {};
        // A folder's time changes when an entry is added, removed or renamed directly in it. A
        // missing folder gets -1, so its creation is noticed as well.
        int64_t stamp = ::stat(f.c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec : -1;
        stamps.emplace_back(f, stamp);
    }
    std::string searchPath = programSearchPath();
    double now = systemUptime();
    std::lock_guard lock(cache.mutex);
    // The age limit catches what the stamps don't show: files edited in place, changes in
    // subfolders, and programs installed or removed.
    if (!cache.index || cache.stamps != stamps || cache.searchPath != searchPath || now - cache.loadedAt > 60) {
        // Loaded under the lock, so callers arriving together wait for one load instead of each
        // doing their own. The stamps were taken before it, so a folder changed during the load
        // differs at the next call and is read again.
        cache.index = std::make_shared<const DesktopEntryIndex>(load(folders, searchPath));
        cache.stamps = std::move(stamps);
        cache.searchPath = searchPath;
        cache.loadedAt = now;
    }
    return cache.index;
}

namespace {

bool argumentsBegin(const DesktopApp& app, const std::vector<std::string>& arguments) {
    // The size test must come first: `std::equal` is given no end for the process's arguments and
    // would read past them. An entry without arguments matches any process.
    return app.arguments.size() <= arguments.size() &&
           std::equal(app.arguments.begin(), app.arguments.end(), arguments.begin());
}

} // namespace

bool DesktopEntryIndex::namesAsProgram(const std::string& resolvedPath) const {
    auto it = byExecutable_.find(resolvedPath);
    if (it == byExecutable_.end()) return false;
    // An executable can also be listed only for entries matched by command, such as an
    // interpreter, so being listed isn't enough.
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](size_t i) { return apps_[i].match == AppMatch::program; });
}

// All entries that could be behind a process, where `byCommand` picks one. The working folder
// isn't compared here, and entries that merely start the program through another one are added
// from `byWrapped_`, so a result is a possibility and not proof.
std::vector<const DesktopApp*> DesktopEntryIndex::mayRun(const std::string& resolvedPath,
                                                         const std::vector<std::string>& arguments) const {
    std::vector<const DesktopApp*> found;
    if (auto it = byExecutable_.find(resolvedPath); it != byExecutable_.end()) {
        for (size_t i : it->second) {
            const DesktopApp& app = apps_[i];
            if (app.match == AppMatch::program || argumentsBegin(app, arguments)) found.push_back(&app);
        }
    }
    if (auto it = byWrapped_.find(resolvedPath); it != byWrapped_.end())
        for (size_t i : it->second) found.push_back(&apps_[i]);
    return found;
}

bool DesktopEntryIndex::runs(const DesktopApp& app, const std::string& resolvedPath,
                             const std::vector<std::string>& arguments, std::string_view folder) const {
    // Tests one known entry more strictly than `mayRun`: a command entry with relative arguments
    // also needs its working folder to match.
    if (app.executable != resolvedPath) return false;
    if (app.match == AppMatch::program) return true;
    return app.match == AppMatch::command && argumentsBegin(app, arguments) &&
           (app.argumentsFolder.empty() || folder == app.argumentsFolder);
}

const DesktopApp* DesktopEntryIndex::byCommand(const std::string& resolvedPath,
                                               const std::vector<std::string>& arguments,
                                               std::string_view folder) const {
    auto it = byExecutable_.find(resolvedPath);
    if (it == byExecutable_.end()) return nullptr;
    const std::vector<size_t>& named = it->second;
    // With a single program entry there is nothing to choose, so its arguments aren't compared: an
    // entry `app --new` also covers a process started as plain `app`.
    if (named.size() == 1 && apps_[named.front()].match == AppMatch::program) return &apps_[named.front()];
    // The entry whose literal arguments begin the process's, the most of them winning.
    const DesktopApp* best = nullptr;
    std::vector<const DesktopApp*> plain; // program entries without literal arguments
    for (size_t i : named) {
        const DesktopApp& app = apps_[i];
        // Entries matched by command have at least one argument, so those without any are program
        // entries. They are set aside as the fallback.
        if (app.arguments.empty()) {
            if (app.match == AppMatch::program) plain.push_back(&app);
            continue;
        }
        if (!argumentsBegin(app, arguments)) continue;
        // Relative paths name the entry's files only in its working folder.
        if (!app.argumentsFolder.empty() && folder != app.argumentsFolder) continue;
        // With entries `app --a` and `app --a --b`, a process run with "--a --b x" matches both,
        // and the second wins with two arguments over one. At equal length the earlier entry
        // stays.
        if (!best || app.arguments.size() > best->arguments.size()) best = &app;
    }
    if (best) return best;
    // Several plain entries name the program (an entry of its own beside
    // entries that run it through env, nice or a shell): one of them, the
    // same at every look: shown in menus before kept out of them, named
    // first in Exec before reached through another program, then the
    // first in XDG precedence and name order.
    const DesktopApp* chosen = nullptr;
    for (const DesktopApp* app : plain) {
        // Pairs compare the first member before the second and true is greater than false, so
        // being shown in menus outweighs being direct. The strict ">" keeps the earlier entry on a
        // tie, which is what makes the answer stable.
        if (!chosen || std::pair(!app->noDisplay, app->direct) > std::pair(!chosen->noDisplay, chosen->direct))
            chosen = app;
    }
    return chosen;
}

const DesktopApp* DesktopEntryIndex::byID(const std::string& id) const {
    auto it = byID_.find(id);
    // An ID marked unusable gives the same answer as an unknown one. The mark must be tested
    // before indexing, as it is no position in `apps_`.
    return it == byID_.end() || it->second == SIZE_MAX ? nullptr : &apps_[it->second];
}

} // namespace bw
