// The engine state's small stores: the spot list under the settings of the
// moment, the inventory generation, the fix history and the update results.

#include "EngineCores.hpp"
#include "RunActor.hpp"
#include "engine/EngineState.hpp"
#include "spots/FixtureHome.hpp"
#include "spots/LiveSpots.hpp"
#include "spots/SpotCatalog.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

// Each state built here reads the settings through the fixture and runs on its io context, so the
// fixture has to outlive the state. The tests get this by declaring the fixture first, since
// locals are destroyed in reverse order.
struct StoresFixture {
    test::FixtureHome fixture;
    asio::io_context io;
    BWSettings settings;

    std::unique_ptr<EngineState> make(bool journalReadable) {
        EngineState::Services services;
        // A callback instead of a copy: a test can change `settings` after make() and the state
        // sees the new value the next time it asks.
        services.settings = [this] { return settings; };
        services.paths = fixture.paths();
        // The index is empty whichever flag is passed, so two states made here differ in
        // `journalReadable` alone.
        return std::make_unique<EngineState>(io.get_executor(), std::move(services), JournalIndex{}, journalReadable);
    }
};

TEST(EngineState, SpotListFollowsTheSettingsWithoutAScan) {
    StoresFixture f;
    auto state = f.make(true);
    const std::string code = f.fixture.mkdir("code");
    // Asks the state afresh on each call. An unknown id yields an empty list, which would also
    // satisfy the EXPECT_FALSE below; the EXPECT_TRUE for the same id is what shows that the spot
    // exists.
    const auto rootsOf = [&](const std::string& id) {
        auto infos = test::run(f.io, state->spotInfo());
        EXPECT_EQ(infos.size(), LiveSpots::catalog(f.fixture.paths()).size());
        auto found = std::find_if(infos.begin(), infos.end(), [&](const SpotInfo& i) { return i.id == id; });
        return found == infos.end() ? std::vector<std::string>{} : found->rootsDisplay;
    };
    const auto has = [](const std::vector<std::string>& roots, const std::string& root) {
        return std::find(roots.begin(), roots.end(), root) != roots.end();
    };
    EXPECT_FALSE(has(rootsOf("dev.buildfolders"), "~/code"));
    f.settings.setProjectRoots({code});
    EXPECT_TRUE(has(rootsOf("dev.buildfolders"), "~/code"));
    // Spots whose folders do not depend on the settings show their Linux places.
    EXPECT_EQ(rootsOf("pm.npm"), std::vector<std::string>{"~/.npm/_cacache"});
    EXPECT_EQ(rootsOf("pm.pip"), std::vector<std::string>{"~/.cache/pip"});
}

TEST(EngineState, GenerationFixesAndUpdates) {
    StoresFixture f;
    auto readable = f.make(true);
    auto unreadable = f.make(false);

    // Passing false reads the generation and leaves it, so both calls give 0. Passing true
    // advances it to 1, and the apps core then reports the same number.
    EXPECT_EQ(test::run(f.io, readable->appInventoryContext(false)).second, 0u);
    EXPECT_EQ(test::run(f.io, readable->appInventoryContext(false)).second, 0u);
    EXPECT_EQ(test::run(f.io, readable->appInventoryContext(true)).second, 1u);
    EXPECT_EQ(test::apps(*readable).appInventoryGeneration(), 1u);

    // Unreadable journal: no answer rather than "no fix ever ran".
    const auto fixes = test::run(f.io, readable->latestFixes());
    ASSERT_TRUE(fixes);
    EXPECT_TRUE(fixes->empty());
    EXPECT_FALSE(test::run(f.io, unreadable->latestFixes()));
    EXPECT_TRUE(test::run(f.io, unreadable->maintenanceHistory()).empty());

    // No report is held before the first store, and a later store replaces the report instead of
    // adding to it.
    EXPECT_FALSE(test::run(f.io, readable->updates()));
    UpdateReport first{Date::fromEpoch(1), {}}, second{Date::fromEpoch(2), {}};
    test::run(f.io, readable->storeUpdates(first));
    test::run(f.io, readable->storeUpdates(second));
    EXPECT_EQ(test::run(f.io, readable->updates()), second);
}

} // namespace
} // namespace bw
