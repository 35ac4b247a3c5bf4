/*
 * Checks how LaunchJob turns property lists in launch folders into jobs, and how the service
 * manager's printed record decides a job's status. The fixture writes the files, keeps canned
 * replies by label and records the queries that the probe receives. A job file is read first, its
 * label then forms the target of a query, and the reply is compared with the file's path. The last
 * tests call parse and the home folder inventory without the fixture.
 */
#include "scan/LaunchJob.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace bw {
namespace {

using Status = LaunchJob::Status;

// body goes in unescaped, so callers pass whole, well-formed key and value elements.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}
std::string label(const std::string& l) { return "<key>Label</key><string>" + l + "</string>"; }

// Imitates the record of a loaded service: a header line, then fields indented by one tab, with
// exit code 0. An empty state leaves the state line out altogether.
CommandOutput printed(const std::string& path, const std::string& state = "running") {
    std::string text = "gui/501/x = {\n\tactive count = 1\n\tpath = " + path + "\n";
    if (!state.empty()) text += "\tstate = " + state + "\n";
    text += "}\n";
    return CommandOutput{0, text, ""};
}

struct LaunchJobTest : ::testing::Test {
    test::TempDir dir;
    struct Query {
        FixedCommand command;
        double timeout;
        int64_t limit;
    };
    std::vector<Query> queries;
    std::map<std::string, CommandOutput> replies; // by label

    LaunchJob::Probes probes() {
        LaunchJob::Probes p;
        p.query = [this](const FixedCommand& c, double timeout, int64_t limit,
                         std::stop_token) -> Result<CommandOutput, CommandFailure> {
            queries.push_back({c, timeout, limit});
            std::string target = c.arguments.at(1);
            // Takes the label off the target: "gui/501/com.example.agent" gives
            // "com.example.agent". A label without a reply ends as unavailable.
            auto it = replies.find(target.substr(target.rfind('/') + 1));
            if (it == replies.end()) return fail(CommandFailure::unavailable);
            return it->second;
        };
        // Goes by the path alone, so the expected signer does not depend on the machine's own
        // /bin/sh.
        p.signer = [](const std::string& path) {
            return path.starts_with("/bin/") ? CodeSigner::apple() : CodeSigner::unsigned_();
        };
        return p;
    }
    // The first folder stays absent except in the test that puts a plain file in its place; its
    // absence must not reduce coverage.
    std::vector<LaunchJob::Source> sources() {
        return {{dir / "home/Library/LaunchAgents", "gui/501"},
                {dir / "LaunchAgents", "gui/501"},
                {dir / "LaunchDaemons", "system"}};
    }
};

TEST_F(LaunchJobTest, ReadsEachJobFileAndAsksTheServiceManager) {
    std::string agent = dir.write("LaunchAgents/com.example.agent.plist",
                                  plist(label("com.example.agent") + "<key>Program</key><string>/bin/sh</string>"));
    // Program has the wrong type here, so the program comes from the first entry of
    // ProgramArguments.
    std::string daemon = dir.write(
        "LaunchDaemons/d.plist",
        plist(
            label("com.example.d") +
            "<key>Program</key><integer>3</integer><key>ProgramArguments</key><array><string>/nonexistent/tool</string>"
            "<string>--flag</string></array>"));
    // A bare name gives no program, but the label is still asked about.
    dir.write("LaunchDaemons/relative.plist",
              plist(label("rel") + "<key>ProgramArguments</key><array><string>tool</string></array>"));
    dir.write("LaunchDaemons/nolabel.plist", plist("<key>Program</key><string>/bin/sh</string>"));
    // A slash in the label would shift the parts of the "domain/label" target, so the label is not
    // used for a query and the status stays unknown.
    dir.write("LaunchDaemons/slash.plist", plist(label("a/b")));
    dir.write("LaunchDaemons/broken.plist", "not a property list");
    // The extension must be .plist in lower case: neither this file nor notes.txt gives a job,
    // which leaves six from eight files.
    dir.write("LaunchDaemons/UPPER.PLIST", plist(label("upper")));
    dir.write("LaunchDaemons/notes.txt", "x");
    replies["com.example.agent"] = printed(agent);
    // The manager knows the label but names another file, which makes the job unverified instead
    // of running.
    replies["com.example.d"] = printed("/elsewhere/d.plist", "running");
    replies["rel"] = CommandOutput{113, "", "Bad request.\nCould not find service \"rel\" in domain for system\n"};

    auto inventory = LaunchJob::inventory(sources(), probes());
    EXPECT_EQ(inventory.coverage, Coverage::full()); // the home folder is missing: passed over
    ASSERT_EQ(inventory.jobs.size(), 6u);

    std::map<std::string, LaunchJob> byFile;
    for (const auto& j : inventory.jobs) byFile[j.id.substr(j.id.rfind('/') + 1)] = j;
    EXPECT_EQ(byFile["com.example.agent.plist"],
              (LaunchJob{agent, "com.example.agent", "/bin/sh", "Apple", false, Status::running}));
    EXPECT_EQ(byFile["d.plist"],
              (LaunchJob{daemon, "com.example.d", "/nonexistent/tool", std::nullopt, true, Status::unverified}));
    EXPECT_EQ(byFile["relative.plist"].program, std::nullopt);
    EXPECT_EQ(byFile["relative.plist"].status, Status::absent);
    EXPECT_EQ(byFile["nolabel.plist"].status, Status::unknown);
    EXPECT_EQ(byFile["nolabel.plist"].program, "/bin/sh");
    EXPECT_EQ(byFile["slash.plist"].status, Status::unknown);
    // Only id is set: a file that cannot be parsed must leave every other field at its default.
    LaunchJob broken;
    broken.id = dir / "LaunchDaemons/broken.plist";
    EXPECT_EQ(byFile["broken.plist"], broken);

    // Queries only for usable labels, in their own domain, bounded.
    ASSERT_EQ(queries.size(), 3u);
    for (const auto& q : queries) {
        EXPECT_EQ(q.command.executable, "/bin/launchctl");
        EXPECT_EQ(q.command.arguments.at(0), "print");
        EXPECT_LE(q.timeout, 0.6);
        EXPECT_EQ(q.limit, 131'072);
    }
    EXPECT_EQ(queries[0].command.arguments.at(1), "gui/501/com.example.agent");
    // The two daemon targets are sorted first because the order in which files of one folder are
    // read is not part of the check.
    std::vector<std::string> daemonTargets{queries[1].command.arguments.at(1), queries[2].command.arguments.at(1)};
    std::sort(daemonTargets.begin(), daemonTargets.end());
    EXPECT_EQ(daemonTargets, (std::vector<std::string>{"system/com.example.d", "system/rel"}));
}

TEST_F(LaunchJobTest, SortsByLabelThenPathInCodePointOrder) {
    // The file names run against the label order, so sorting by file name would fail. "A" (0x41)
    // precedes "a" (0x61), and "/" (0x2F) precedes both.
    dir.write("LaunchAgents/1.plist", plist(label("b")));
    dir.write("LaunchAgents/2.plist", plist(label("A")));
    dir.write("LaunchAgents/3.plist", plist(label("a")));
    dir.write("LaunchAgents/4.plist", plist("")); // sorts by its path, which begins with "/"
    auto jobs = LaunchJob::inventory(sources(), probes()).jobs;
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].label, std::nullopt);
    EXPECT_EQ(jobs[1].label, "A");
    EXPECT_EQ(jobs[2].label, "a");
    EXPECT_EQ(jobs[3].label, "b");
}

TEST_F(LaunchJobTest, UnreadableFolderAndExhaustedBudgetMakeCoveragePartial) {
    dir.write("home/Library/LaunchAgents", "a file where a folder should be");
    auto inventory = LaunchJob::inventory(sources(), probes());
    EXPECT_EQ(inventory.coverage, (Coverage{false, {{SkipReason::accessDenied, 1}}}));

    // One opening and 300 entries come to 301.
    for (int i = 0; i < 298; ++i) dir.write("LaunchAgents/n" + std::to_string(i) + ".txt");
    // With the 298 text files, these two make the 300 entries; files that are no property lists
    // use up the budget as well.
    dir.write("LaunchAgents/z.plist", plist(label("z")));
    dir.write("LaunchAgents/y.plist", plist(label("y")));
    dir.write("LaunchDaemons/never.plist", plist(label("never")));
    inventory = LaunchJob::inventory(sources(), probes());
    EXPECT_FALSE(inventory.coverage.complete);
    // The blocked home folder can add its own accessDenied entry, so the list is searched instead
    // of compared whole.
    bool tooMany = false;
    for (const auto& s : inventory.coverage.skipped) tooMany = tooMany || s.reason == SkipReason::tooMany;
    EXPECT_TRUE(tooMany);
    // The entry that exhausts the budget still has its job; the daemons are never read.
    ASSERT_GE(inventory.jobs.size(), 1u);
    for (const auto& j : inventory.jobs) EXPECT_NE(j.label, "never");
    // Each job here has a label, as both files carry one; without it the dereference would be
    // undefined.
    EXPECT_TRUE(std::is_sorted(inventory.jobs.begin(), inventory.jobs.end(),
                               [](const LaunchJob& a, const LaunchJob& b) { return *a.label < *b.label; }));
}

TEST(LaunchJob, StatusFromTheServiceManagersRecord) {
    const std::string plistPath = "/Library/LaunchAgents/x.plist";
    // plist is the path the job was read from; without one there is nothing to compare and the
    // state alone counts. A path line must occur once and at one tab of indentation, so a doubled
    // or deeper one gives unverified. A failed exit gives unknown even with a full record, and
    // absent needs the "Could not find service" message.
    struct Case {
        CommandOutput output;
        std::optional<std::string> plist;
        Status status;
    } cases[] = {
        {printed(plistPath), plistPath, Status::running},
        {printed(plistPath, "waiting"), plistPath, Status::loaded},
        {printed(plistPath, ""), plistPath, Status::unknown},     // no state line
        {printed("/other.plist"), plistPath, Status::unverified}, // names another file
        {printed("/other.plist"), std::nullopt, Status::running}, // no file to compare
        {{0, "x = {\n\tpath = " + plistPath + "\n\tpath = " + plistPath + "\n\tstate = running\n}\n", ""},
         plistPath,
         Status::unverified}, // two path lines
        {{0, "x = {\n\t\tpath = " + plistPath + "\n\tstate = running\n}\n", ""}, plistPath, Status::unverified},
        {{0, "x {\n\tpath = " + plistPath + "\n\tstate = running\n}\n", ""}, plistPath, Status::unknown},
        {{0, "\n\n", ""}, plistPath, Status::unknown},
        {{113, "", "Could not find service \"x\" in domain for user gui: 501"}, plistPath, Status::absent},
        {{113, "", "Bad request."}, plistPath, Status::unknown},
        {{1, printed(plistPath).stdout, ""}, plistPath, Status::unknown},
        // Canonically equivalent paths count as equal (e + combining acute, é).
        {printed("/Library/Caf\x65\xCC\x81.plist"), "/Library/Caf\xC3\xA9.plist", Status::running},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LaunchJob::parse(cases[i].output, cases[i].plist), cases[i].status) << i;
    }
    EXPECT_EQ(enumText(Status::unverified), "Label loaded; file not verified");
    EXPECT_EQ(enumText(Status::absent), "Not loaded");
}

TEST(LaunchJob, NoLaunchFoldersOnThisSystem) {
    test::TempDir home;
    // A home folder without launch folders is no gap: nothing is found and coverage stays full.
    auto inventory = LaunchJob::inventory(home.path(), 1000);
    EXPECT_TRUE(inventory.jobs.empty());
    EXPECT_EQ(inventory.coverage, Coverage::full());
}

} // namespace
} // namespace bw
