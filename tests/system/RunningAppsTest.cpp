#include "system/RunningApps.hpp"

#include "ProcessTestSupport.hpp"
#include "platform/ProcFs.hpp"
#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessReader.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace bw {
namespace {

// An installed application in a private XDG data folder: "myapp" (a copy of
// the system shell) in its own folder, with a helper program (a copy of
// sleep) beside it.
struct AppInDataHome {
    test::TempDir dir;
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir / "none").c_str()};
    std::string folder, app, helper;

    AppInDataHome() {
        folder = dir.mkdir("My App");
        app = folder + "/myapp";
        helper = folder + "/helper";
        std::filesystem::copy_file("/bin/dash", app);
        std::filesystem::copy_file("/bin/sleep", helper);
        std::filesystem::permissions(app, std::filesystem::perms::owner_all);
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        dir.write("data/applications/org.example.MyApp.desktop",
                  "[Desktop Entry]\nType=Application\nName=My App\nExec=\"" + app + "\" %U\n");
    }
    // The application, which starts its helper and waits.
    Subprocess start() const {
        auto child = Subprocess::spawn({app, {"-c", "\"$0\" 30 & wait", helper}, {}, "/"});
        if (!child) throw std::runtime_error("cannot start the application");
        return std::move(child).value();
    }
};

pid_t helperOf(pid_t parent) {
    for (int i = 0; i < 500; ++i) {
        auto pids = ProcessReader::pids();
        for (int32_t pid : pids.value_or(std::vector<int32_t>{})) {
            auto info = ProcessReader::info(pid);
            if (info && info->fields.ppid == parent && info->fields.comm == "helper") return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

TEST(RunningApps, DesktopApplicationIsAnInstanceAndOwnsItsHelper) {
    AppInDataHome installed;
    Subprocess app = installed.start();
    pid_t helper = helperOf(app.pid());
    ASSERT_GT(helper, 0);

    WorkspaceApps apps;
    auto snapshot = apps.snapshot();
    ASSERT_EQ(snapshot.idsByPID.count(app.pid()), 1u);
    EXPECT_EQ(snapshot.idsByPID[app.pid()], "org.example.MyApp");
    EXPECT_EQ(snapshot.idsByPID.count(helper), 0u);
    EXPECT_EQ(apps.runningBundleIDs().count("org.example.MyApp"), 1u);
    const RunningBundle* instance = nullptr;
    for (const auto& i : snapshot.instances) {
        if (i.pid == app.pid()) instance = &i;
    }
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->path, installed.folder);
    EXPECT_EQ(instance->uid, ::getuid());
    EXPECT_EQ(instance->startTicks, ProcFs::readStat(app.pid())->fields.startTicks);

    auto batch = ProcessReader::collectBatch(apps);
    ASSERT_TRUE(batch);
    std::optional<ProcessReading> appReading, helperReading;
    for (const auto& r : batch->readings) {
        if (r.pid == app.pid()) appReading = r;
        if (r.pid == helper) helperReading = r;
    }
    ASSERT_TRUE(appReading && helperReading);
    EXPECT_EQ(appReading->bundleID, "org.example.MyApp");
    EXPECT_EQ(appReading->startedAt, instance->startedAt);
    EXPECT_FALSE(appReading->memoryOwnerPID);
    EXPECT_EQ(helperReading->memoryOwnerPID, app.pid());
    EXPECT_FALSE(helperReading->bundleID);

    EXPECT_EQ(WorkspaceApps::applicationURL("org.example.MyApp"),
              installed.dir.path() + "/data/applications/org.example.MyApp.desktop");
    EXPECT_FALSE(WorkspaceApps::applicationURL("org.example.Missing"));
}

TEST(RunningApps, QuitReachesOnlyTheSampledRun) {
    AppInDataHome installed;
    Subprocess app = installed.start();
    ASSERT_GT(helperOf(app.pid()), 0);
    auto info = ProcessReader::info(app.pid());
    ASSERT_TRUE(info);

    ProcessSample sample;
    sample.pid = app.pid();
    sample.name = "myapp";
    sample.isCurrentUser = true;
    sample.startedAt = ProcessReader::startTime(*info);
    sample.bundleID = "org.example.MyApp";

    ProcessSample otherRun = sample;
    otherRun.startedAt = sample.startedAt.adding(0.000001);
    ProcessSample noBundle = sample;
    noBundle.bundleID.reset();
    ProcessSample otherUser = sample;
    otherUser.isCurrentUser = false;
    ProcessSample otherApp = sample;
    otherApp.bundleID = "org.example.Other";
    for (const auto& refused : {otherRun, noBundle, otherUser, otherApp}) {
        EXPECT_FALSE(WorkspaceApps::quit(refused));
    }
    EXPECT_FALSE(app.exited());

    EXPECT_TRUE(WorkspaceApps::quit(sample));
    ASSERT_TRUE(test::waitForState(app.pid(), "Z"));
    EXPECT_EQ(app.terminate(2.0), SIGTERM);
}

} // namespace
} // namespace bw
