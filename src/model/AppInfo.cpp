/*
 * Works out where the program lives and where its files go, from the environment, the file system
 * and the user database. socketURL() and journalURL() build on supportDirectory(), which picks a
 * base folder and falls back step by step; appBundle() passes the running executable's link to
 * enclosingBundle(). Failed lookups come back as an absent value or empty text, not as an error.
 */
#include "model/AppInfo.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {

std::string AppInfo::versionFrom(std::string_view buildVersion) {
    if (buildVersion.empty()) return "0.0.0-dev";
    return std::string(buildVersion);
}

std::string AppInfo::version() { return versionFrom(BW_BUILD_VERSION); }

static std::optional<std::string> resolved(const std::string& path) {
    // realpath() allocates the result when given no buffer, so free() must release it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

static std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::optional<std::string> AppInfo::enclosingBundle(const std::string& executablePath) {
    auto real = resolved(executablePath);
    if (!real) return std::nullopt;
    std::string candidate = *real;
    // /opt/X.app/Contents/MacOS/tool becomes /opt/X.app after three steps. Too short a path ends
    // at "/", whose last part is empty and has no extension.
    for (int i = 0; i < 3; ++i) candidate = parentOf(candidate);
    const auto slash = candidate.find_last_of('/');
    const std::string last = slash == std::string::npos ? candidate : candidate.substr(slash + 1);
    const auto dot = last.find_last_of('.');
    // A folder named just ".app" counts as having no extension.
    if (dot == std::string::npos || dot == 0 || last.substr(dot + 1) != "app") return std::nullopt;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return candidate;
}

std::optional<std::string> AppInfo::appBundle() { return enclosingBundle("/proc/self/exe"); }

static std::string currentFolder() {
    std::vector<char> buffer(PATH_MAX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) break;
        // ERANGE means the path is longer than the buffer; it grows fourfold, for at most four
        // tries.
        buffer.resize(buffer.size() * 4);
    }
    return std::string();
}

static std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system sets no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return std::string();
}

static std::string joined(const std::string& folder, std::string_view name) {
    // An empty folder leaves the name relative, and a folder ending in a slash gets no second one.
    if (folder.empty() || folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::string AppInfo::supportDirectory() {
    if (const char* value = std::getenv("BRIMWELL_SUPPORT_DIR"); value != nullptr) {
        std::string folder(value);
        if (!folder.empty() && folder.front() == '/') return folder;
        const std::string cwd = currentFolder();
        if (cwd.empty()) return folder;
        // An empty value gives the working folder with a trailing slash: /work becomes /work/.
        return folder.empty() ? joined(cwd, "") : joined(cwd, folder);
    }
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data = xdg;
    } else {
        data = joined(homeFolder(), ".local/share");
    }
    return joined(data, name);
}

std::string AppInfo::socketURL() { return joined(supportDirectory(), "agent.sock"); }

std::string AppInfo::journalURL() { return joined(supportDirectory(), "journal.jsonl"); }

} // namespace bw
