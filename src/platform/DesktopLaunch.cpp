/*
 * Launches desktop programs by two separate routes: GIO interprets a desktop entry, while an
 * absolute executable path goes to spawnDetached with a copy of this process's environment and the
 * user's home as working folder. Both reduce the outcome to a bool, dropping the error details.
 */
#include "platform/DesktopLaunch.hpp"

#include "platform/Subprocess.hpp"
#include "platform/UserFolders.hpp"

#include <gio/gdesktopappinfo.h>

extern char** environ;

namespace bw::DesktopLaunch {

bool entry(const std::string& desktopFile) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktopFile.c_str());
    if (!info) return false;
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    // GLib allocates the error on failure and leaves it to the caller to free.
    if (error) g_error_free(error);
    g_object_unref(info);
    return launched;
}

bool program(const std::string& executable, const std::vector<std::string>& arguments) {
    // A bare name is refused, since no search path is consulted here.
    if (executable.empty() || executable.front() != '/') return false;
    SpawnRequest request;
    request.executable = executable;
    request.arguments = arguments;
    for (char** e = environ; e && *e; ++e) request.environment.emplace_back(*e);
    request.workingDirectory = UserFolders::home();
    return spawnDetached(request).ok();
}

} // namespace bw::DesktopLaunch
