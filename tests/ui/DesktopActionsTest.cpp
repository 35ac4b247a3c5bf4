// The shell's own desktop actions, run for real: "Open Backups" and "Open
// Startup Applications" start the program of the backup tool's and the
// panel's desktop entry. The entries are stand-ins in XDG_DATA_HOME whose
// programs write a file when they run.

#include "ui/DesktopActions.hpp"

#include "support/BusDaemon.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

bool appears(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DesktopActions, OpenBackupsAndOpenStartupApplicationsRunTheirEntriesPrograms) {
    test::TempDir dir;
    // The desktop's launch notices go to a bus of the test's own.
    test::BusDaemon bus;
    ASSERT_TRUE(bus.ready()) << "no private bus";
    test::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    test::ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").c_str());
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", dir.mkdir("system").c_str());
    test::ScopedEnv home("HOME", dir.path().c_str());

    struct Opener {
        const char* entryID;
        std::function<void()> click;
    };
    for (const Opener& opener :
         {Opener{"org.gnome.DejaDup", [] { DesktopActions::system().openTimeMachineSettings(); }},
          Opener{"gnome-session-properties", [] { DesktopActions::system().openStartupApplications(); }}}) {
        const std::string ran = dir / (std::string(opener.entryID) + ".ran");
        const std::string program =
            dir.write(std::string(opener.entryID) + ".sh", "#!/bin/sh\necho ran > '" + ran + "'\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        dir.write(std::string("data/applications/") + opener.entryID + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" + program + "\n");
        opener.click();
        EXPECT_TRUE(appears(ran)) << opener.entryID << ": its program did not run";
    }
}

} // namespace
} // namespace bw
