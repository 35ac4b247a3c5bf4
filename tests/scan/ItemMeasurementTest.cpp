/*
 * Checks how a candidate path found for a spot becomes a measured item, or why it does not. Each
 * test lays out files in a temporary home and then has the scanner measure a candidate with a
 * gate, a walk budget, spot ownership and a cache of volume identifiers. Three outcomes are told
 * apart: no item, an item shown with a veto, and a selectable item. Whatever was left out on the
 * way is counted by reason in the budget, so the tests look at the skips together with the item.
 */
#include "ScanFixture.hpp"
#include "scan/ScanRecord.hpp"
#include "spots/Candidate.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotOwnership.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

using test::ScanFixture;

const SpotDefinition& spot(std::string_view id) {
    const SpotDefinition* found = SpotCatalog::find(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
}

// The outcome of one measurement. A missing item with empty skips means the candidate was dropped
// silently; otherwise the skips give the reason.
struct Measured {
    std::optional<MeasuredItem> item;
    std::map<SkipReason, std::int64_t> skips;
};

// Budget and volume cache are new on each call, so the skips belong to this candidate alone.
// Ownership is built from the fixture's settings as they are now, so a test has to change those
// first.
Measured measure(const ScanFixture& f, const Candidate& candidate, std::string_view spotID,
                 WalkLimits limits = WalkLimits{}) {
    ScanBudget budget(limits);
    VolumeIDCache volumes;
    Measured out;
    SpotOwnership ownership(f.paths, f.settings);
    out.item = f.scanner->measure(candidate, spot(spotID), budget, *f.gate, f.mounts, ownership, volumes);
    out.skips = budget.skips();
    return out;
}

TEST(ItemMeasurement, RegenerableItemIsSelectableWithItsFootprintAndNoFingerprint) {
    ScanFixture f;
    f.write(".npm/_cacache/index/a", std::string(5000, 'x'));
    f.write(".npm/_cacache/index/b");
    Candidate candidate{.path = f.path(".npm/_cacache"), .logical = false};
    Measured m = measure(f, candidate, "pm.npm");
    ASSERT_TRUE(m.item);
    const MeasuredItem& item = *m.item;
    EXPECT_TRUE(item.item.selectable);
    EXPECT_FALSE(item.item.veto);
    EXPECT_EQ(item.item.displayPath, "~/.npm/_cacache");
    EXPECT_EQ(item.item.name, "_cacache");
    EXPECT_EQ(item.item.id.size(), 32u);
    // Measuring collects the footprint but leaves the size empty; sizedItems works it out later
    // from the footprints.
    EXPECT_EQ(item.item.size, SizeTally{});
    EXPECT_FALSE(item.item.coverage); // nothing was skipped
    EXPECT_FALSE(item.item.logicalBytes);
    EXPECT_FALSE(item.item.lastUsedAt);
    // The candidate folder itself, index, a and b.
    EXPECT_EQ(item.footprint.size(), 4u);
    ASSERT_TRUE(item.record);
    EXPECT_EQ(item.record->path, candidate.path);
    EXPECT_EQ(item.record->spotID, "pm.npm");
    // The parent is the folder that holds the candidate, recorded by identity and not by path.
    EXPECT_EQ(item.record->parent, ScanFixture::stat(f.path(".npm")).identity);
    EXPECT_FALSE(item.record->isMount);
    EXPECT_TRUE(item.record->volumeUUID);
    EXPECT_FALSE(item.record->reviewFingerprint); // regenerable: no fingerprint
    EXPECT_TRUE(m.skips.empty());
}

TEST(ItemMeasurement, HardLinksInsideAndOutsideTheItem) {
    ScanFixture f;
    std::string inside = f.write(".npm/_cacache/index/both-links-inside", std::string(8192, 'a'));
    ASSERT_EQ(::link(inside.c_str(), f.path(".npm/_cacache/index/second-link").c_str()), 0);
    std::string shared = f.write(".npm/_cacache/index/one-link-outside", std::string(8192, 'b'));
    ASSERT_EQ(::link(shared.c_str(), f.path("outside-link").c_str()), 0);
    Measured m = measure(f, Candidate{.path = f.path(".npm/_cacache")}, "pm.npm");
    ASSERT_TRUE(m.item);
    // Every link inside the item is walked and kept in the footprint.
    EXPECT_EQ(m.item->footprint.size(), 5u);
    // Sizing takes a list of items, so the single item is wrapped in one.
    std::vector<MeasuredItem> items{*m.item};
    SizeTally size = MeasuredItem::sizedItems(items).front().size;
    auto blocks = [](const std::string& p) { return ScanFixture::stat(p).blocks; };
    // The file whose links all lie inside counts once with its bytes; the one
    // with a link outside counts as a file, without bytes.
    EXPECT_EQ(size.items, 4);
    EXPECT_EQ(size.allocated, blocks(f.path(".npm/_cacache")) + blocks(f.path(".npm/_cacache/index")) + blocks(inside));
}

// Nothing was written, so the path does not exist. That counts as gone and not as unreadable,
// unlike a missing blob of an item that does exist.
TEST(ItemMeasurement, VanishedCandidateGivesNoItemAndNoSkip) {
    ScanFixture f;
    Measured m = measure(f, Candidate{.path = f.path(".npm/_cacache")}, "pm.npm");
    EXPECT_FALSE(m.item);
    EXPECT_TRUE(m.skips.empty());
}

TEST(ItemMeasurement, ReviewItemGetsAFingerprintOverItsFootprintAndBlobs) {
    ScanFixture f;
    f.write(".cache/huggingface/hub/models--x/config", "{}");
    f.write(".cache/huggingface/hub/models--x/weights", std::string(9000, 'w'));
    std::string blob = f.write(".cache/huggingface/blobs/sha256-1", std::string(4000, 'b'));
    // The blobs lie outside the candidate folder, so the walk cannot reach them and they have to
    // be named here. One of them does not exist.
    Candidate candidate{.path = f.path(".cache/huggingface/hub/models--x"),
                        .name = std::string("x"),
                        .logical = true,
                        .lastUsed = true,
                        .blobPaths = {blob, f.path(".cache/huggingface/blobs/missing")}};
    Measured m = measure(f, candidate, "ai.models");
    ASSERT_TRUE(m.item);
    EXPECT_EQ(m.item->item.name, "x");
    EXPECT_EQ(m.item->footprint.size(), 4u); // folder, two files, the blob
    // Blobs come after what the walk found in the folder.
    EXPECT_EQ(m.item->footprint.back().path, blob);
    ASSERT_TRUE(m.item->record && m.item->record->reviewFingerprint);
    EXPECT_EQ(m.item->record->reviewFingerprint->count, 4);
    // The fingerprint covers the blob too, so a changed blob shows even though the model's folder
    // is untouched.
    EXPECT_EQ(*m.item->record->reviewFingerprint, ReviewFingerprint(m.item->footprint));
    // This is the logical size of the candidate path itself, not a sum over its files.
    EXPECT_EQ(m.item->item.logicalBytes, ScanFixture::stat(candidate.path).logical);
    EXPECT_TRUE(m.item->item.lastUsedAt);
    // The missing blob was skipped as unreadable; the item is still made and
    // selectable, and says what was left out.
    EXPECT_EQ(m.skips, (std::map<SkipReason, std::int64_t>{{SkipReason::accessDenied, 1}}));
    EXPECT_TRUE(m.item->item.selectable);
    ASSERT_TRUE(m.item->item.coverage);
    EXPECT_FALSE(m.item->item.coverage->complete);
}

TEST(ItemMeasurement, ReportOnlySpotsAreNeverSelectable) {
    ScanFixture f;
    f.write("Library/Developer/CoreSimulator/Devices/ABC/data/file");
    Candidate candidate{.path = f.path("Library/Developer/CoreSimulator/Devices/ABC")};
    // Both spots measure the same folder, so the refusal comes from the spot and not from what
    // lies on disk. The footprint is still taken: ABC, data and file.
    for (std::string_view id : {"sim.unavailable", "dev.coresim.devices"}) {
        Measured m = measure(f, candidate, id);
        ASSERT_TRUE(m.item) << id;
        EXPECT_FALSE(m.item->item.selectable);
        EXPECT_EQ(m.item->item.veto, SkipReason::notSelectable);
        EXPECT_EQ(m.item->footprint.size(), 3u);
        ASSERT_TRUE(m.item->record);
        EXPECT_FALSE(m.item->record->reviewFingerprint);
    }
}

TEST(ItemMeasurement, AgeRuleDropsYoungItemsExceptWorktrees) {
    ScanFixture f;
    f.settings.setProjectRoots({f.path("code")});
    f.write("code/app/package.json", "{}");
    f.write("code/app/node_modules/lib/index.js");
    f.write("code/wt/.git", "gitdir: x");
    f.write("code/wt/src/main.c");
    f.rebuild();
    // The clock is set after the files are written, so they are only moments old when the age rule
    // looks at them.
    f.scanner->now = Date::now();

    // A build folder made just now is too young: no item.
    Measured build = measure(f, Candidate{.path = f.path("code/app/node_modules"), .rule = CandidateRule::build},
                             "dev.buildfolders");
    EXPECT_FALSE(build.item);

    // A young worktree is shown, not selectable, with its footprint.
    Measured worktree =
        measure(f, Candidate{.path = f.path("code/wt"), .rule = CandidateRule::worktree}, "dev.worktrees");
    ASSERT_TRUE(worktree.item);
    EXPECT_EQ(worktree.item->item.veto, SkipReason::notSelectable);
    EXPECT_FALSE(worktree.item->item.selectable);
    // Its footprint is what the walk accepted: the Git link file is never
    // touched and is left out.
    EXPECT_EQ(worktree.item->footprint.size(), 3u);
    EXPECT_EQ(worktree.skips, (std::map<SkipReason, std::int64_t>{{SkipReason::denied, 1}}));
    EXPECT_FALSE(worktree.item->record->reviewFingerprint);

    // A walk stopped by its entry limit may have missed newer files: the age
    // rule is not asked, and the gate refuses the incomplete item.
    Measured limited = measure(f, Candidate{.path = f.path("code/app/node_modules"), .rule = CandidateRule::build},
                               "dev.buildfolders", WalkLimits{2, 30, 128});
    ASSERT_TRUE(limited.item);
    EXPECT_FALSE(limited.item->item.selectable);
    EXPECT_EQ(limited.item->item.veto, SkipReason::vetoedChild);
    EXPECT_EQ(limited.skips, (std::map<SkipReason, std::int64_t>{{SkipReason::tooMany, 1}}));
}

TEST(ItemMeasurement, AgentDataHeldOpenIsInUse) {
    ScanFixture f;
    const std::vector<std::string> roots = spot("agents.browsers").allowedRoots(f.paths, f.settings);
    // The folder comes from the spot's own roots, so the candidate lies where the spot may look.
    ASSERT_FALSE(roots.empty());
    std::string folder = roots.front() + "/chromium-123";
    // write takes a path relative to the home folder, so the home prefix and the slash after it
    // are cut off; this needs the root to lie inside the home.
    f.write(folder.substr(f.home().size() + 1) + "/chrome");
    // The new gate is told that chrome, a file inside the candidate, is held open. It has to be in
    // place before measuring, as measure passes on the fixture's current gate.
    f.gate = std::make_unique<SafetyGate>(SafetyGate::Policy(f.settings, f.paths, {}, {folder + "/chrome"}));
    Measured m = measure(f, Candidate{.path = folder, .rule = CandidateRule::agentBrowser}, "agents.browsers");
    // One open file drops the whole folder, and only the skip count tells that it was there.
    EXPECT_FALSE(m.item);
    EXPECT_EQ(m.skips, (std::map<SkipReason, std::int64_t>{{SkipReason::inUse, 1}}));
}

TEST(ItemMeasurement, VolumeIdentifierIsAskedOncePerDevice) {
    ScanFixture f;
    f.write(".npm/_cacache/x");
    f.write(".cache/pip/y");
    // Calls the scanner directly, because the measure helper starts a new cache each time and
    // could not show reuse between two candidates.
    VolumeIDCache volumes;
    ScanBudget budget(WalkLimits{});
    SpotOwnership ownership(f.paths, f.settings);
    auto first = f.scanner->measure(Candidate{.path = f.path(".npm/_cacache")}, spot("pm.npm"), budget, *f.gate,
                                    f.mounts, ownership, volumes);
    ASSERT_TRUE(first && first->record && first->record->volumeUUID);
    // Both folders lie in the same temporary home, so the entry made here also serves the second
    // candidate.
    ASSERT_EQ(volumes.size(), 1u);
    // A value already in the cache is taken as it is.
    volumes.begin()->second = "cached-volume";
    auto second = f.scanner->measure(Candidate{.path = f.path(".cache/pip")}, spot("pm.pip"), budget, *f.gate, f.mounts,
                                     ownership, volumes);
    ASSERT_TRUE(second && second->record);
    EXPECT_EQ(second->record->volumeUUID, std::optional<std::string>("cached-volume"));
}

TEST(ItemMeasurement, CandidateOwnedByABetterSpotGivesNoItem) {
    ScanFixture f;
    f.write(".cache/pip/http/blob");
    // Seen from the application caches, the pip folder belongs to pip's spot.
    Measured m = measure(f, Candidate{.path = f.path(".cache/pip")}, "app.caches");
    EXPECT_FALSE(m.item);
    // Nothing is counted as skipped, because the folder is not lost: it is measured under the spot
    // that owns it.
    EXPECT_TRUE(m.skips.empty());
    EXPECT_TRUE(measure(f, Candidate{.path = f.path(".cache/pip")}, "pm.pip").item);
}

TEST(ItemMeasurement, CandidateVetoIsKeptWhenTheGateAllows) {
    ScanFixture f;
    f.write(".npm/_cacache/x");
    // Here the veto comes with the candidate. Unlike a file the gate knows to be open, it leaves
    // the item visible but not selectable.
    Measured m = measure(f, Candidate{.path = f.path(".npm/_cacache"), .veto = SkipReason::inUse}, "pm.npm");
    ASSERT_TRUE(m.item);
    EXPECT_EQ(m.item->item.veto, SkipReason::inUse);
    EXPECT_FALSE(m.item->item.selectable);
    // An inUse veto is also counted once.
    EXPECT_EQ(m.skips, (std::map<SkipReason, std::int64_t>{{SkipReason::inUse, 1}}));
}

} // namespace
} // namespace bw
