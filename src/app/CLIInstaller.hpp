#pragma once
// The command-line link: `brimwell` in ~/.local/bin, a symbolic link to this
// very executable (the start-up dispatch runs the tool when started under
// that name). Installing never removes or replaces anything that is already
// at the link path; the user is told to remove it first. Qt-free; main thread.

#include "platform/Result.hpp"

#include <optional>
#include <string>

namespace bw::MacActions {

// What is at the link path.
struct CLIState {
    enum class Kind {
        otherCopy,    // a symbolic link to somewhere else; `destination` is its text as stored
        notInstalled, // nothing
        installed,    // a symbolic link whose text is exactly this executable's path
        otherFile,    // anything that is not a readable symbolic link
    };
    Kind kind = Kind::notInstalled;
    std::string destination; // otherCopy only

    static CLIState otherCopy(std::string destination) { return {Kind::otherCopy, std::move(destination)}; }
    static CLIState notInstalled() { return {Kind::notInstalled, {}}; }
    static CLIState installed() { return {Kind::installed, {}}; }
    static CLIState otherFile() { return {Kind::otherFile, {}}; }
    friend bool operator==(const CLIState&, const CLIState&) = default;
};

struct CLIInstallError {
    enum class Kind {
        existingEntry, // something else is at the link path
        missingBinary, // this executable's path cannot be read
        system,        // a folder or the link could not be made: `operation` and `code` (errno)
    };
    Kind kind = Kind::system;
    std::string operation; // "make-folder" or "make-link" for Kind::system
    int code = 0;

    // The sentence shown to the user; for a system failure the system's text for the error.
    std::string description() const;
    friend bool operator==(const CLIInstallError&, const CLIInstallError&) = default;
};

// <home>/.local/bin and <home>/.local/bin/brimwell, the home folder read afresh.
std::string cliDirectory();
std::string cliURL();

// This executable's path as /proc/self/exe names it; nothing when unreadable.
std::optional<std::string> executablePath();

// Installs the standard link to this executable.
Result<void, CLIInstallError> installCLI();
// Makes `directory` (missing folders 0755) and the link "brimwell" in it to
// `binary`. A link already there with exactly that text is success, unchanged.
Result<void, CLIInstallError> installCLI(const std::string& binary, const std::string& directory);

// The state of `link` (lstat and readlink only; the target is never followed).
// Without a binary, a readable link is otherCopy.
CLIState cliState(const std::optional<std::string>& binary, const std::string& link);
CLIState cliState();

// The line that puts ~/.local/bin on the search path of the given login
// shell's start-up file; the user's login shell from the password database
// when not given. Bash reads ~/.bashrc for interactive shells; a new
// ~/.bash_profile would make login shells skip ~/.profile, so bash gets
// ~/.bashrc; fish gets ~/.config/fish/config.fish. Every other shell, and no
// shell, gets ~/.zshrc.
std::string pathFixCommand(const std::optional<std::string>& loginShell);
std::string pathFixCommand();

// The command that registers `executable` (quoted for a POSIX shell) as the
// MCP server "brimwell" with the agent client; this executable when not given,
// the tool's name when that cannot be read.
std::string mcpCommand(const std::optional<std::string>& executable);
std::string mcpCommand();

} // namespace bw::MacActions
