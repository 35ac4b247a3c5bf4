// The engine's self-test checks: the catalog comparison that a near miss
// fails, and the five checks passing in order with a readable volume.

#include "engine/EngineSelftest.hpp"

#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(EngineSelftest, CatalogMustListExactlyTheExpectedSpotsOnce) {
    std::vector<std::string> ids;
    for (const SpotDefinition& spot : SpotCatalog::catalog()) ids.push_back(spot.info.id);
    ASSERT_TRUE(EngineSelftest::catalogMatches(ids));
    EXPECT_EQ(EngineSelftest::expectedSpotIDs().size(), 46u);

    std::vector<std::string> extra = ids;
    extra.push_back("made.up");
    std::vector<std::string> missing(ids.begin() + 1, ids.end());
    std::vector<std::string> twice = ids;
    twice.push_back(ids.front());
    for (const auto& near : {extra, missing, twice}) EXPECT_FALSE(EngineSelftest::catalogMatches(near));
}

TEST(EngineSelftest, FiveChecksInOrder) {
    VolumeStatus volume;
    volume.capacity = 100;
    volume.available = 0;
    volume.freeNow = 0;
    const auto checks = EngineSelftest::checks([&](Date) { return std::optional<VolumeStatus>(volume); });
    std::vector<std::string> names;
    for (const SelftestCheck& check : checks) {
        names.push_back(check.name);
        EXPECT_TRUE(check.run()) << check.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"volume capacity and Available", "spot catalog has its 46 spots",
                                               "SafetyGate denies System", "SafetyGate denies a pinned path",
                                               "CPU deltas use one core as 100 percent"}));

    // A volume without capacity, with a negative figure, or unreadable fails the first.
    for (auto bad : {VolumeStatus{"Disk", 0, 0, 0, {}, {}}, VolumeStatus{"Disk", 100, -1, 0, {}, {}},
                     VolumeStatus{"Disk", 100, 0, -1, {}, {}}}) {
        EXPECT_FALSE(EngineSelftest::checks([&](Date) { return std::optional<VolumeStatus>(bad); })[0].run());
    }
    EXPECT_FALSE(EngineSelftest::checks([](Date) { return std::optional<VolumeStatus>(); })[0].run());
    EXPECT_FALSE(EngineSelftest::checks({})[0].run());
}

} // namespace
} // namespace bw
