/*
 * Carries out desktop requests by asking the file manager over the session bus, by starting
 * detached programs, or by writing the autostart entry. Revealing an item and opening the Trash
 * try the bus first and fall back to xdg-open when there is no connection or no normal reply. The
 * login item keeps no state of its own: setLogin writes the text that autostartEntry builds, and
 * loginStatus rebuilds that text to compare it with the file.
 */
#include "app/MacActions.hpp"

#include "app/CLIInstaller.hpp"
#include "model/EnginePaths.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Subprocess.hpp"
#include "platform/TrashDirs.hpp"
#include "platform/UserFolders.hpp"
#include "system/FacilityProbe.hpp"

#include <QDBusMessage>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace bw::MacActions {
namespace {

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> out;
    // The list ends at a null entry, and environ itself may be null once the environment has been
    // cleared, so both are tested.
    for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
    return out;
}

std::string folderOfItem(const std::string& path) {
    // Trailing slashes go first, so "/a/b//" is looked up as "/a/b"; the size test keeps the
    // single slash of the root.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return AtomicFile::folderOf(trimmed);
}

bool isFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool startProgram(const std::string& program, const std::vector<std::string>& arguments) {
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
    if (found.isEmpty()) return false;
    SpawnRequest request;
    request.executable = found.toStdString();
    request.arguments = arguments;
    request.environment = currentEnvironment();
    request.workingDirectory = UserFolders::home();
    return spawnDetached(request).ok();
}

void reveal(const std::string& path, const Desktop& desktop) {
    const std::string item = EnginePaths().expand(path);
    if (desktop.bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        const QString uri = QUrl::fromLocalFile(QString::fromStdString(item)).toString(QUrl::FullyEncoded);
        // ShowItems takes a list of URIs and a startup ID; the ID is left empty.
        call << QStringList{uri} << QString();
        const QDBusMessage reply = desktop.bus.call(call, QDBus::Block, busTimeoutMs);
        // An error reply, which is also what a timeout yields, falls through to xdg-open.
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    (void)desktop.start("xdg-open", {folderOfItem(item)});
}

void open(const std::string& path, const Desktop& desktop) {
    const std::string item = EnginePaths().expand(path);
    // The empty test has to come first, because front() on an empty string is undefined.
    if (item.empty() || item.front() != '/') return;
    (void)desktop.start("xdg-open", {item});
}

void openTrash(const Desktop& desktop) {
    const std::string trash = TrashDirs::homeTrash();
    if (trash.empty()) return;
    // The file manager's own Trash view (with its restore), where one
    // answers on the bus.
    if (desktop.bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
        call << QStringList{QStringLiteral("trash:///")} << QString();
        const QDBusMessage reply = desktop.bus.call(call, QDBus::Block, busTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    const std::string files = TrashDirs::filesDir(trash);
    if (!isFolder(files)) return;
    (void)desktop.start("xdg-open", {files});
}

void startTerminal(const Desktop& desktop) { (void)desktop.start("x-terminal-emulator", {}); }

std::string fullDiskAccess() { return "Unknown"; }

bool openFullDiskAccess() { return false; }

void openTimeMachineSettings() { (void)FacilityProbe::openBackupTool(); }

void openStartupApplications() { (void)FacilityProbe::openStartupPanel(); }

std::string autostartPath() { return UserFolders::configHome(UserFolders::home()) + "/autostart/brimwell.desktop"; }

// Escapes in two passes, the Exec quoting first and the entry's string escapes second. The path
// /opt/a$b%c becomes "/opt/a\$b%%c" and then "/opt/a\\$b%%c", while one backslash in the path ends
// up as four.
std::string quoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The entry's string escapes come on top: every backslash is written twice.
    std::string written;
    for (const char c : quoted) {
        if (c == '\\') written += "\\\\";
        else written += c;
    }
    return written;
}

std::string autostartEntry(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brimwell\n"
           "Exec=" +
           quoteExecArgument(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginStatus loginStatus() {
    const auto executable = executablePath();
    if (!executable) return LoginStatus::notFound;
    auto text = AtomicFile::read(autostartPath(), 65536);
    if (!text || !*text) return LoginStatus::notRegistered;
    // The whole text is compared, so an entry edited by hand, or one written for an executable
    // that has since moved, counts as not registered. Changing autostartEntry has the same effect
    // on entries already on disk.
    return **text == autostartEntry(*executable) ? LoginStatus::enabled : LoginStatus::notRegistered;
}

Result<void, int> setLogin(bool on) {
    const std::string path = autostartPath();
    if (!on) {
        // A file that is already gone counts as success, so switching off twice is harmless.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errno);
        return {};
    }
    // The path is fetched and checked before anything is created, so these failures leave the disk
    // as it was.
    const auto executable = executablePath();
    if (!executable) return fail(ENOENT);
    // A path with a line break cannot be one Exec value.
    if (executable->find_first_of("\n\r") != std::string::npos) return fail(EINVAL);
    if (auto made = AtomicFile::makeFolders(AtomicFile::folderOf(path), 0700); !made) return fail(made.error());
    return AtomicFile::replace(path, autostartEntry(*executable), 0644);
}

} // namespace bw::MacActions
