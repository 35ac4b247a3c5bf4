/*
 * Checks the three steps by which simulator data is obtained: running a tool under limits, turning
 * its output into a developer folder, and decoding a JSON device list into the ids of unavailable
 * devices. Decoding and folder parsing are tested on literal text, and the tool runner on small
 * shell scripts written to a temporary folder. Each step gives an empty optional for input or a
 * run it does not accept.
 */
#include "spots/SimulatorList.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace bw {
namespace {

TEST(SimulatorList, DecodeAndUnavailableDevices) {
    auto list = SimulatorList::decode(R"({"devices":{
        "com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
            {"udid":"aaaa-1","isAvailable":false,"name":"iPhone"},
            {"udid":"BBBB-2","isAvailable":true}],
        "com.apple.CoreSimulator.SimRuntime.iOS-16-0":[{"udid":"cccc-3","isAvailable":false}]}})");
    ASSERT_TRUE(list);
    // Ids are gathered across both runtimes and put in upper case, so "aaaa-1" comes out as
    // "AAAA-1". BBBB-2 is available and stays out.
    EXPECT_EQ(list->unavailable(), (std::set<std::string>{"AAAA-1", "CCCC-3"}));
    // One device with a missing or mistyped field refuses the whole list, so the caller does not
    // get a result that silently lacks a device.
    for (const std::string bad : {
             R"({"devices":{"r":[{"udid":"a"}]}})",          // no isAvailable
             R"({"devices":{"r":[{"isAvailable":false}]}})", // no udid
             R"({"devices":{"r":[{"udid":"a","isAvailable":"no"}]}})",
             R"({"runtimes":[]})",
             R"({"devices":[]})",
             "not json",
         })
        EXPECT_FALSE(SimulatorList::decode(bad)) << bad;
}

TEST(SimulatorList, DeveloperFolders) {
    // Blanks and a closing slash around the path are trimmed, and some parent folder must end in
    // .app, in either case. Control characters, line separators and invalid UTF-8 inside the path
    // refuse it. The case with a NUL passes its length explicitly, since a plain literal would end
    // at the NUL.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/Applications/Xcode.app/Contents/Developer\n", "/Applications/Xcode.app/Contents/Developer"},
        {"  /Applications/Xcode-beta.APP/Contents/Developer/ \r\n", "/Applications/Xcode-beta.APP/Contents/Developer"},
        {"/Library/Developer/CommandLineTools\n", std::nullopt}, // not inside an application bundle
        {"/Applications/Xcode.app\n", std::nullopt},             // the bundle must not be the last part
        {"/Applications/.app/Developer", std::nullopt},          // four characters only
        {"Applications/Xcode.app/Contents/Developer", std::nullopt},
        {"/Applications/Xcode.app/Contents\n/Developer", std::nullopt},
        {"/Applications/Xcode.app/Contents\u2028/Developer", std::nullopt},
        {std::string("/Applications/Xcode.app/Con\0tents/Developer", 42), std::nullopt},
        {"/Applications/Xcode.app/\xff/Developer", std::nullopt},
        {"/Applications/Xcode.app/Developer\t/", std::nullopt}, // blank left at the end
        {"/Applications/Xcode.app/Developer \u2003/.\n", std::nullopt},
        {"/Applications/Xcode.app/ Developer/", "/Applications/Xcode.app/ Developer"}, // blank inside is kept
        {"", std::nullopt},
    };
    for (const auto& [output, folder] : cases) EXPECT_EQ(SimulatorList::developerFolder(output), folder) << output;
}

// The tool runner hands back standard output only for a clean exit within
// the limits, with nothing of the caller's environment but what it sets.
TEST(SimulatorList, ToolRuns) {
    test::TempDir dir;
    // Writes a shell script, makes it executable and returns its path, so that readTool can start
    // it directly.
    auto script = [&](const std::string& name, const std::string& body) {
        const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // Set in the test's own process, which is where a child would inherit it from.
    test::ScopedEnv secret("BW_TEST_SECRET", "leaked");
    const std::string env = script("env", "echo \"$PATH|$DEVELOPER_DIR|$BW_TEST_SECRET\"; echo err >&2");
    // The three fields are the fixed PATH, the developer folder that was passed in, and an empty
    // place where the secret would appear. The "err" line went to standard error and is not part
    // of the result.
    EXPECT_EQ(SimulatorList::readTool(env, {}, 5, "/X.app/D"), "/usr/bin:/bin|/X.app/D|\n");
    EXPECT_EQ(SimulatorList::readTool(env, {}, 5, std::nullopt), "/usr/bin:/bin||\n");
    // A time limit of zero gives no output, even for a script that works.
    EXPECT_EQ(SimulatorList::readTool(env, {}, 0, std::nullopt), std::nullopt);
    EXPECT_EQ(SimulatorList::readTool(script("fails", "echo out; exit 3"), {}, 5, std::nullopt), std::nullopt);
    // The script needs 5 seconds and gets 0.2, so the run counts as failed.
    EXPECT_EQ(SimulatorList::readTool(script("slow", "sleep 5"), {}, 0.2, std::nullopt), std::nullopt);
    EXPECT_EQ(SimulatorList::readTool(dir / "missing", {}, 5, std::nullopt), std::nullopt);
    // Arguments reach the script unchanged: "a b" stays one argument and $HOME is not expanded, as
    // it would be if a shell put the command line together.
    EXPECT_EQ(SimulatorList::readTool(script("args", "echo \"$1-$2\""), {"a b", "$HOME"}, 5, std::nullopt),
              "a b-$HOME\n");
}

} // namespace
} // namespace bw
