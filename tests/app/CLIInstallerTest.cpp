/*
 * Exercises the link that makes the application callable from a shell: creating it, classifying
 * what already sits at its path, and building the command lines shown to the user. The install
 * tests work inside a temporary folder, and those that rely on the default location point HOME at
 * it first. They then compare the returned state or error with what is really on disk. The command
 * line tests compare text, and one of them runs a real shell to prove the quoting.
 */
#include "app/CLIInstaller.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using MacActions::CLIInstallError;
using MacActions::CLIState;

// Follows links and drops the file type bits, leaving the mode and the special bits. A function
// that returns a value cannot use ASSERT_EQ, so a failed stat is reported and the zeroed struct
// yields 0.
mode_t permissions(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(CLIInstaller, InstallsIntoAFreshHomeAndAgainWithoutChange) {
    test::TempDir home;
    // Must come before cliURL and cliDirectory are called, because the location is expected under
    // this HOME; otherwise the test would touch the real home folder.
    test::ScopedEnv env("HOME", home.path().c_str());
    const std::string binary = home.write("app/Brimwell", "binary");
    const std::string link = MacActions::cliURL();
    EXPECT_EQ(link, home.path() + "/.local/bin/brimwell");
    EXPECT_EQ(MacActions::cliState(binary, link), CLIState::notInstalled());

    ASSERT_TRUE(MacActions::installCLI(binary, MacActions::cliDirectory()));
    EXPECT_EQ(fs::read_symlink(link), binary);
    EXPECT_EQ(MacActions::cliState(binary, link), CLIState::installed());
    // Both missing folders were made, readable by everyone.
    EXPECT_EQ(permissions(home.path() + "/.local") & 0755, 0755u);
    // The mask ignores write permission for group and others, so a folder made as 0775 passes as
    // well, while 0700 fails.
    EXPECT_EQ(permissions(home.path() + "/.local/bin") & 0755, 0755u);

    // lstat describes the link itself. With stat both readings would give the inode of the binary,
    // and a replaced link would go unnoticed.
    struct stat before {};
    ASSERT_EQ(::lstat(link.c_str(), &before), 0);
    ASSERT_TRUE(MacActions::installCLI(binary, MacActions::cliDirectory()));
    struct stat after {};
    ASSERT_EQ(::lstat(link.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the link was replaced";

    // Another copy of the application sees this link as someone else's.
    EXPECT_EQ(MacActions::cliState(home.path() + "/other/Brimwell", link), CLIState::otherCopy(binary));
    // With no known path of its own, the application cannot claim the link, so even a correct one
    // is reported as another copy, together with its text.
    EXPECT_EQ(MacActions::cliState(std::nullopt, link), CLIState::otherCopy(binary));
}

// Three kinds of entry occupy the link path in turn: a regular file, a link to another place and a
// folder. Each must make the install fail and still be there afterwards.
TEST(CLIInstaller, NeverReplacesWhatIsThere) {
    test::TempDir home;
    const std::string directory = home.mkdir("bin");
    const std::string binary = home.write("app/Brimwell");
    const std::string link = directory + "/brimwell";

    home.write("bin/brimwell", "someone's script");
    EXPECT_EQ(MacActions::cliState(binary, link), CLIState::otherFile());
    auto refused = MacActions::installCLI(binary, directory);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CLIInstallError::Kind::existingEntry);
    // The message names the usual location even though this test installs into a different folder,
    // so the text does not depend on the directory argument.
    EXPECT_EQ(refused.error().description(), "A file already exists at ~/.local/bin/brimwell.");
    EXPECT_EQ(test::slurp(link), "someone's script");

    fs::remove(link);
    // The target is never created, so a check that follows links would find nothing here. The
    // refusal depends on looking at the link entry itself.
    fs::create_symlink(home.path() + "/old/Brimwell", link);
    refused = MacActions::installCLI(binary, directory);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CLIInstallError::Kind::existingEntry);
    EXPECT_EQ(fs::read_symlink(link), home.path() + "/old/Brimwell");

    fs::remove(link);
    fs::create_directory(link);
    EXPECT_EQ(MacActions::cliState(binary, link), CLIState::otherFile());
    EXPECT_FALSE(MacActions::installCLI(binary, directory));
    EXPECT_TRUE(fs::is_directory(link));
}

// The link text is compared with the binary's path character by character, without resolving or
// normalising either. A link therefore counts as installed even if its target is missing, and as
// another copy if it merely leads to the same place.
TEST(CLIInstaller, StateLooksOnlyAtTheLinkText) {
    test::TempDir tmp;
    const std::string binary = tmp.path() + "/app/Brimwell"; // never made: a dangling link still counts
    struct Row {
        const char* name;
        std::string destination;
        CLIState state;
    };
    // The "through another link" row points here. Resolving it would arrive at the binary's path,
    // yet the expected state carries this intermediate path.
    const std::string viaLink = tmp.path() + "/via";
    fs::create_symlink(binary, viaLink);
    const std::vector<Row> rows = {
        {"dangling but exact", binary, CLIState::installed()},
        {"relative text", "app/Brimwell", CLIState::otherCopy("app/Brimwell")},
        {"through another link", viaLink, CLIState::otherCopy(viaLink)},
        {"trailing slash", binary + "/", CLIState::otherCopy(binary + "/")},
    };
    for (const auto& row : rows) {
        // The row name doubles as the file name, so the names must differ from each other and
        // contain no slash.
        const std::string link = tmp.path() + "/" + row.name;
        fs::create_symlink(row.destination, link);
        EXPECT_EQ(MacActions::cliState(binary, link), row.state) << row.name;
    }
}

// A regular file stands where the parent folder should be, so making the folder below it fails
// with ENOTDIR. The error has to keep the failed step and the errno value, from which the
// description takes the system's own wording.
TEST(CLIInstaller, FolderThatCannotBeMadeIsTheSystemsError) {
    test::TempDir home;
    home.write(".local", "a file where a folder belongs");
    auto result = MacActions::installCLI(home.write("Brimwell"), home.path() + "/.local/bin");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CLIInstallError{CLIInstallError::Kind::system, "make-folder", ENOTDIR}));
    EXPECT_EQ(result.error().description(), std::strerror(ENOTDIR));
}

// Without arguments, the install uses the path of the running executable, here the test program,
// and the default folder under HOME.
TEST(CLIInstaller, InstallsThisExecutable) {
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path().c_str());
    ASSERT_TRUE(MacActions::installCLI());
    const auto self = MacActions::executablePath();
    ASSERT_TRUE(self);
    EXPECT_EQ(fs::read_symlink(MacActions::cliURL()), *self);
    EXPECT_EQ(MacActions::cliState(), CLIState::installed());
}

TEST(CLIInstaller, PathLineNamesTheShellsStartupFile) {
    // The single quotes keep the shell from expanding $HOME and $PATH when echo runs, so the
    // startup file receives the variables and not their present values.
    const std::string prefix = R"(echo 'export PATH="$HOME/.local/bin:$PATH"' >> )";
    ASSERT_EQ(prefix.size(), 47u);
    struct Row {
        std::optional<std::string> shell;
        const char* file;
    };
    // The folder in front of bash makes no difference, but a bare "bash" without a path is not
    // recognised. That case, an unknown shell and a missing one share the zsh file as the default.
    const std::vector<Row> rows = {
        {"/bin/bash", "~/.bashrc"}, {"/usr/local/bin/bash", "~/.bashrc"},
        {"/bin/zsh", "~/.zshrc"},   {"/usr/bin/fish", "~/.config/fish/config.fish"},
        {"/bin/dash", "~/.zshrc"},  {"bash", "~/.zshrc"},
        {std::nullopt, "~/.zshrc"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MacActions::pathFixCommand(row.shell), prefix + row.file) << row.shell.value_or("(none)");
}

// A shell reads the quoted path back exactly as it was.
TEST(CLIInstaller, MCPLineQuotesThePathForAShell) {
    // Between them the paths hold a space, single quotes, a command substitution, backticks and a
    // trailing backslash, which a shell would split, expand or misread if the quoting failed.
    for (const std::string path : {"/opt/Brim well/Brimwell", "/home/o'neil/it's/Brimwell", "/x/$(touch y)`z`\\"}) {
        const std::string line = MacActions::mcpCommand(path);
        const std::string head = "claude mcp add brimwell -- ";
        ASSERT_EQ(line.substr(0, head.size()), head);
        ASSERT_EQ(line.substr(line.size() - 4), " mcp");
        const std::string quoted = line.substr(head.size(), line.size() - head.size() - 4);
        // printf with %s adds no newline, so the output can be compared with the path directly. If
        // the quoting let a space split the path, the pieces would be printed without it and the
        // comparison would fail.
        const std::string script = "printf %s " + quoted;
        std::string out;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        // The child sends its standard output into the pipe and leaves through _exit if the shell
        // cannot start, so it never carries on with the tests. The parent has to close its own
        // write end before reading, or read would never report the end of the data.
        if (child == 0) {
            ::dup2(fds[1], 1);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        // Collecting the child keeps each round from leaving a zombie process behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(out, path);
    }
    // Without a path the command falls back to the plain program name, still quoted, and leaves it
    // to PATH to find it.
    EXPECT_EQ(MacActions::mcpCommand(std::nullopt), "claude mcp add brimwell -- 'brimwell' mcp");
}

} // namespace
} // namespace bw
