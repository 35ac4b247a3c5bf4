/*
 * Computes the paths at which a user's Trash folders lie and maps such a folder back to the
 * directory it serves. Nothing here creates or opens a folder: apart from reading the environment,
 * the password database and the mode of a shared Trash, the work is on strings alone. An empty
 * string stands for "no home folder known" and runs from the password lookup through both
 * homeTrash overloads to the caller, who has to test for it.
 */
#include "platform/TrashDirs.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw::TrashDirs {
namespace {

// The returned string copies pw_dir, which points into the local buffer and would dangle
// otherwise.
std::string passwordHome() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !pw.pw_dir) {
        return {};
    }
    return pw.pw_dir;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string homeTrash(const std::string& home, const char* xdgDataHome) {
    if (xdgDataHome && xdgDataHome[0] == '/') return join(xdgDataHome, "Trash");
    if (home.empty() || home[0] != '/') return {};
    return join(home, ".local/share/Trash");
}

std::string homeTrash() {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? std::string(home) : passwordHome();
    return homeTrash(h, std::getenv("XDG_DATA_HOME"));
}

std::string filesDir(const std::string& trash) { return join(trash, "files"); }
std::string infoDir(const std::string& trash) { return join(trash, "info"); }

// Trailing slashes of the folder collapse but a lone "/" survives: "/a//" and "x" give "/a/x".
std::string join(const std::string& folder, const std::string& name) {
    std::string out = folder;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out != "/") out += '/';
    out += name;
    return out;
}

bool sharedTrashUsable(const std::string& mount) {
    struct stat st {};
    if (::lstat(join(mount, ".Trash").c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

std::vector<std::string> volumeTrashes(const std::string& mount, uid_t uid) {
    std::vector<std::string> out;
    std::string id = std::to_string(uid);
    if (sharedTrashUsable(mount)) out.push_back(join(join(mount, ".Trash"), id));
    out.push_back(join(mount, ".Trash-" + id));
    return out;
}

std::string topDirectoryOf(const std::string& trash) {
    std::string parent = parentOf(trash);
    // The prefix test takes "/mnt/.Trash-1000" to "/mnt"; "/mnt/.Trash/1000" fails it and is
    // recognised by its parent's name instead.
    if (nameOf(trash).rfind(".Trash-", 0) == 0) return parent;
    if (nameOf(parent) == ".Trash") return parentOf(parent);
    return parent;
}

} // namespace bw::TrashDirs
