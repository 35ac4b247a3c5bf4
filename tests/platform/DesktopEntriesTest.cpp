/*
 * Covers the way from a desktop entry's text to the application that a running command belongs to.
 * Parsing and unescaping give the Exec value, the command functions reduce it to a program with
 * literal arguments, and the index resolves that against files and answers lookups by ID or by
 * command. The early tests are tables over strings; the index test builds a temporary tree of
 * entries, executables and links. The last ones set environment variables or pass a locale to
 * check folder order and name choice.
 */
#include "platform/DesktopEntries.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace bw {
namespace {

// Quotes keep a path with spaces in one piece, and a backslash inside them keeps the next quote
// literal. After env, assignments and options are skipped, including the value that -u takes, so
// \"-u FOO -i app\" gives app. An open quote, an empty line or env with nothing to run gives no
// program.
TEST(DesktopEntries, ExecProgramFollowsQuotingAndSkipsEnv) {
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    } cases[] = {
        {"gnome-calculator", "gnome-calculator"},
        {"/usr/bin/app %U", "/usr/bin/app"},
        {"\"/opt/My App/run\" --new-window %u", "/opt/My App/run"},
        {"\"/opt/q\\\"uote/run\"", "/opt/q\"uote/run"},
        {"env GDK_BACKEND=x11 LANG=C /usr/bin/tool %f", "/usr/bin/tool"},
        {"/usr/bin/env -u FOO -i app", "app"},
        {"\"unterminated", std::nullopt},
        {"", std::nullopt},
        {"env A=1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(execProgram(c.exec), c.program) << c.exec;
}

// A shell or launcher never identifies an application: an entry that starts
// one counts under the program it runs when that is plain, else under none.
// An interpreter's command is its own.
TEST(DesktopEntries, ApplicationProgramSeesThroughShellsAndEnvToAPlainProgram) {
    // One row traced: for bash -lc the option cluster ends in c, so the next argument is the
    // script. Its assignment and exec are dropped, and the quoted path becomes /opt/My App/run. A
    // second command, a pipe, a redirection, a substitution or a variable as the program makes the
    // script not plain, and the answer is none.
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    } cases[] = {
        {"\"/opt/My App/run\" --new-window %u", "/opt/My App/run"},
        {"env GDK_BACKEND=x11 /usr/bin/tool %f", "/usr/bin/tool"},
        {"/usr/bin/env -u HOME -iC /tmp -- app", "app"},
        {"env -uHOME app", "app"},
        {"sh -c \"exec app --flag %U\"", "app"},
        {"sh -c \"app --flag\"", "app"},
        {"/bin/bash -lc \"GDK_SCALE=2 exec '/opt/My App/run' \\\"\\$@\\\"\" run %F", "/opt/My App/run"},
        {"bash -o pipefail -c \"env LANG=C app\"", "app"},
        {"sh -c \"sh -c 'exec app'\"", "app"},
        {"env VAR=x sh -c \"app ~/file\"", "app"},
        // Interpreters themselves, and what they run unless it is plain.
        {"sh", std::nullopt},
        {"bash -i", std::nullopt},
        {"/usr/bin/zsh -l", std::nullopt},
        {"sh /opt/app/start.sh", std::nullopt},
        {"sh -c \"cd /opt/app && exec ./run\"", std::nullopt},
        {"sh -c \"app; other\"", std::nullopt},
        {"sh -c \"app | tee log\"", std::nullopt},
        {"sh -c \"app > log\"", std::nullopt},
        {"sh -c \"exec $APP\"", std::nullopt},
        {"sh -c \"\\\"\\$0\\\" \\\"\\$@\\\"\" app", std::nullopt},
        {"sh -c \"app $(cat /etc/flags)\"", std::nullopt},
        {"sh -c \"if true; then app; fi\"", std::nullopt},
        {"sh -c \"exec -a name app\"", std::nullopt},
        {"sh -c \"VAR=x\"", std::nullopt},
        {"sh -c \"python3 /opt/app/main.py\"", "python3"},
        {"sh -c \"sh\"", std::nullopt},
        {"sh -c \"'unterminated\"", std::nullopt},
        {"env", std::nullopt},
        {"env -S \"app --flag\"", std::nullopt},
        {"env bash", std::nullopt},
        {"python3 /opt/app/main.py", "python3"},
        {"/usr/bin/python3.11 -m app", "/usr/bin/python3.11"},
        {"perl /opt/app/app.pl", "perl"},
        {"java -jar /opt/app/app.jar", "java"},
        {"busybox sh -c \"exec app\"", std::nullopt},
    };
    // The same rules apply again to what is found: a shell inside a shell's script is followed
    // down to app, while env bash ends at a shell with no command and gives none.
    for (const auto& c : cases) EXPECT_EQ(applicationProgram(c.exec), c.program) << c.exec;

    // Names are compared by the last path component, and a version may follow: python3.11,
    // perl5.36.0 and electron25 count like their bare names.
    for (const char* runner : {"sh",
                               "/bin/dash",
                               "bash",
                               "zsh",
                               "fish",
                               "ksh",
                               "mksh",
                               "tcsh",
                               "/usr/bin/env",
                               "python3",
                               "python3.11",
                               "perl5.36.0",
                               "ruby",
                               "node",
                               "lua5.4",
                               "electron",
                               "electron25",
                               "/usr/lib/wine/wine64",
                               "mono",
                               "dotnet",
                               "/usr/bin/snap",
                               "flatpak",
                               "flatpak-spawn",
                               "bwrap",
                               "firejail",
                               "flock",
                               "timeout",
                               "script",
                               "dbus-run-session",
                               "dbus-launch",
                               "nice",
                               "nohup",
                               "setsid",
                               "stdbuf",
                               "ionice",
                               "taskset",
                               "chrt",
                               "systemd-run",
                               "gtk-launch",
                               "gio",
                               "xdg-open",
                               "pkexec",
                               "sudo",
                               "doas",
                               "su",
                               "runuser",
                               "/usr/lib/libreoffice/program/oosplash",
                               "wineserver"})
        EXPECT_TRUE(runsOtherPrograms(runner)) << runner;
    // Near misses: a shared beginning is not enough (shotwell, envoy, snapshot), a suffix that is
    // no version does not count (python3-config), and a folder called sh says nothing about the
    // program in it.
    for (const char* program :
         {"app", "/opt/sh/app", "shotwell", "bashtop", "python3-config", "javac", "envoy", "snapshot", "niceapp"})
        EXPECT_FALSE(runsOtherPrograms(program)) << program;
    // Which of them become the application they run, and which pass it on.
    const std::pair<const char*, ProgramKind> kinds[] = {
        {"/bin/dash", ProgramKind::shell},        {"busybox", ProgramKind::shell},
        {"python3.11", ProgramKind::interpreter}, {"gjs", ProgramKind::interpreter},
        {"java", ProgramKind::interpreter},       {"electron25", ProgramKind::interpreter},
        {"/usr/bin/env", ProgramKind::launcher},  {"setsid", ProgramKind::launcher},
        {"flatpak", ProgramKind::launcher},       {"oosplash", ProgramKind::launcher},
        {"soffice.bin", ProgramKind::ordinary},   {"Tool.AppImage", ProgramKind::ordinary},
    };
    // Only the name is judged here, so Tool.AppImage is ordinary. That a file is an application
    // image shows in its content, which programFileKind examines.
    for (const auto& [program, kind] : kinds) EXPECT_EQ(programKind(program), kind) << program;
}

// An executable's first bytes tell a script and an application image's
// runtime (type 1 or 2) from any other program.
TEST(DesktopEntries, ProgramFilesAreToldByTheirFirstBytes) {
    // The length is given because the literal ends in a NUL, and the literal is split because E is
    // a hex digit that would otherwise extend the escape.
    const std::string elf("\x7f"
                          "ELF\x02\x01\x01\x00",
                          8);
    // The image mark is AI followed by 1 or 2, at offset 8 behind the ELF start. Eleven bytes are
    // therefore enough, a 3 there is ordinary, and the same letters without the ELF start mean
    // nothing. Headers that are short or empty must be classified without reading past their end.
    const std::pair<std::string, ProgramFile> cases[] = {
        {"#!/bin/sh\n", ProgramFile::script},
        {elf + std::string("AI\x02", 3) + std::string(5, '\0'), ProgramFile::imageRuntime},
        {elf + std::string("AI\x01", 3), ProgramFile::imageRuntime},
        {elf + std::string("AI\x03", 3), ProgramFile::ordinary},
        {elf + std::string(8, '\0'), ProgramFile::ordinary},
        {std::string("\x7f"
                     "EL"),
         ProgramFile::ordinary},
        {"", ProgramFile::ordinary},
        {"AI\x02AI\x02AI\x02AI\x02", ProgramFile::ordinary},
    };
    for (const auto& [header, kind] : cases) EXPECT_EQ(programFileKind(header), kind) << header;
}

// The arguments an entry starts its program with identify it as much as the
// program; launchers that run a command they are given identify nothing,
// unless they become that command, which then does.
TEST(DesktopEntries, ApplicationCommandKeepsTheLiteralArgumentsAndSeesThroughLaunchersThatExec) {
    using Args = std::vector<std::string>;
    // Arguments are kept up to the first one that holds a field code: \"--new %u --late\" keeps
    // --new and drops --late, and --name=%c leaves none. In a shell script the list likewise stops
    // at the script's own parameters.
    struct Case {
        const char* exec;
        // No value means the entry identifies nothing. A command with empty Args is different: the
        // program is known and has no literal arguments.
        std::optional<ApplicationCommand> command;
    } cases[] = {
        {"/x/tool 1 %U", ApplicationCommand{"/x/tool", Args{"1"}}},
        {"/x/tool \"--profile=a b\" --new %u --late", ApplicationCommand{"/x/tool", Args{"--profile=a b", "--new"}}},
        {"tool --name=%c", ApplicationCommand{"tool", Args{}}},
        {"env BAMF_DESKTOP_FILE_HINT=x /path/firefox %u", ApplicationCommand{"/path/firefox", Args{}}},
        {"sh -c \"exec app --flag \\\"\\$@\\\"\" app %F", ApplicationCommand{"app", Args{"--flag"}}},
        {"nice -n 5 app -x", ApplicationCommand{"app", Args{"-x"}}},
        {"nice -5 app", ApplicationCommand{"app", Args{}}},
        {"nice --adjustment=5 setsid -f app", ApplicationCommand{"app", Args{}}},
        {"nohup app", ApplicationCommand{"app", Args{}}},
        {"stdbuf -o L -eL app", ApplicationCommand{"app", Args{}}},
        {"ionice -c 3 app", ApplicationCommand{"app", Args{}}},
        {"taskset -c 0,1 app", ApplicationCommand{"app", Args{}}},
        {"chrt -i 0 app", ApplicationCommand{"app", Args{}}},
        {"env A=1 nice -- app", ApplicationCommand{"app", Args{}}},
        // What stays resident or hands the command on, and launchers with no command.
        {"dbus-run-session -- foo", std::nullopt},
        {"flock /tmp/l /app", std::nullopt},
        {"timeout 10 app", std::nullopt},
        {"/usr/bin/flatpak run --branch=stable --command=firefox org.mozilla.firefox @@u %u @@", std::nullopt},
        {"/snap/bin/firefox %u", ApplicationCommand{"/snap/bin/firefox", Args{}}}, // a link to snap: see the index
        {"pkexec app", std::nullopt},
        {"sudo app", std::nullopt},
        {"gtk-launch other", std::nullopt},
        // An interpreter's command, with its literal arguments.
        {"/x/electron 1", ApplicationCommand{"/x/electron", Args{"1"}}},
        {"wine /x/app.exe", ApplicationCommand{"wine", Args{"/x/app.exe"}}},
        {"java -jar /x/tool.jar %U", ApplicationCommand{"java", Args{"-jar", "/x/tool.jar"}}},
        {"env A=1 python3 %F", ApplicationCommand{"python3", Args{}}},
        {"/usr/bin/oosplash --writer", std::nullopt},
        {"ionice -p 12", std::nullopt},
        {"taskset -p 3 12", std::nullopt},
        {"nice", std::nullopt},
        {"nice -n", std::nullopt},
        {"setsid sh -c \"exec app\"", ApplicationCommand{"app", Args{}}},
        {"nice bash", std::nullopt},
    };
    // Launchers that exec are peeled off one after another, each with its own options and
    // operands. In \"nice --adjustment=5 setsid -f app\" both go and app remains, and for taskset
    // the operand 0,1 is skipped as well. With -p, ionice and taskset act on a running process, so
    // there is no command to find.
    for (const auto& c : cases) EXPECT_EQ(applicationCommand(c.exec), c.command) << c.exec;
}

TEST(DesktopEntries, ParsesOnlyTheDesktopEntryGroup) {
    // The second group repeats Exec and adds Hidden, so a parser that read on would return /other
    // and hidden instead of the values expected below.
    auto keys =
        parseDesktopEntry("# comment\n[Desktop Entry]\nType=Application\nExec=/opt/a\\sb/run %F\nNoDisplay=true\n"
                          "[Desktop Action new]\nExec=/other\nHidden=true\n");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->type, "Application");
    // The value is unescaped already, with \\s turned into a space, while the field code stays for
    // the command functions to handle.
    EXPECT_EQ(keys->exec, "/opt/a b/run %F");
    EXPECT_TRUE(keys->noDisplay);
    EXPECT_FALSE(keys->hidden);
    // Keys that stand before any group header do not make an entry, so the result is empty rather
    // than a set of defaults.
    EXPECT_FALSE(parseDesktopEntry("Type=Application\nExec=x\n"));
}

// An unknown escape keeps its backslash, and so does a backslash at the very end, where no
// character follows to pair it with. A doubled backslash becomes one.
TEST(DesktopEntries, UnescapesStringValues) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\\sb\\tc\\nd\\re", "a b\tc\nd\re"},
        {"back\\\\slash", "back\\slash"},
        {"kept\\;and\\x", "kept\\;and\\x"}, // not escapes of the string type
        {"trailing\\", "trailing\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unescapeDesktopValue(in), out) << in;
}

// A program in a folder of its own is represented by that folder. Directly in /usr/bin or /opt the
// folder belongs to many applications, so the result is the program's own path.
TEST(DesktopEntries, ApplicationFolderIsTheProgramItselfInSharedFolders) {
    EXPECT_EQ(applicationFolder("/usr/lib/firefox-esr/firefox-esr"), "/usr/lib/firefox-esr");
    EXPECT_EQ(applicationFolder("/opt/google/chrome/chrome"), "/opt/google/chrome");
    EXPECT_EQ(applicationFolder("/usr/bin/gnome-calculator"), "/usr/bin/gnome-calculator");
    EXPECT_EQ(applicationFolder("/opt/tool"), "/opt/tool");
}

// First builds the whole tree, then loads it once and queries it. Entries added here change the
// total checked at the end, and a further entry for an existing program can change which one
// byCommand picks.
TEST(DesktopEntries, IndexTakesEachIDFromTheFirstFolderAndResolvesPrograms) {
    test::TempDir dir;
    // Executables as their first bytes make them: a program, a script and an
    // application image's runtime.
    auto executable = [&](const std::string& path, const std::string& header) {
        std::string written = dir.write(path, header);
        ::chmod(written.c_str(), 0755);
        return written;
    };
    // Sixteen bytes long, so offset 8 exists and holds no image mark; the application image below
    // replaces that part.
    const std::string elf("\x7f"
                          "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                          16);
    std::string program = executable("App Folder/bin/run", elf);
    std::string other = executable("Other/tool", elf);
    ::symlink(program.c_str(), (dir / "bin-link").c_str());
    std::string user = dir.mkdir("user/applications"), system = dir.mkdir("system/applications");
    auto entry = [](const std::string& exec, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nExec=" + exec + "\n" + extra;
    };
    // Quoted because the link leads to a path in App Folder and the index must follow it: the
    // expected executable is the target, not bin-link. The system copy of this ID runs another
    // program, so a wrong folder order would show.
    dir.write("user/applications/org.example.App.desktop", entry("\"" + dir.path() + "/bin-link\" %U"));
    dir.write("system/applications/org.example.App.desktop", entry(other));
    // A subfolder becomes part of the ID, joined with a dash: vendor/tool.desktop is looked up as
    // vendor-tool.
    dir.write("system/applications/vendor/tool.desktop", entry("tool", "NoDisplay=true\n"));
    // A hidden entry still claims its ID, so the system copy written next must not appear in its
    // place.
    dir.write("user/applications/gone.desktop", "[Desktop Entry]\nType=Application\nExec=tool\nHidden=true\n");
    dir.write("system/applications/gone.desktop", entry(other));
    dir.write("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    dir.write("system/applications/missing.desktop", entry("/nonexistent/program"));
    // Shells name no program of their own: the one a plain command runs, or none.
    ::symlink("/bin/sh", (dir / "Other/shell").c_str());
    // Reaches the same file as vendor-tool but with the literal argument --flag, which is what
    // later tells the two apart.
    dir.write("user/applications/shell.desktop", entry("sh -c \"exec tool --flag\""));
    dir.write("user/applications/script.desktop", entry("/bin/sh -c \"sleep 1; exec tool\""));
    // The name shell is not a known one; that this is a shell shows only after the link to /bin/sh
    // is followed.
    dir.write("user/applications/linked.desktop", entry(dir.path() + "/Other/shell"));
    // A launcher reached through a link, as /snap/bin/NAME leads to snap.
    std::string snap = executable("Other/snap", elf);
    ::symlink(snap.c_str(), (dir / "Other/browser").c_str());
    dir.write("user/applications/browser_browser.desktop",
              entry("env BAMF_DESKTOP_FILE_HINT=x " + dir.path() + "/Other/browser %u"));
    // A script file and an application image run their application, as launchers do.
    dir.write("user/applications/started.desktop", entry(executable("Other/start.sh", "#!/bin/sh\nexec tool\n")));
    // Takes the first 8 bytes of the ELF start and puts the mark at offset 8, so the file is
    // recognised by content and not by its extension.
    std::string image = executable("Other/Tool.AppImage", elf.substr(0, 8) + std::string("AI\x02", 3));
    dir.write("user/applications/image.desktop", entry(image + " %U"));
    // An interpreter identifies an application by its whole command, and none without arguments.
    std::string python = executable("Other/python3", elf);
    dir.write("user/applications/py.desktop", entry("python3 /opt/app.py %F"));
    dir.write("user/applications/pyplain.desktop", entry("python3"));
    // Programs named by several entries: one alone identifies its application
    // whatever the arguments; of several plain ones, the one shown in menus.
    std::string files = executable("Other/files", elf), dup = executable("Other/dup", elf);
    std::string handler = executable("Other/handler", elf);
    // The only entry for this program, although it has a literal argument that the command queried
    // later lacks.
    dir.write("user/applications/files.desktop", entry("files --new-window %U"));
    dir.write("user/applications/dup1.desktop", entry("dup"));
    dir.write("user/applications/dup2.desktop", entry("dup %U"));
    // One that reaches the same program through env, first in name order, and
    // a wrapper's entry that names it after its own options.
    dir.write("user/applications/a-dup.desktop", entry("env DUP=1 dup %U"));
    std::string wrapper = executable("Other/wrapper", elf);
    // wrapper is no known launcher, so its options are not understood; dup is found among its
    // arguments as a program that exists.
    dir.write("user/applications/wrapped.desktop", entry("wrapper --fork dup %U"));
    dir.write("user/applications/handler.desktop", entry("handler %F"));
    // Equal to the handler entry once the field code is dropped, so NoDisplay has to decide
    // between them.
    dir.write("user/applications/handler-url.desktop", entry("handler %u", "NoDisplay=true\n"));

    // Folders come in order of precedence, and the second argument is the search path for bare
    // names such as tool and dup. It contains no sh, so the shell entries are recognised by name
    // alone.
    auto index = DesktopEntryIndex::load({user, system}, dir.path() + "/Other");
    const DesktopApp* app = index.byID("org.example.App");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->match, AppMatch::program);
    EXPECT_EQ(app->executable, program); // symbolic link resolved
    EXPECT_EQ(app->folder, dir.path() + "/App Folder/bin");
    // Both lookups return pointers into the same index, so comparing pointers proves that they
    // found the same entry.
    EXPECT_EQ(index.byCommand(program, {}), app);
    EXPECT_EQ(index.byCommand(program, {"file.txt"}), app);
    const DesktopApp* tool = index.byID("vendor-tool");
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->noDisplay);
    EXPECT_EQ(tool->executable, other);
    EXPECT_FALSE(index.byID("gone"));
    EXPECT_FALSE(index.byID("link"));
    EXPECT_FALSE(index.byID("missing"));
    // The same program with other arguments is another application.
    const DesktopApp* shell = index.byID("shell");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->executable, other);
    EXPECT_EQ(shell->arguments, std::vector<std::string>{"--flag"});
    // The entry whose arguments begin the command wins over one without arguments: --flag x goes
    // to shell, while an empty list or --other falls back to vendor-tool.
    EXPECT_EQ(index.byCommand(other, {}), tool);
    EXPECT_EQ(index.byCommand(other, {"--flag", "x"}), shell);
    EXPECT_EQ(index.byCommand(other, {"--other"}), tool);
    // The arguments do not match --new-window, but no other entry names this program, so it is
    // still the answer.
    EXPECT_EQ(index.byCommand(files, {"--gapplication-service"}), index.byID("files"));
    // Plain entries of one program: never none, the same one at every look,
    // one that names the program first before one that reaches it through env.
    EXPECT_EQ(index.byCommand(dup, {}), index.byID("dup1"));
    // A second index has objects of its own, so the ID is compared here instead of the pointer.
    EXPECT_EQ(DesktopEntryIndex::load({user, system}, dir.path() + "/Other").byCommand(dup, {})->id, "dup1");
    // A wrapper's entry is its unit's, and tells "is it running?" by the program it wraps.
    const DesktopApp* wrapped = index.byID("wrapped");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->match, AppMatch::unit);
    EXPECT_EQ(wrapped->wrapped, dup);
    // This lookup returns all candidates, including the wrapper's entry that byCommand must not
    // choose. They are sorted first, so the test does not depend on the order returned.
    std::vector<std::string> mayRun;
    for (const DesktopApp* a : index.mayRun(dup, {})) mayRun.push_back(a->id);
    std::sort(mayRun.begin(), mayRun.end());
    EXPECT_EQ(mayRun, (std::vector<std::string>{"a-dup", "dup1", "dup2", "wrapped"}));
    EXPECT_EQ(index.byCommand(handler, {"https://example.org"}), index.byID("handler"));
    // An interpreter's entry by its whole command.
    const DesktopApp* py = index.byID("py");
    ASSERT_TRUE(py);
    EXPECT_EQ(py->match, AppMatch::command);
    // Extra arguments after the entry's own are accepted, so -v does no harm. Another script or
    // none must give null: unlike an ordinary program, an interpreter has no fallback to its sole
    // entry.
    EXPECT_EQ(index.byCommand(python, {"/opt/app.py", "-v"}), py);
    EXPECT_EQ(index.byCommand(python, {"/opt/other.py"}), nullptr);
    EXPECT_EQ(index.byCommand(python, {}), nullptr);
    // Without arguments the entry stays in the index and can be found by ID, but it must not claim
    // whatever the interpreter happens to run.
    ASSERT_TRUE(index.byID("pyplain"));
    EXPECT_EQ(index.byID("pyplain")->match, AppMatch::none);
    // Entries that run a launcher are still found by their IDs, to open them
    // and for the units they are launched in.
    for (const char* id : {"script", "linked", "browser_browser", "started", "image"}) {
        const DesktopApp* found = index.byID(id);
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(found->match, AppMatch::unit) << id;
        EXPECT_EQ(found->executable, "") << id;
        EXPECT_EQ(found->folder, "") << id;
    }
    // /bin/sh is often a link itself, so its resolved path is the one to ask about. None of these
    // three may count as an application's program, or unrelated processes would be credited to an
    // entry.
    EXPECT_FALSE(index.hasProgram(*resolveProgram("/bin/sh", "")));
    EXPECT_FALSE(index.hasProgram(snap));
    EXPECT_FALSE(index.hasProgram(image));
    // Counts the entries that survive: the second copy of org.example.App, both copies of gone,
    // the link type and the missing program are left out, while entries matched by unit or by
    // nothing are included.
    EXPECT_EQ(index.apps().size(), 17u);
}

TEST(DesktopEntries, FoldersFollowTheXdgVariables) {
    test::ScopedEnv home("HOME", "/home/someone");
    {
        // With both variables absent the defaults apply: the folder under HOME first, then the two
        // system ones. The block ends these overrides before the next pair is set.
        test::ScopedEnv data("XDG_DATA_HOME", nullptr), dirs("XDG_DATA_DIRS", nullptr);
        EXPECT_EQ(DesktopEntryIndex::applicationFolders(),
                  (std::vector<std::string>{"/home/someone/.local/share/applications", "/usr/local/share/applications",
                                            "/usr/share/applications"}));
    }
    // A set XDG_DATA_HOME replaces the folder under HOME. In the list, the relative part is
    // dropped and the trailing slash of /a/ does not lead to a double one.
    test::ScopedEnv data("XDG_DATA_HOME", "/data"), dirs("XDG_DATA_DIRS", "/a/:relative:/b");
    EXPECT_EQ(DesktopEntryIndex::applicationFolders(),
              (std::vector<std::string>{"/data/applications", "/a/applications", "/b/applications"}));
}

} // namespace
} // namespace bw

namespace bw {
namespace {

// Tries the most specific key first and falls back step by step. The encoding is ignored, so
// de_CH.UTF-8@euro finds de_CH, de_DE falls back to de, and sr_RS@latin reaches sr@latin. Plain
// sr_RS must not take the latin name and gets the unmarked one. The key with empty brackets must
// not answer for an empty locale.
TEST(DesktopEntries, NameFollowsTheMessagesLocale) {
    auto keys = parseDesktopEntry(
        "[Desktop Entry]\nName=Sleeper\nName[de]=Schläfer\nName[de_CH]=Schlöfer\nName[sr@latin]=Spavač\n"
        "Name[]=Empty\n");
    ASSERT_TRUE(keys);
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"", "Sleeper"},
        {"C", "Sleeper"},
        {"de_DE.UTF-8", "Schläfer"},
        {"de_CH.UTF-8", "Schlöfer"},
        {"de_CH.UTF-8@euro", "Schlöfer"},
        {"sr_RS@latin", "Spavač"},
        {"sr_RS", "Sleeper"},
        {"fr_FR", "Sleeper"},
    };
    for (const auto& [locale, name] : rows) EXPECT_EQ(localizedName(*keys, locale), name) << locale;
}

} // namespace
} // namespace bw
