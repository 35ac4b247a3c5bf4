/*
 * Looks up folders from the environment first and falls back to defaults, returning an empty
 * string when no home is known. The XDG lookups share one helper and take the home folder as an
 * argument, so the caller decides which home applies.
 */
#include "platform/UserFolders.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace bw::UserFolders {
namespace {

std::string xdg(const char* variable, const std::string& home, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    if (home.empty()) return {};
    // A home of "/" would otherwise give "//.cache" instead of "/.cache".
    return home == "/" ? std::string("/") + fallback : home + "/" + fallback;
}

} // namespace

std::string home() {
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
    // entry.pw_dir points into buffer, and the return copies it before buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !entry.pw_dir) {
        return {};
    }
    return entry.pw_dir;
}

std::string dataHome(const std::string& home) { return xdg("XDG_DATA_HOME", home, ".local/share"); }
std::string cacheHome(const std::string& home) { return xdg("XDG_CACHE_HOME", home, ".cache"); }
std::string configHome(const std::string& home) { return xdg("XDG_CONFIG_HOME", home, ".config"); }

std::string temporaryDirectory() {
    const char* value = std::getenv("TMPDIR");
    if (value && value[0] == '/') return value;
    return "/tmp";
}

} // namespace bw::UserFolders
