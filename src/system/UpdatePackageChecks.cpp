/*
 * Finds Homebrew or npm in a list of folders, runs it and turns its output into update rows.
 * packageUpdates drives one check: it picks the tool, builds the environment, asks for the prefix,
 * runs the outdated listing and hands the text to brew() or npm(). The order matters, since the
 * prefix goes into the rows and, for npm, into the environment of the listing. A failed step ends
 * the check with one notChecked row, except the cask information, whose failure only changes the
 * help text. npm also works in a private temporary folder that is removed when the check returns.
 */
#include "model/FSPath.hpp"
#include "platform/Random.hpp"
#include "platform/Unicode.hpp"
#include "platform/UniqueFd.hpp"
#include "system/UpdatePackages.hpp"
#include "system/UpdateText.hpp"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::UpdateChecks {

const std::vector<std::string> brewOutdated = {"outdated", "--greedy", "--json=v2"};
const std::vector<std::string> brewInfo = {"info", "--cask", "--installed", "--json=v2"};
const std::vector<std::string> npmOutdated = {"outdated", "-g", "--json"};

namespace {

// How deep the removal of npm's private folder descends (its cache is a few
// levels deep); anything deeper is left in place.
constexpr int maxRemovalDepth = 32;

// stat follows symbolic links, so a linked tool counts by its target. The regular-file test is
// needed because a searchable folder passes X_OK too.
bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Removes `name` in the folder `parent` and, for a folder, everything in it,
// never following a symbolic link: links are removed, not their targets.
// Errors are ignored; what cannot be removed stays.
void removeEntry(int parent, const char* name, int depth) {
    // Removes files and links at once. A folder makes this call fail and falls through to the
    // descent below; an entry that is already gone needs no more work.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
    if (depth >= maxRemovalDepth) return;
    UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return;
    // closedir closes the descriptor it was given, so the listing gets a duplicate and `folder`
    // stays open for the recursive calls.
    const int listFd = ::dup(folder.get());
    if (listFd < 0) return;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return;
    }
    // The names are collected before anything is removed, so the folder does not change while
    // readdir walks it, and the listing is closed before the recursion goes deeper.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..") names.emplace_back(entryName);
    }
    ::closedir(listing);
    for (const std::string& entryName : names) removeEntry(folder.get(), entryName.c_str(), depth + 1);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Works from the parent folder's descriptor, because removeEntry removes by name within an open
// folder. When the parent cannot be opened, nothing is removed.
void removeTree(const std::string& path) {
    UniqueFd parent(::open(FSPath::parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent) removeEntry(parent.get(), FSPath::name(path).c_str(), 0);
}

std::string temporaryFolder(const PackageCheckSetup& setup) {
    if (!setup.temporaryFolder.empty()) return setup.temporaryFolder;
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls through to /tmp, so the result does not depend on
    // the working directory.
    if (tmpdir != nullptr && tmpdir[0] == '/') return FSPath::normalize(tmpdir);
    return "/tmp";
}

// Removes npm's private folder when the check ends, on every path.
class PrivateFolder {
public:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
    ~PrivateFolder() { removeTree(path_); }
    // Not copyable: the destructor of a copy would remove the folder while the original still
    // stands for it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

private:
    std::string path_;
};

Result<void, UpdateError> writeEmptyFile(const std::string& path) {
    // O_EXCL makes an existing file an error instead of reusing its content, so the configuration
    // file is known to be new and empty.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(UpdateError(FileSystemError{errno}));
    return {};
}

// A row about the check itself rather than a package: the source doubles as the name.
UpdateRow wholeCheckRow(const std::string& source, UpdateState state, std::optional<std::string> reason = {}) {
    UpdateRow row(source, source, state);
    row.reason = std::move(reason);
    return row;
}

std::string homebrewHelp(const std::string& prefix) {
    return "Checked " + prefix + " against the local Homebrew index.";
}

} // namespace

std::vector<std::string> standardToolFolders() {
    return {"/opt/homebrew/bin", "/usr/local/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/bin"};
}

// The tool's folder leads PATH so that npm, a script started through node, finds the node that
// packageUpdates saw beside it.
CommandEnvironment packageEnvironment(const std::string& binDirectory, const std::string& home) {
    return {{"PATH", binDirectory + ":/usr/bin:/bin:/usr/sbin:/sbin"},
            {"HOME", home},
            {"LC_ALL", "C"},
            {"HOMEBREW_NO_AUTO_UPDATE", "1"},
            {"HOMEBREW_NO_ANALYTICS", "1"}};
}

Result<CommandEnvironment, UpdateError> npmEnvironment(CommandEnvironment environment, const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0) return fail(UpdateError(FileSystemError{errno}));
    const std::string user = directory + "/user.npmrc";
    const std::string global = directory + "/global.npmrc";
    for (const std::string& file : {user, global}) {
        if (auto written = writeEmptyFile(file); !written) {
            // The error already holds its errno value, so the system calls of the removal cannot
            // change what is returned.
            removeTree(directory);
            return fail(written.error());
        }
    }
    environment["NPM_CONFIG_CACHE"] = directory;
    // Pointing both configuration levels at empty files keeps the user's own .npmrc, which HOME
    // would lead to, from altering the result.
    environment["NPM_CONFIG_USERCONFIG"] = user;
    environment["NPM_CONFIG_GLOBALCONFIG"] = global;
    environment["NPM_CONFIG_UPDATE_NOTIFIER"] = "false";
    return environment;
}

bool usablePrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.front() != '/' || FSPath::normalize(prefix) != prefix) return false;
    // Shared system folders are never a package prefix.
    const std::string_view first = prefix.substr(1, prefix.find('/', 1) - 1);
    // Compares the whole first component: "/var/lib" gives "var" and is refused, while "/variant"
    // passes. For "/opt" no second slash is found, and substr cuts the oversized count down to the
    // end, giving "opt".
    if (first == "tmp" || first == "var" || first == "etc") return false;
    return !Unicode::hasControlOrFormat(prefix);
}

std::vector<UpdateRow> packageUpdates(bool npm, bool enabled, const std::string& home, const PackageCheckSetup& setup) {
    const std::string source = npm ? "npm" : "Homebrew";
    const std::string tool = npm ? "npm" : "brew";
    auto notChecked = [&](std::string reason) {
        return std::vector<UpdateRow>{wholeCheckRow(source, UpdateState::notChecked, std::move(reason))};
    };
    if (!enabled) return notChecked("disabled in settings");

    std::optional<std::string> folder;
    for (const std::string& candidate : setup.folders) {
        // The first folder that fits wins, so the order of setup.folders decides between several
        // installations. For npm, a folder without node beside it is passed over.
        if (!isExecutableFile(candidate + "/" + tool)) continue;
        if (npm && !isExecutableFile(candidate + "/node")) continue;
        folder = candidate;
        break;
    }
    if (!folder) return notChecked("tool unavailable in standard locations");
    const std::string executable = *folder + "/" + tool;
    CommandEnvironment environment = packageEnvironment(*folder, home);

    // Declared outside the branch so that the folder outlives the commands below, which use it as
    // npm's cache. It is filled only after npmEnvironment succeeds, as that function cleans up
    // after its own failures.
    std::optional<PrivateFolder> privateFolder;
    if (npm) {
        const std::string directory = temporaryFolder(setup) + "/brimwell-npm-" + Random::uuidText();
        auto withNpm = npmEnvironment(std::move(environment), directory);
        if (!withNpm) return notChecked(failure(withNpm.error()));
        privateFolder.emplace(directory);
        environment = std::move(withNpm).value();
    }

    const FixedCommand prefixCommand{executable, npm ? std::vector<std::string>{"prefix", "-g"}
                                                     : std::vector<std::string>{"--prefix"}};
    auto prefixRun = prefixCommand.run(setup.prefixTimeout, environment, FixedCommand::defaultLimit);
    if (!prefixRun) return notChecked(failure(prefixRun.error()));
    const std::string printed = prefixRun->text();
    const std::string prefix(UpdateText::trimmedBlanksAndBreaks(printed));
    if (prefixRun->status != 0 || !usablePrefix(prefix)) return notChecked("could not determine the checked prefix");
    // Ties the listing to the prefix just checked, the same one that the rows and their commands
    // name.
    if (npm) environment["NPM_CONFIG_PREFIX"] = prefix;

    const FixedCommand listing{executable, npm ? npmOutdated : brewOutdated};
    auto listed = listing.run(setup.listingTimeout, environment, FixedCommand::defaultLimit);
    if (!listed) return notChecked(failure(listed.error()));
    // npm outdated exits with 1 when it finds outdated packages, so that code alone is let through
    // for npm. For Homebrew any code but 0 ends the check.
    if (listed->status != 0 && !(npm && listed->status == 1)) {
        return notChecked("tool exited with code " + std::to_string(listed->status));
    }
    if (!npm && !UpdateText::trimmedBlanksAndBreaks(listed->errorText()).empty()) {
        return notChecked("Homebrew reported an error while reading the local index");
    }

    // The qualified name is needed because the parameter `npm` hides the function. Homebrew is
    // read with no known self-updating casks at first; they are looked up below only if a cask is
    // listed.
    auto read =
        npm ? UpdateChecks::npm(listed->stdout, executable, prefix) : brew(listed->stdout, executable, prefix, {});
    if (!read) return notChecked(failure(read.error()));
    std::vector<UpdateRow> rows = std::move(read).value();

    const bool hasCasks =
        std::any_of(rows.begin(), rows.end(), [](const UpdateRow& row) { return row.packageKind == "cask"; });
    if (!npm && hasCasks) {
        auto info =
            FixedCommand{executable, brewInfo}.run(setup.caskInfoTimeout, environment, FixedCommand::defaultLimit);
        std::optional<std::set<std::string>> selfUpdating;
        if (info && info->status == 0) {
            if (auto tokens = brewAutoUpdating(info->stdout)) selfUpdating = std::move(tokens).value();
        }
        if (selfUpdating) {
            // Reads the same listing again, now with the tokens, so that rows of self-updating
            // casks gain their remark. No second outdated run is needed.
            auto again = brew(listed->stdout, executable, prefix, *selfUpdating);
            if (!again) return notChecked(failure(again.error()));
            rows = std::move(again).value();
        } else {
            for (UpdateRow& row : rows) {
                if (row.packageKind == "cask") row.help = homebrewHelp(prefix) + " Self-update status is unknown.";
            }
        }
    }

    // Covers npm's exit code 1 without any package, such as an empty object: this must not be
    // shown as nothing outdated.
    if (listed->status != 0 && rows.empty()) return notChecked("tool reported an error");
    if (!rows.empty()) return rows;
    UpdateRow none = wholeCheckRow(source, UpdateState::noOutdated);
    none.executable = executable;
    none.prefix = prefix;
    if (!npm) none.help = homebrewHelp(prefix);
    return {none};
}

} // namespace bw::UpdateChecks
