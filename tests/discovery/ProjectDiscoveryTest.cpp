/*
 * Runs project discovery over small fixture homes and compares the candidates it returns. The
 * "dev.buildfolders" spot lists build folders that have their manifest beside them; the
 * "dev.worktrees" spot lists linked git worktrees, each with a note on branch and age. A test
 * creates its folders, puts the project roots in f.settings, and then asks through f.discover or
 * through a SpotDiscovery from f.context. linkWorktree writes the two pointer files that tie a
 * worktree to its checkout, and later steps change or remove parts of that link to see what
 * discovery still accepts.
 */
#include "DiscoveryFixture.hpp"
#include "spots/BuildEvidence.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

using test::DiscoveryFixture;
using test::pathsOf;
using test::setModified;

// Ages below are given in hours and turned into seconds with this before they are taken from
// f.now.
constexpr double hour = 3600;

TEST(ProjectDiscovery, BuildFoldersNeedTheirManifestBesideThem) {
    DiscoveryFixture f;
    const std::string code = f.fixture.mkdir("code");
    // The second root lies inside the first and the third is not an absolute path. The expected
    // list names web/node_modules once, so overlap adds no duplicate and the relative root adds
    // nothing.
    f.settings = test::settingsWithProjects({code, code + "/web", "relative"});
    f.fixture.write("code/web/package.json", "{}");
    f.fixture.mkdir("code/web/node_modules/dep/node_modules"); // only the outer one
    f.fixture.write("code/web/node_modules/dep/package.json", "{}");
    f.fixture.mkdir("code/bare/node_modules/dep/node_modules"); // no manifest: nothing below is visited
    f.fixture.write("code/bare/node_modules/dep/package.json", "{}");
    f.fixture.mkdir("code/swift/DerivedData");
    f.fixture.write("code/swift/Package.swift");
    f.fixture.mkdir("code/xcode/DerivedData");
    f.fixture.write("code/xcode/Package.resolved"); // not a manifest of DerivedData
    f.fixture.mkdir("code/rust/target");
    f.fixture.write("code/rust/Cargo.lock");
    // The Cargo.toml here is a symbolic link. The target folder is missing from the expected list,
    // so a linked manifest is no evidence.
    f.fixture.mkdir("code/linked/target");
    ::symlink("/etc/hostname", (f.fixture / "code/linked/Cargo.toml").c_str());
    // A folder that merely has a manifest's name does not count either, so this .venv is not
    // listed.
    f.fixture.mkdir("code/foldered/.venv");
    f.fixture.mkdir("code/foldered/pyproject.toml");

    auto found = f.discover("dev.buildfolders");
    EXPECT_EQ(pathsOf(found),
              (std::vector<std::string>{f.fixture / "code/rust/target", f.fixture / "code/swift/DerivedData",
                                        f.fixture / "code/web/node_modules"}));
    // Comparing whole candidates also proves that a build folder carries no veto, note or worktree
    // folder, since those fields must keep their defaults.
    for (const Candidate& c : found) EXPECT_EQ(c, (Candidate{.path = c.path, .rule = CandidateRule::build}));
    // The question is asked about the build folder itself. node_modules passes because
    // package.json lies next to it; code/web fails although it has one inside.
    EXPECT_TRUE(hasBuildEvidence(f.fixture / "code/web/node_modules"));
    EXPECT_FALSE(hasBuildEvidence(f.fixture / "code/web"));
}

// A main checkout at code/repo with a linked worktree whose administrative
// folder is repo/.git/worktrees/<name>.
struct Worktree {
    std::string path;
    std::string admin;
};

// Writes both halves of git's link: the administrative gitdir file names the worktree's .git, and
// the worktree's .git file names the administrative folder. The head text is written as given,
// with no newline added, so callers choose both forms. Calls share one checkout, code/repo.
Worktree linkWorktree(DiscoveryFixture& f, const std::string& relative, const std::string& name,
                      const std::string& head) {
    f.fixture.mkdir("code/repo/.git/objects");
    Worktree wt{f.fixture.mkdir(relative), f.fixture.mkdir("code/repo/.git/worktrees/" + name)};
    f.fixture.write("code/repo/.git/worktrees/" + name + "/gitdir", wt.path + "/.git\n");
    f.fixture.write("code/repo/.git/worktrees/" + name + "/HEAD", head);
    f.fixture.write(relative + "/.git", "gitdir: " + wt.admin + "\n");
    return wt;
}

TEST(ProjectDiscovery, RegisteredWorktreeShowsBranchAndAge) {
    DiscoveryFixture f;
    f.settings = test::settingsWithProjects({f.fixture.mkdir("code")});
    Worktree wt = linkWorktree(f, "code/feature-x", "feature-x", "ref: refs/heads/feature/x\n");
    setModified(wt.admin + "/HEAD", f.now.sinceEpoch - 36 * hour);
    // The index is given another age to show which file counts: HEAD's 36 hours give 1 day,
    // rounded down, while the index's 50 hours would give 2.
    setModified(f.fixture.write("code/repo/.git/worktrees/feature-x/index"), f.now.sinceEpoch - 50 * hour);
    // A folder whose .git file names an administrative folder that does not name it back.
    const std::string stray = f.fixture.mkdir("code/stray");
    f.fixture.write("code/stray/.git", "gitdir: " + wt.admin + "\n");

    auto found = f.discover("dev.worktrees");
    // Both worktrees are listed but vetoed. The stray one gets no branch, age or administrative
    // folder, although its .git file names a real one, because that folder points back to
    // feature-x.
    const std::vector<Candidate> expected = {
        {.path = wt.path,
         .rule = CandidateRule::worktree,
         .veto = SkipReason::notSelectable,
         .note = "Branch feature/x. Last commit age 1 d approx. Git status is unknown.",
         .worktreeAdmin = wt.admin},
        {.path = stray,
         .rule = CandidateRule::worktree,
         .veto = SkipReason::notSelectable,
         .note = "Git status is unknown."},
    };
    EXPECT_EQ(found, expected);
}

TEST(ProjectDiscovery, BranchAndAgeTexts) {
    struct Case {
        std::optional<std::string> head; // absent: no HEAD file
        std::optional<double> headAge;   // hours before now; absent: keep
        std::string note;
    };
    // Days are whole days rounded down: 49 hours give 2 and 24 give 1. A HEAD dated 30 hours ahead
    // of now gives 0, not a negative age. A branch name of 120 letters is cut to 100. An empty
    // HEAD loses the branch but keeps the age, which comes from the file's time.
    const std::vector<Case> cases = {
        {"0123456789abcdef0123456789abcdef01234567", 0,
         "Branch detached. Last commit age 0 d approx. Git status is unknown."},
        {"", 49, "Branch unknown. Last commit age 2 d approx. Git status is unknown."},
        {std::nullopt, std::nullopt, "Branch unknown. Last commit age unknown. Git status is unknown."},
        {"ref: refs/heads/main", -30, "Branch main. Last commit age 0 d approx. Git status is unknown."},
        {"ref: refs/heads/" + std::string(120, 'b'), 24,
         "Branch " + std::string(100, 'b') + ". Last commit age 1 d approx. Git status is unknown."},
    };
    for (const Case& c : cases) {
        DiscoveryFixture f;
        f.settings = test::settingsWithProjects({f.fixture.mkdir("code")});
        Worktree wt = linkWorktree(f, "code/wt", "wt", c.head.value_or(""));
        // linkWorktree has already written an empty HEAD by now, so the case without one must
        // remove it. Branch and age are then both unknown.
        if (!c.head) ::unlink((wt.admin + "/HEAD").c_str());
        else if (c.headAge) setModified(wt.admin + "/HEAD", f.now.sinceEpoch - *c.headAge * hour);
        auto found = f.discover("dev.worktrees");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].note, c.note);
    }
}

TEST(ProjectDiscovery, RegistrationNeedsBothPointers) {
    DiscoveryFixture f;
    const std::string code = f.fixture.mkdir("code");
    f.settings = test::settingsWithProjects({code});
    // One discovery object answers every question below. Its answers change as the pointer files
    // are rewritten, so they are read at each call and not remembered.
    SpotDiscovery discovery = f.context();

    // Relative pointers are resolved against their own folder.
    Worktree wt = linkWorktree(f, "code/rel", "rel", "ref: refs/heads/x");
    // From repo/.git/worktrees/rel, four steps up pass worktrees, .git and repo and reach code,
    // where rel/.git lies.
    f.fixture.write("code/repo/.git/worktrees/rel/gitdir", "../../../../rel/.git");
    f.fixture.write("code/rel/.git", "gitdir: ../repo/.git/worktrees/rel");
    EXPECT_TRUE(discovery.worktreeIsRegistered(wt.path, wt.admin));
    EXPECT_EQ(pathsOf(discovery.linkedWorktrees(f.fixture / "code/repo", {code})), std::vector<std::string>{wt.path});

    // Outside every root: not listed from the checkout.
    EXPECT_TRUE(discovery.linkedWorktrees(f.fixture / "code/repo", {f.fixture / "elsewhere"}).empty());

    // The worktree's pointer names another administrative folder.
    f.fixture.write("code/rel/.git", "gitdir: " + f.fixture / "code/repo/.git/worktrees/other");
    // The administrative side still names code/rel, so one matching pointer is not enough.
    EXPECT_FALSE(discovery.worktreeIsRegistered(wt.path, wt.admin));
    // The administrative gitdir names another worktree.
    f.fixture.write("code/rel/.git", "gitdir: " + wt.admin);
    f.fixture.write("code/repo/.git/worktrees/rel/gitdir", f.fixture / "code/other/.git");
    EXPECT_FALSE(discovery.worktreeIsRegistered(wt.path, wt.admin));
    // The folder now named, code/other, would lie inside the root, yet it is not listed without a
    // pointer back.
    EXPECT_TRUE(discovery.linkedWorktrees(f.fixture / "code/repo", {code}).empty());
}

TEST(ProjectDiscovery, NestedRootsVisitEachFolderOnce) {
    DiscoveryFixture f;
    const std::string code = f.fixture.mkdir("code");
    // The same root twice, plus a root inside it: everything under code/web lies below three
    // entries, yet each spot must list it once.
    f.settings = test::settingsWithProjects({code, code + "/web", code});
    f.fixture.write("code/web/package.json", "{}");
    f.fixture.mkdir("code/web/node_modules");
    Worktree wt = linkWorktree(f, "code/web/wt", "wt", "ref: refs/heads/main");
    EXPECT_EQ(pathsOf(f.discover("dev.buildfolders")), std::vector<std::string>{f.fixture / "code/web/node_modules"});
    auto worktrees = f.discover("dev.worktrees");
    ASSERT_EQ(worktrees.size(), 1u);
    EXPECT_EQ(worktrees[0].worktreeAdmin, wt.admin);
}

TEST(ProjectDiscovery, WithoutFileReadsWorktreesAreListedUnregistered) {
    DiscoveryFixture f;
    f.settings = test::settingsWithProjects({f.fixture.mkdir("code")});
    Worktree wt = linkWorktree(f, "code/wt", "wt", "ref: refs/heads/main");
    // The flag is set on the scanner the fixture holds, and before f.context() is called, so that
    // the discovery made from it works under the changed flag.
    f.scanner_ = std::make_unique<Scanner>(f.scanner());
    f.scanner_->materializationDisabled = false;
    SpotDiscovery discovery = f.context();
    // Listing from the checkout depends on reading the pointer files, so it finds nothing here.
    EXPECT_TRUE(discovery.linkedWorktrees(f.fixture / "code/repo", {f.fixture / "code"}).empty());
    auto found = discovery.candidates(test::catalogSpot("dev.worktrees"));
    // The folder is still found as a worktree, but with its pointers unread it has no branch, age
    // or registration, just like a stray one.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].note, "Git status is unknown.");
    EXPECT_EQ(found[0].worktreeAdmin, std::nullopt);
}

} // namespace
} // namespace bw
