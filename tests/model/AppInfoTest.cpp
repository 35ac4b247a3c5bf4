/*
 * Checks how the application's names, version text, data folder and enclosing bundle are worked
 * out. The folder tests set environment variables through scoped guards and ask again after each
 * change, so they rely on the answers following the environment as it stands. The bundle test
 * builds real files and a symbolic link in a temporary folder, because its answers are compared
 * with resolved paths.
 */
#include "model/AppInfo.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

std::string cwd() {
    char buf[PATH_MAX];
    // getcwd gives null on failure, for instance when the path does not fit the buffer; the empty
    // text keeps a string from being built from null.
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

TEST(AppInfo, Identity) {
    EXPECT_EQ(AppInfo::name, "Brimwell");
    EXPECT_EQ(AppInfo::cliName, "brimwell");
    EXPECT_FALSE(AppInfo::bundleID.empty());
    EXPECT_EQ(AppInfo::version(), BW_BUILD_VERSION);
    EXPECT_EQ(AppInfo::versionFrom(""), "0.0.0-dev");
    EXPECT_EQ(AppInfo::versionFrom("1.2.3"), "1.2.3");
}

TEST(AppInfo, SupportFolderFollowsTheVariableUnchanged) {
    test::TempDir dir;
    struct Case {
        const char* value;
        std::string folder;
        std::string socket;
    };
    const Case cases[] = {
        {"/tmp/bw-test", "/tmp/bw-test", "/tmp/bw-test/agent.sock"},
        {"/tmp/bw-test/", "/tmp/bw-test/", "/tmp/bw-test/agent.sock"},
        {"/tmp/a/../b", "/tmp/a/../b", "/tmp/a/../b/agent.sock"}, // not normalised
        {"~/x", cwd() + "/~/x", cwd() + "/~/x/agent.sock"},       // no tilde expansion
        {"rel", cwd() + "/rel", cwd() + "/rel/agent.sock"},
        {"", cwd() + "/", cwd() + "/agent.sock"}, // present but empty still replaces the default
    };
    // Points the default somewhere else in every case, so an answer that ignored the variable
    // would differ from the expected folder.
    test::ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
    for (const auto& c : cases) {
        test::ScopedEnv env("BRIMWELL_SUPPORT_DIR", c.value);
        EXPECT_EQ(AppInfo::supportDirectory(), c.folder) << c.value;
        // Exactly one slash joins the name: "/tmp/bw-test" and "/tmp/bw-test/" give the same
        // socket path, though the folder text keeps its own ending.
        EXPECT_EQ(AppInfo::socketURL(), c.socket) << c.value;
    }
    test::ScopedEnv env("BRIMWELL_SUPPORT_DIR", (dir.path() + "/support").c_str());
    EXPECT_EQ(AppInfo::journalURL(), dir.path() + "/support/journal.jsonl");
    // Asking creates nothing.
    struct stat st {};
    EXPECT_NE(::stat((dir.path() + "/support").c_str(), &st), 0);
    EXPECT_NE(::stat((dir.path() + "/Brimwell").c_str(), &st), 0);
}

TEST(AppInfo, DefaultSupportFolderIsUnderTheDataHome) {
    test::ScopedEnv unset("BRIMWELL_SUPPORT_DIR", nullptr);
    {
        test::ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(AppInfo::supportDirectory(), "/data/home/Brimwell");
        EXPECT_EQ(AppInfo::socketURL(), "/data/home/Brimwell/agent.sock");
        EXPECT_EQ(AppInfo::journalURL(), "/data/home/Brimwell/journal.jsonl");
    }
    test::ScopedEnv home("HOME", "/home/u");
    // Unset, empty and relative values all fall back to HOME. The cast is needed because a bare
    // nullptr beside string literals leaves the list without a single element type.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        test::ScopedEnv env("XDG_DATA_HOME", xdg);
        EXPECT_EQ(AppInfo::supportDirectory(), "/home/u/.local/share/Brimwell") << (xdg ? xdg : "(unset)");
    }
    // The environment is read at every access.
    test::ScopedEnv later("BRIMWELL_SUPPORT_DIR", "/elsewhere");
    EXPECT_EQ(AppInfo::supportDirectory(), "/elsewhere");
}

TEST(AppInfo, EnclosingBundleRule) {
    test::TempDir dir;
    const std::string exe = dir.write("Applications/Brimwell.app/Contents/MacOS/Brimwell", "");
    const std::string upper = dir.write("Other/Brimwell.APP/Contents/MacOS/Brimwell", "");
    const std::string plain = dir.write("opt/tools/bin/brimwell", "");
    dir.mkdir("links");
    ASSERT_EQ(::symlink(exe.c_str(), (dir.path() + "/links/brimwell").c_str()), 0);
    char real[PATH_MAX];
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // resolved form.
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    const std::string root(real);

    EXPECT_EQ(AppInfo::enclosingBundle(exe), root + "/Applications/Brimwell.app");
    // The link lies outside the bundle, so the bundle is found only by following it to its target.
    EXPECT_EQ(AppInfo::enclosingBundle(dir.path() + "/links/brimwell"), root + "/Applications/Brimwell.app");
    // The suffix is matched by case: ".APP" does not count as a bundle.
    EXPECT_FALSE(AppInfo::enclosingBundle(upper));
    EXPECT_FALSE(AppInfo::enclosingBundle(plain));
    EXPECT_FALSE(AppInfo::enclosingBundle(dir.path() + "/missing"));
    // The test program itself is not inside a bundle.
    EXPECT_FALSE(AppInfo::appBundle());
}

} // namespace
} // namespace bw
