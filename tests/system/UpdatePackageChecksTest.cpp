/*
 * Runs packageUpdates against small shell scripts placed in a temporary directory under the names
 * brew, npm and node, so the tests control what each tool prints, how it exits and how long it
 * takes. A test first writes answers to files through FakeTool, then calls packageUpdates with the
 * fixture's setup(), and afterwards compares the returned rows, the log of calls and the recorded
 * environment. The answer files and the log outlive a check, so a later step in the same test sees
 * what an earlier one left. usablePrefix and npmEnvironment are also called directly, without a
 * tool.
 */
#include "model/FSPath.hpp"
#include "support/TempDir.hpp"
#include "system/UpdatePackages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using namespace UpdateChecks;

// A stand-in for brew or npm: a script that answers by its first argument with
// recorded output, standard error, exit status and delay, and records the
// environment it was given and every call.
class FakeTool {
public:
    // Keeps the answers in a folder named after both the search folder and the tool, such as
    // first-brew-state, so two tools of the same name in different folders do not share answers or
    // logs.
    FakeTool(const test::TempDir& root, const std::string& folder, const std::string& name)
        : root_(root), state_(root.mkdir(folder + "-" + name + "-state")) {
        // The state path is written into the script itself, because the checks hand the tool a
        // fixed environment that could not carry it. The script reads /proc/$$/environ, which
        // holds the variables as they were when the shell started, so those the shell sets for
        // itself do not show up in the comparisons. Environment and call are recorded before the
        // sleep, so recording comes first even in a run that a timeout cuts short.
        const std::string path =
            root.write(folder + "/" + name, "#!/bin/sh\n"
                                            "d='" +
                                                state_ +
                                                "'\n"
                                                "cat /proc/$$/environ > \"$d/env-$1\"\n"
                                                "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                                                "[ -f \"$d/script-$1\" ] && . \"$d/script-$1\"\n"
                                                "[ -f \"$d/sleep-$1\" ] && sleep \"$(cat \"$d/sleep-$1\")\"\n"
                                                "[ -f \"$d/out-$1\" ] && cat \"$d/out-$1\"\n"
                                                "[ -f \"$d/err-$1\" ] && cat \"$d/err-$1\" >&2\n"
                                                "exit \"$(cat \"$d/code-$1\" 2>/dev/null || echo 0)\"\n");
        ::chmod(path.c_str(), 0755);
    }

    // The answer to calls whose first argument is `argument`.
    void answer(const std::string& argument, const std::string& out, int code = 0, const std::string& err = "") {
        // The files are keyed by the first argument alone: an answer for outdated serves the call
        // outdated --greedy --json=v2, whatever follows the first word.
        write("out-" + argument, out);
        // Written on every call, so leaving out the code resets an earlier failure to 0.
        write("code-" + argument, std::to_string(code));
        // An empty err leaves an existing error file in place, so a test that has set one removes
        // the file itself before it needs silence on standard error.
        if (!err.empty()) write("err-" + argument, err);
    }
    // Stays in force for later calls until the sleep file is deleted.
    void delay(const std::string& argument, const std::string& seconds) { write("sleep-" + argument, seconds); }
    // Shell lines run before answering.
    void run(const std::string& argument, const std::string& lines) { write("script-" + argument, lines); }

    // One line per run with its arguments joined by blanks, in the order the runs happened. A tool
    // that was never run has no log yet, and the tests then expect an empty text.
    std::string calls() const { return test::slurp(state_ + "/calls"); }
    // Parses the block saved by the latest call with this first argument, since each such call
    // overwrites the file. The entries are separated by NUL bytes. For HOME=/h followed by
    // LC_ALL=C, the first entry ends at index 7, the next starts at 8, and the loop stops when
    // start reaches the size, 17.
    std::map<std::string, std::string> environment(const std::string& argument) const {
        std::map<std::string, std::string> variables;
        const std::string block = test::slurp(state_ + "/env-" + argument);
        for (std::size_t start = 0; start < block.size();) {
            std::size_t end = block.find('\0', start);
            // A last entry without a closing NUL runs to the end of the block.
            if (end == std::string::npos) end = block.size();
            const std::string entry = block.substr(start, end - start);
            const std::size_t equals = entry.find('=');
            // Splits at the first equals sign, so a value may hold further ones. An entry without
            // one becomes a name with an empty value.
            variables[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
            start = end + 1;
        }
        return variables;
    }

private:
    void write(const std::string& name, const std::string& contents) const {
        // TempDir::write takes a path relative to the root, so the absolute state_ is cut back to
        // its last component.
        root_.write(FSPath::name(state_) + "/" + name, contents);
    }
    // Held by reference, so the TempDir must outlive the tool.
    const test::TempDir& root_;
    std::string state_;
};

// Gives each test its own directory tree, as gtest builds a new fixture object for every test.
struct UpdatePackageChecksTest : ::testing::Test {
    test::TempDir root;
    // Declared after root because its initializer calls root.mkdir, and members are initialized in
    // declaration order.
    std::string tmp = root.mkdir("tmp");
    PackageCheckSetup setup() const {
        PackageCheckSetup s;
        // Searched in this order; ToolSearch relies on first coming before second.
        s.folders = {root / "first", root / "second"};
        s.temporaryFolder = tmp;
        // Ample for scripts that answer at once. The timeout tests lower a single limit to 0.3 and
        // leave the others alone.
        s.prefixTimeout = s.listingTimeout = s.caskInfoTimeout = 5;
        return s;
    }
    FakeTool npmTool(const std::string& folder = "first") {
        // node only has to exist beside npm. This object goes away when the function returns, but
        // FakeTool has no destructor that deletes anything, so the script file stays.
        FakeTool node(root, folder, "node");
        return FakeTool(root, folder, "npm");
    }
    // The npm private folders left in the temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp)) names.push_back(entry.path().filename());
        return names;
    }
};

// A row that speaks for a whole source instead of one package, which is why the source is passed
// as the package name too.
UpdateRow whole(const std::string& source, UpdateState state, std::optional<std::string> reason) {
    UpdateRow row(source, source, state);
    row.reason = std::move(reason);
    return row;
}

TEST_F(UpdatePackageChecksTest, DisabledRunsNothing) {
    FakeTool brewTool(root, "first", "brew");
    FakeTool npm = npmTool();
    for (bool isNpm : {false, true}) {
        const std::string source = isNpm ? "npm" : "Homebrew";
        // Both tools are in place and would be found, so only the false second argument explains
        // this result.
        EXPECT_EQ(packageUpdates(isNpm, false, "/home/me", setup()),
                  std::vector<UpdateRow>{whole(source, UpdateState::notChecked, "disabled in settings")});
    }
    EXPECT_EQ(brewTool.calls(), "");
    EXPECT_EQ(npm.calls(), "");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdatePackageChecksTest, ToolSearch) {
    // npm without node beside it does not count; nor does a file that is not executable.
    FakeTool(root, "second", "npm");
    // Written directly, without the chmod that FakeTool does, so the file is there but is not
    // marked executable.
    root.write("first/npm", "#!/bin/sh\n");
    EXPECT_EQ(packageUpdates(true, true, "/home/me", setup()),
              std::vector<UpdateRow>{whole("npm", UpdateState::notChecked, "tool unavailable in standard locations")});
    EXPECT_EQ(
        packageUpdates(false, true, "/home/me", setup()),
        std::vector<UpdateRow>{whole("Homebrew", UpdateState::notChecked, "tool unavailable in standard locations")});

    // With brew in both folders, the first folder's is used.
    FakeTool first(root, "first", "brew"), second(root, "second", "brew");
    first.answer("--prefix", "/opt/homebrew\n");
    first.answer("outdated", R"({"formulae": [], "casks": []})");
    auto rows = packageUpdates(false, true, "/home/me", setup());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, UpdateState::noOutdated);
    EXPECT_EQ(rows[0].executable, root / "first/brew");
    EXPECT_EQ(rows[0].prefix, "/opt/homebrew");
    EXPECT_EQ(rows[0].help, "Checked /opt/homebrew against the local Homebrew index.");
    EXPECT_EQ(rows[0].status(), "No outdated packages reported");
    EXPECT_EQ(second.calls(), "");
    // Compares the full log, so an extra call fails too: with an empty cask list, no info call may
    // follow.
    EXPECT_EQ(first.calls(), "--prefix\noutdated --greedy --json=v2\n");
    // Comparing whole maps also fails on a variable inherited from the test process. The folder of
    // the tool itself comes first in PATH.
    EXPECT_EQ(first.environment("outdated"),
              (std::map<std::string, std::string>{{"PATH", root / "first" + ":/usr/bin:/bin:/usr/sbin:/sbin"},
                                                  {"HOME", "/home/me"},
                                                  {"LC_ALL", "C"},
                                                  {"HOMEBREW_NO_AUTO_UPDATE", "1"},
                                                  {"HOMEBREW_NO_ANALYTICS", "1"}}));
}

// A usable prefix is absolute, has no trailing slash unless it is the root itself, and has no
// doubled slashes or dot components. Paths in /tmp, /var and /etc are refused by whole component,
// so /tmpfs/x passes although it begins with the same letters as /tmp. Control characters and the
// invisible U+200E are refused as well.
TEST(UpdatePackageChecks, Rule) {
    const std::pair<std::string, bool> cases[] = {
        {"/opt/homebrew", true},
        {"/usr/local", true},
        {"/", true},
        {"/home/me/.npm-global", true},
        {"/tmpfs/x", true},
        {"/opt/homebrew/", false},
        {"opt/homebrew", false},
        {"", false},
        {"/tmp/x", false},
        {"/tmp", false},
        {"/var/lib/x", false},
        {"/etc", false},
        {"//opt", false},
        {"/opt/./x", false},
        {"/opt/../x", false},
        {"/opt/ho\tme", false},
        {"/opt/a\u200Eb", false},
        {"/opt/a\x7f", false},
    };
    for (const auto& [prefix, usable] : cases) EXPECT_EQ(usablePrefix(prefix), usable) << prefix;
}

TEST_F(UpdatePackageChecksTest, PrefixCommandOutcomes) {
    FakeTool brewTool(root, "first", "brew");
    brewTool.answer("outdated", R"({"formulae": [], "casks": []})");
    // The fifth entry prints a good prefix but exits with 1, and the last exits with 0 but prints
    // nothing: neither the text nor the status is enough alone. The tab in the fourth sits inside
    // the path, where trimming does not reach it.
    const std::pair<std::string, int> refused[] = {{"/opt/homebrew/\n", 0},  {"opt\n", 0},           {"/tmp/brew\n", 0},
                                                   {"/opt/home\tbrew\n", 0}, {"/opt/homebrew\n", 1}, {"", 0}};
    for (const auto& [printed, code] : refused) {
        // Replaces output and status together, so no case inherits the previous one's.
        brewTool.answer("--prefix", printed, code);
        EXPECT_EQ(packageUpdates(false, true, "/h", setup()),
                  std::vector<UpdateRow>{
                      whole("Homebrew", UpdateState::notChecked, "could not determine the checked prefix")})
            << printed;
    }
    // Surrounding blanks and the carriage return are dropped, while a trailing slash is not, as
    // the first refused case shows.
    brewTool.answer("--prefix", "  /opt/homebrew \r\n");
    EXPECT_EQ(packageUpdates(false, true, "/h", setup()).at(0).prefix, "/opt/homebrew");
}

TEST_F(UpdatePackageChecksTest, NpmOutcomesAndPrivateFolder) {
    FakeTool npm = npmTool();
    npm.answer("prefix", "/usr/local\n");
    // npm writes into its cache, including a link out of it, which the
    // removal must not follow.
    const std::string outside = root.write("outside/keep", "x");
    // Sourced by the script on each outdated call, so the shell expands NPM_CONFIG_CACHE to the
    // folder of that very run. The nested file means the removal has to be recursive, and the link
    // leads to a real folder whose file is checked near the end.
    npm.run("outdated",
            "mkdir -p \"$NPM_CONFIG_CACHE/_cacache/index/a\" && echo x > \"$NPM_CONFIG_CACHE/_cacache/index/a/b\"\n"
            "ln -s '" +
                root / "outside" + "' \"$NPM_CONFIG_CACHE/link\"\n");
    // b is listed before a, so the sorted row names cannot come from the input order. a has
    // nothing newer, yet it still gets a row.
    const std::string listing = R"({"b": {"current": "1.0.0", "wanted": "1.1.0", "latest": "2.0.0"},
                                    "a": {"current": "1.0.0", "wanted": "1.0.0", "latest": "1.0.0"}})";
    // The reason is compared with that of the first row only.
    struct Case {
        const char* name;
        std::string out;
        int code;
        std::vector<std::string> rowNames;
        std::optional<std::string> reason;
    };
    // npm outdated exits with 1 when it finds outdated packages, so status 1 counts as success if
    // the listing has any and as an error if it is empty. Status 2 discards even a readable
    // listing.
    const Case cases[] = {
        {"status 1 with packages", listing, 1, {"a", "b"}, {}},
        {"status 0 with packages", listing, 0, {"a", "b"}, {}},
        {"status 1 without packages", "{}", 1, {"npm"}, "tool reported an error"},
        {"status 2", listing, 2, {"npm"}, "tool exited with code 2"},
        {"unrecognized listing", R"({"a": {}})", 0, {"npm"}, "unrecognized output"},
        {"nothing outdated", "{}", 0, {"npm"}, {}},
    };
    for (const Case& c : cases) {
        npm.answer("outdated", c.out, c.code);
        auto rows = packageUpdates(true, true, "/home/me", setup());
        std::vector<std::string> names;
        for (const UpdateRow& row : rows) names.push_back(row.name());
        EXPECT_EQ(names, c.rowNames) << c.name;
        EXPECT_EQ(rows.at(0).reason, c.reason) << c.name;
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
    // The last case's answers are still in place, so this run sees an empty listing with status 0.
    auto none = packageUpdates(true, true, "/home/me", setup());
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].state, UpdateState::noOutdated);
    EXPECT_EQ(none[0].status(), "No outdated packages reported for /usr/local");
    EXPECT_EQ(test::slurp(outside), "x");

    // The tool sees exactly its own environment, with the private folder.
    const auto atPrefix = npm.environment("prefix");
    // The fallback to an empty text lets a missing variable show up as failed expectations below
    // instead of an exception from at().
    const std::string folder = atPrefix.count("NPM_CONFIG_CACHE") ? atPrefix.at("NPM_CONFIG_CACHE") : "";
    EXPECT_EQ(FSPath::parent(folder), tmp);
    EXPECT_TRUE(FSPath::name(folder).starts_with("brimwell-npm-"));
    EXPECT_EQ(FSPath::name(folder).size(), std::string("brimwell-npm-").size() + 36);
    std::map<std::string, std::string> expected = {{"PATH", root / "first" + ":/usr/bin:/bin:/usr/sbin:/sbin"},
                                                   {"HOME", "/home/me"},
                                                   {"LC_ALL", "C"},
                                                   {"HOMEBREW_NO_AUTO_UPDATE", "1"},
                                                   {"HOMEBREW_NO_ANALYTICS", "1"},
                                                   {"NPM_CONFIG_CACHE", folder},
                                                   {"NPM_CONFIG_USERCONFIG", folder + "/user.npmrc"},
                                                   {"NPM_CONFIG_GLOBALCONFIG", folder + "/global.npmrc"},
                                                   {"NPM_CONFIG_UPDATE_NOTIFIER", "false"}};
    EXPECT_EQ(atPrefix, expected);
    // The prefix call cannot have this variable, since its value is what that call prints.
    // Everything else must be equal, which also shows that both calls of a check share one private
    // folder.
    expected["NPM_CONFIG_PREFIX"] = "/usr/local";
    EXPECT_EQ(npm.environment("outdated"), expected);
}

// Checks that end early have to clean up the private folder just as a full check does.
TEST_F(UpdatePackageChecksTest, NpmFolderRemovedAfterTimeoutAndRefusedPrefix) {
    FakeTool npm = npmTool();
    npm.answer("prefix", "/usr/local\n");
    npm.answer("outdated", "{}");
    npm.delay("outdated", "5");
    PackageCheckSetup quick = setup();
    // Far below the delay of 5, so the listing is cut off rather than answered. The prefix call
    // keeps its own limit.
    quick.listingTimeout = 0.3;
    EXPECT_EQ(packageUpdates(true, true, "/h", quick),
              std::vector<UpdateRow>{whole("npm", UpdateState::notChecked, "Command timed out")});
    EXPECT_TRUE(leftovers().empty());

    // Printed with status 0 but refused because it lies in /var. The prefix call already runs with
    // the private folder, so there is something to remove even here.
    npm.answer("prefix", "/var/npm\n");
    EXPECT_EQ(packageUpdates(true, true, "/h", setup()),
              std::vector<UpdateRow>{whole("npm", UpdateState::notChecked, "could not determine the checked prefix")});
    EXPECT_TRUE(leftovers().empty());

    // A temporary folder that cannot take the private folder.
    PackageCheckSetup missing = setup();
    missing.temporaryFolder = root / "no-such-folder";
    // A folder that could not be made gives the same reason text as an unreadable listing.
    EXPECT_EQ(packageUpdates(true, true, "/h", missing),
              std::vector<UpdateRow>{whole("npm", UpdateState::notChecked, "unrecognized output")});
}

// npmEnvironment makes the folder and returns the given variables with the npm settings added. A
// path that is already taken is a failure, because the checks delete their folder afterwards and
// must not delete files they did not create.
TEST(UpdatePackageChecks, NeverReusesAnExistingFolder) {
    test::TempDir root;
    const std::string existing = root.mkdir("brimwell-npm-X");
    const std::string mine = root.write("brimwell-npm-X/mine", "keep");
    auto made = npmEnvironment({{"HOME", "/h"}}, existing);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(test::slurp(mine), "keep"); // someone else's folder is left alone

    const std::string fresh = root / "brimwell-npm-Y";
    // The given NPM_CONFIG_CACHE conflicts with the new folder: the folder wins, while HOME passes
    // through unchanged.
    auto environment = npmEnvironment({{"HOME", "/h"}, {"NPM_CONFIG_CACHE", "/elsewhere"}}, fresh);
    ASSERT_TRUE(environment.ok());
    EXPECT_EQ(environment->at("NPM_CONFIG_CACHE"), fresh);
    EXPECT_EQ(environment->at("HOME"), "/h");
    struct stat status {};
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    // The mask keeps only the permission bits, and 0700 leaves the folder to its owner.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(test::slurp(fresh + "/user.npmrc"), "");
    EXPECT_EQ(test::slurp(fresh + "/global.npmrc"), "");
}

TEST_F(UpdatePackageChecksTest, HomebrewOutcomes) {
    FakeTool brewTool(root, "first", "brew");
    brewTool.answer("--prefix", "/opt/homebrew\n");
    // One formula and one cask: the outdated cask is what makes the check go on to ask for cask
    // information.
    const std::string listing = R"({"formulae": [{"name": "wget", "installed_versions": ["1"], "current_version": "2"}],
                                    "casks": [{"name": "editor", "installed_versions": ["1"], "current_version": "2"}]})";

    // A warning on standard error spoils the listing, even one with packages.
    brewTool.answer("outdated", listing, 0, "Warning: something is off\n");
    EXPECT_EQ(packageUpdates(false, true, "/h", setup()),
              std::vector<UpdateRow>{whole("Homebrew", UpdateState::notChecked,
                                           "Homebrew reported an error while reading the local index")});
    ::unlink((root / "first-brew-state/err-outdated").c_str());

    // With the error file deleted above, the exit code is the only sign of failure left.
    brewTool.answer("outdated", listing, 2);
    EXPECT_EQ(packageUpdates(false, true, "/h", setup()).at(0).reason, "tool exited with code 2");

    // The cask information names the self-updating casks.
    brewTool.answer("outdated", listing);
    brewTool.answer("info", R"({"casks": [{"token": "editor", "auto_updates": true}]})");
    auto rows = packageUpdates(false, true, "/h", setup());
    ASSERT_EQ(rows.size(), 2u);
    // The listing carries no auto_updates for editor, so this remark can only come from the info
    // answer, matched by token.
    EXPECT_EQ(rows[1].reason, "Updates itself");
    EXPECT_EQ(rows[1].help, "Checked /opt/homebrew against the local Homebrew index.");
    // The log grows over the whole test. Cutting at the last outdated leaves the most recent
    // listing call and what followed it.
    EXPECT_EQ(brewTool.calls().substr(brewTool.calls().rfind("outdated")),
              "outdated --greedy --json=v2\ninfo --cask --installed --json=v2\n");

    // A cask information that times out, fails or cannot be read only marks the casks.
    PackageCheckSetup quick = setup();
    quick.caskInfoTimeout = 0.3;
    brewTool.delay("info", "5");
    // The delay file is deleted right after this call, because it would hold up the two runs below
    // as well.
    auto slow = packageUpdates(false, true, "/h", quick);
    ::unlink((root / "first-brew-state/sleep-info").c_str());
    // The text is the same as in the successful run; status 1 alone makes it unusable.
    brewTool.answer("info", R"({"casks": [{"token": "editor", "auto_updates": true}]})", 1);
    auto failed = packageUpdates(false, true, "/h", setup());
    // The status is back to 0, but the casks key is missing.
    brewTool.answer("info", R"({"formulae": []})");
    auto unreadable = packageUpdates(false, true, "/h", setup());
    // The three failures must look alike: both rows survive, the formula's help is untouched, and
    // only the cask says that its self-update status is unknown.
    for (const auto& outcome : {slow, failed, unreadable}) {
        ASSERT_EQ(outcome.size(), 2u);
        EXPECT_EQ(outcome[0].help, "Checked /opt/homebrew against the local Homebrew index.");
        EXPECT_EQ(outcome[1].help,
                  "Checked /opt/homebrew against the local Homebrew index. Self-update status is unknown.");
        EXPECT_EQ(outcome[1].reason, std::nullopt);
    }

    // No cask outdated: the cask information is not asked for.
    brewTool.answer(
        "outdated",
        R"({"formulae": [{"name": "wget", "installed_versions": ["1"], "current_version": "2"}], "casks": []})");
    // Remembers the log length so that the comparison below covers just the calls of the next
    // check.
    const std::size_t before = brewTool.calls().size();
    EXPECT_EQ(packageUpdates(false, true, "/h", setup()).size(), 1u);
    EXPECT_EQ(brewTool.calls().substr(before), "--prefix\noutdated --greedy --json=v2\n");
}

} // namespace
} // namespace bw
