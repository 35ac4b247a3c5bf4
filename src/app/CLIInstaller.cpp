/*
 * Creates and inspects the command-line link and builds the shell lines offered to the user.
 * Installing and state checks both compare the link's stored text with the path from
 * /proc/self/exe, without resolving either. The overloads without parameters fill in this
 * executable, the standard folder or the login shell and pass them to the ones that do the work.
 */
#include "app/CLIInstaller.hpp"

#include "model/AppInfo.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/UserFolders.hpp"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw::MacActions {
namespace {

// The text of a symbolic link, or nothing. Link texts longer than 64 KiB are
// not ours and read as unreadable.
std::optional<std::string> linkText(const std::string& path) {
    // readlink cuts long text silently and adds no terminator, so only a result shorter than the
    // buffer is known to be complete. A text of exactly 256 bytes fills the first buffer and is
    // read again with 1024.
    for (std::size_t size = 256; size <= 65536; size *= 4) {
        std::vector<char> buffer(size);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::string joined(const std::string& folder, std::string_view name) {
    if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::optional<std::string> passwordShell() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
    // shell string points into the local buffer and must be copied out before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !entry.pw_shell ||
        entry.pw_shell[0] == '\0')
        return std::nullopt;
    return std::string(entry.pw_shell);
}

} // namespace

std::string CLIInstallError::description() const {
    switch (kind) {
    case Kind::existingEntry: return "A file already exists at ~/.local/bin/brimwell.";
    case Kind::missingBinary: return "Brimwell could not find its executable.";
    case Kind::system: break;
    }
    return std::strerror(code);
}

std::string cliDirectory() { return joined(UserFolders::home(), ".local/bin"); }

std::string cliURL() { return joined(cliDirectory(), AppInfo::cliName); }

std::optional<std::string> executablePath() {
    auto path = linkText("/proc/self/exe");
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
}

Result<void, CLIInstallError> installCLI() {
    const auto binary = executablePath();
    if (!binary) return fail(CLIInstallError{CLIInstallError::Kind::missingBinary, {}, 0});
    return installCLI(*binary, cliDirectory());
}

Result<void, CLIInstallError> installCLI(const std::string& binary, const std::string& directory) {
    if (auto made = AtomicFile::makeFolders(directory, 0755); !made)
        return fail(CLIInstallError{CLIInstallError::Kind::system, "make-folder", made.error()});
    const std::string link = joined(directory, AppInfo::cliName);
    // Creating the link first, without looking beforehand, leaves no gap between check and
    // creation: symlink fails if the name is taken and never overwrites.
    if (::symlink(binary.c_str(), link.c_str()) == 0) return {};
    // Saved at once, because the readlink inside linkText may overwrite errno.
    const int error = errno;
    // Already ours: nothing to do. Anything else stays exactly as it is.
    if (const auto existing = linkText(link); existing && *existing == binary) return {};
    if (error == EEXIST) return fail(CLIInstallError{CLIInstallError::Kind::existingEntry, {}, 0});
    return fail(CLIInstallError{CLIInstallError::Kind::system, "make-link", error});
}

CLIState cliState(const std::optional<std::string>& binary, const std::string& link) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone still counts as an entry. Any
    // lstat failure, such as a missing folder, reads as not installed.
    if (::lstat(link.c_str(), &st) != 0) return CLIState::notInstalled();
    if (!S_ISLNK(st.st_mode)) return CLIState::otherFile();
    auto text = linkText(link);
    if (!text) return CLIState::otherFile();
    // Compares text only: a relative link that leads to this same executable is reported as
    // another copy.
    if (binary && *binary == *text) return CLIState::installed();
    return CLIState::otherCopy(std::move(*text));
}

CLIState cliState() { return cliState(executablePath(), cliURL()); }

std::string pathFixCommand(const std::optional<std::string>& loginShell) {
    const std::string shell = loginShell.value_or("/bin/zsh");
    // The leading slash in the names makes the whole last path component match: /usr/bin/bash ends
    // with "/bash", /bin/rbash does not.
    auto endsWith = [&shell](std::string_view name) {
        return shell.size() >= name.size() && shell.compare(shell.size() - name.size(), name.size(), name) == 0;
    };
    // fish joins a quoted PATH with colons and its export splits it again,
    // so the same line serves there.
    const char* file = endsWith("/bash") ? "~/.bashrc" : endsWith("/fish") ? "~/.config/fish/config.fish" : "~/.zshrc";
    // The single quotes keep $HOME and $PATH unexpanded in the file, so they are evaluated each
    // time a shell reads it.
    return std::string(R"(echo 'export PATH="$HOME/.local/bin:$PATH"' >> )") + file;
}

std::string pathFixCommand() { return pathFixCommand(passwordShell()); }

std::string mcpCommand(const std::optional<std::string>& executable) {
    const std::string path = executable.value_or(std::string(AppInfo::cliName));
    std::string quoted = "'";
    for (const char c : path) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: /opt/it's becomes '/opt/it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    return "claude mcp add brimwell -- " + quoted + " mcp";
}

std::string mcpCommand() { return mcpCommand(executablePath()); }

} // namespace bw::MacActions
