#include "ScanFixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace bw {
namespace {

using test::ScanFixture;

std::map<std::string, HomeFootprint> byName(const HomeFootprints& result) {
    std::map<std::string, HomeFootprint> out;
    for (const auto& e : result.entries) out[e.name] = e;
    return out;
}

TEST(HomeFootprint, SizesPerEntryWithHardLinksCountedOnce) {
    ScanFixture f;
    std::string twice = f.write("Documents/twice", std::string(10000, 'a'));
    ASSERT_EQ(::link(twice.c_str(), f.path("Documents/twice-again").c_str()), 0);
    std::string shared = f.write("Desktop/shared", std::string(20000, 'b'));
    ASSERT_EQ(::link(shared.c_str(), f.path("Documents/shared-link").c_str()), 0);
    f.write("Documents/own", std::string(3000, 'c'));
    f.write("notes.txt", std::string(100, 'd'));
    ASSERT_EQ(::symlink("/", f.path("to-root").c_str()), 0);

    HomeFootprints result = f.scanner->homeFootprint(*f.gate, f.mounts);
    auto entries = byName(result);
    ASSERT_EQ(entries.count("Documents"), 1u);
    ASSERT_EQ(entries.count("Desktop"), 1u);

    auto blocks = [](const std::string& p) { return ScanFixture::stat(p).blocks; };
    // Documents: the folder, twice (both links inside: bytes once), own, and
    // shared-link, whose other link is in Desktop: it is Desktop's (first by
    // name) as an item, and counts bytes nowhere.
    const HomeFootprint& documents = entries["Documents"];
    EXPECT_EQ(documents.tally.items, 3);
    EXPECT_EQ(documents.tally.allocated, blocks(f.path("Documents")) + blocks(twice) + blocks(f.path("Documents/own")));
    const HomeFootprint& desktop = entries["Desktop"];
    EXPECT_EQ(desktop.tally.items, 2);
    EXPECT_EQ(desktop.tally.allocated, blocks(f.path("Desktop")));
    EXPECT_TRUE(documents.coverage.complete);

    // A file in the home folder is its own entry; a link is measured as a
    // link and never followed.
    EXPECT_EQ(entries["notes.txt"].tally.items, 1);
    EXPECT_EQ(entries["to-root"].tally.items, 1);
    EXPECT_EQ(entries["to-root"].tally.allocated, blocks(f.path("to-root")));
    for (const auto& e : result.entries) EXPECT_EQ(e.tally.mayShare, 0);

    // Largest first; equal sizes stay in name order.
    for (std::size_t i = 1; i < result.entries.size(); ++i) {
        const auto& a = result.entries[i - 1];
        const auto& b = result.entries[i];
        EXPECT_GE(a.tally.allocated, b.tally.allocated);
        if (a.tally.allocated == b.tally.allocated) {
            EXPECT_LT(a.name, b.name);
        }
    }
    EXPECT_TRUE(result.coverage.complete);
}

TEST(HomeFootprint, WhatOneEntryLeavesPassesToTheNext) {
    ScanFixture f;
    // 30 items over three entries: a takes 5 of its 10, so b gets 13 (not
    // 10) and is measured whole with its 13 entries; c gets the 12 left.
    for (int i = 0; i < 4; ++i) f.write("a/f" + std::to_string(i));
    for (int i = 0; i < 12; ++i) f.write("b/f" + std::to_string(i));
    for (int i = 0; i < 20; ++i) f.write("c/f" + std::to_string(i));
    f.scanner->homeLimits = WalkLimits{30, 45, 128};

    HomeFootprints result = f.scanner->homeFootprint(*f.gate, f.mounts);
    auto entries = byName(result);
    EXPECT_EQ(entries["a"].tally.items, 5);
    EXPECT_TRUE(entries["a"].coverage.complete);
    EXPECT_EQ(entries["b"].tally.items, 13);
    EXPECT_TRUE(entries["b"].coverage.complete);
    EXPECT_EQ(entries["c"].tally.items, 12);
    EXPECT_FALSE(entries["c"].coverage.complete);
    EXPECT_EQ(entries["c"].coverage.skipped, (std::vector<SkipCount>{{SkipReason::tooMany, 1}}));
    // The overall coverage names what every entry left out.
    EXPECT_EQ(result.coverage.skipped, (std::vector<SkipCount>{{SkipReason::tooMany, 1}}));
}

TEST(HomeFootprint, NoTimeLeftKeepsEntriesWithPartialCoverage) {
    ScanFixture f;
    f.write("a/f");
    f.write("b/f");
    f.scanner->homeLimits = WalkLimits{1000, 0, 128};
    HomeFootprints result = f.scanner->homeFootprint(*f.gate, f.mounts);
    ASSERT_EQ(result.entries.size(), 2u);
    for (const auto& e : result.entries) {
        EXPECT_EQ(e.tally.items, 0) << e.name;
        EXPECT_EQ(e.coverage.skipped, (std::vector<SkipCount>{{SkipReason::timeout, 1}})) << e.name;
    }
    EXPECT_EQ(result.coverage.skipped, (std::vector<SkipCount>{{SkipReason::timeout, 2}}));
}

TEST(HomeFootprint, CancelledBeforeTheListingLeavesEverythingOut) {
    ScanFixture f;
    f.write("a/f");
    std::stop_source stop;
    stop.request_stop();
    HomeFootprints result = f.scanner->homeFootprint(*f.gate, f.mounts, stop.get_token());
    EXPECT_TRUE(result.entries.empty());
    EXPECT_EQ(result.coverage.skipped, (std::vector<SkipCount>{{SkipReason::timeout, 1}}));
}

} // namespace
} // namespace bw
