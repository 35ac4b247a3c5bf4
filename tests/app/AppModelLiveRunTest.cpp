// The model over the live engine on a fixture home, the way the application
// runs it: a scan with its progress lines, a selection of a regenerable
// spot's items and its measurement, the review, the move to the Trash and the
// put back, with the files back where they were at the end. It prints what a
// user would see at each step.

#include "ModelWorld.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/PreviewFleetModel.hpp"
#include "engine/LiveEngine.hpp"
#include "model/FileUserDefaults.hpp"
#include "support/TempDir.hpp"

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace bw {
namespace {

namespace fs = std::filesystem;

std::string line(const JournalEntry& e) {
    return "  " + e.displayPath + "  " + Display::result(e.result) + "  " + Display::bytes(e.bytes) +
           (e.canPutBack ? "  (can put back)" : "");
}

// A home of its own with its XDG folders and a support folder, as the
// application finds them.
struct FixtureHome {
    test::TempDir tmp;
    const std::string home = tmp.mkdir("home");
    const std::string support = [this] {
        std::string folder = tmp.mkdir("support");
        ::chmod(folder.c_str(), 0700);
        return folder;
    }();
    test::ScopedEnv homeVar{"HOME", home.c_str()};
    test::ScopedEnv data{"XDG_DATA_HOME", (home + "/.local/share").c_str()};
    test::ScopedEnv cache{"XDG_CACHE_HOME", (home + "/.cache").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (home + "/.config").c_str()};
    test::ScopedEnv state{"XDG_STATE_HOME", (home + "/.local/state").c_str()};
    test::ScopedEnv supportVar{"BRIMWELL_SUPPORT_DIR", support.c_str()};
};

TEST(AppModelLiveRun, ScanSelectMeasureReviewApplyAndPutBack) {
    FixtureHome fixture;
    const test::TempDir& tmp = fixture.tmp;
    const std::string& home = fixture.home;
    // Two installed applications' caches.
    for (const char* app : {"ToolOne", "ToolTwo"}) {
        tmp.write(std::string("home/.local/share/applications/") + app + ".desktop",
                  std::string("[Desktop Entry]\nType=Application\nName=") + app + "\nExec=true\n");
    }
    tmp.write("home/.cache/ToolOne/blob.bin", std::string(300'000, 'a'));
    tmp.write("home/.cache/ToolTwo/index.bin", std::string(120'000, 'b'));
    tmp.mkdir("home/tmp");

    test::ModelWorld world;
    asio::thread_pool workers(2);
    {
        // The standard parts over this home, with the system root and the
        // temporary roots inside it and no other volume's Trash.
        LiveEngine::Parts parts = LiveEngine::standard();
        EnginePaths::Options options;
        options.systemRoot = home + "/root";
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        parts.paths = EnginePaths(options);
        auto engine = std::make_shared<LiveEngine>(world.executor(), workers.get_executor(), std::move(parts));
        auto store = std::make_shared<FileUserDefaults>(FileUserDefaults::standard());
        AppModel model(engine, std::make_shared<PreviewFleetModel>(), store, world.executor());
        ASSERT_FALSE(model.isPreview());
        ASSERT_NE(model.live(), nullptr);

        std::vector<std::string> progress;
        QObject::connect(&model, &AppModel::scanDetailChanged, &model, [&] {
            if (model.scanDetail()) progress.push_back(*model.scanDetail());
        });
        bool scanned = false;
        ASSERT_TRUE(model.scan([&] { scanned = true; }));
        ASSERT_TRUE(world.runUntil([&] { return scanned; }, 60'000));
        EXPECT_FALSE(model.scanning());
        EXPECT_FALSE(model.scanDetail());
        ASSERT_FALSE(model.errorMessage()) << *model.errorMessage();
        ASSERT_FALSE(progress.empty());
        const std::size_t n = model.spots().size();
        EXPECT_EQ(progress.front().rfind("Loading ", 0), 0u);
        EXPECT_NE(progress.front().find("(1 of " + std::to_string(n) + ")"), std::string::npos);
        EXPECT_NE(progress.back().find("(" + std::to_string(n) + " of " + std::to_string(n) + ")"), std::string::npos);
        std::cout << "scan: " << progress.size() << " progress lines, first \"" << progress.front() << "\", last \""
                  << progress.back() << "\"\n";

        ASSERT_TRUE(model.regenerableItemsBySpot().contains("app.caches"));
        const auto regenerable = model.regenerableItemsBySpot().at("app.caches");
        ASSERT_EQ(regenerable.size(), 2u);
        model.toggleRegenerableItems("app.caches");
        EXPECT_EQ(model.selectedIDs(), regenerable);
        EXPECT_FALSE(model.displayedSelectionBytes()); // nothing shown until measured
        ASSERT_TRUE(world.runUntil([&] { return model.selectionMeasuredBySpot().has_value(); }));
        std::cout << "selected: " << model.selection().items.size() << " items, up to "
                  << Display::bytes(model.selection().upTo) << " (" << model.selection().upTo << " B); measured "
                  << Display::bytes(*model.displayedSelectionBytes()) << " (" << *model.displayedSelectionBytes()
                  << " B)\n";
        EXPECT_GE(*model.displayedSelectionBytes(), 420'000);

        bool prepared = false;
        model.prepareTrash([&] { prepared = true; });
        ASSERT_TRUE(world.runUntil([&] { return prepared; }));
        ASSERT_TRUE(model.review()) << model.errorMessage().value_or("no review");
        EXPECT_FALSE(model.busy());
        std::cout << "review: " << model.review()->id << ", " << Display::itemCount(std::ssize(model.review()->items))
                  << " up to " << Display::bytes(model.review()->upTo) << "\n";

        std::optional<bool> applied;
        model.apply(*model.review(), false, [&](bool ok) { applied = ok; });
        ASSERT_TRUE(world.runUntil([&] { return applied.has_value(); }, 30'000));
        ASSERT_TRUE(*applied) << model.errorMessage().value_or("");
        ASSERT_TRUE(model.result());
        EXPECT_FALSE(model.review());
        EXPECT_FALSE(model.busy());
        EXPECT_TRUE(model.selectedIDs().empty());
        std::cout << "applied: " << Display::state(model.result()->status.state) << "\n";
        for (const auto& [itemID, outcome] : model.result()->outcomes) {
            std::cout << "  " << itemID << "  " << Display::result(outcome.result) << "  "
                      << Display::bytes(outcome.bytes) << "\n";
            EXPECT_EQ(outcome.result, ItemResult::moved);
        }
        EXPECT_FALSE(fs::exists(home + "/.cache/ToolOne"));
        EXPECT_FALSE(fs::exists(home + "/.cache/ToolTwo"));

        std::cout << "history before put back:\n";
        for (const auto& e : model.history()) std::cout << line(e) << "\n";
        ASSERT_EQ(model.history().size(), 2u);
        for (const JournalEntry& entry : std::vector<JournalEntry>(model.history())) {
            bool back = false;
            model.putBack(entry, [&] { back = true; });
            ASSERT_TRUE(world.runUntil([&] { return back; }, 30'000));
            ASSERT_TRUE(model.putBackResult());
            EXPECT_EQ(model.putBackResult()->message, "Put back.");
        }
        std::cout << "put back: \"" << model.putBackResult()->message << "\"\nhistory after put back:\n";
        for (const auto& e : model.history()) std::cout << line(e) << "\n";
        for (const auto& e : model.history()) EXPECT_FALSE(e.canPutBack);
        EXPECT_EQ(test::slurp(home + "/.cache/ToolOne/blob.bin").size(), 300'000u);
        EXPECT_EQ(test::slurp(home + "/.cache/ToolTwo/index.bin").size(), 120'000u);
        world.run();
    }
    workers.join();
    world.run();
}

// A start with a settings file that cannot be read, then a scan: cleanup is
// blocked, so no item may be selected, yet the scan lists what rebuilds
// itself. The storage gauge's figure of what rebuilds itself (reclaimable)
// then says nothing rather than 0 B; once a change in Settings has replaced
// the file, the next scan counts the listed bytes in it.
TEST(AppModelLiveRun, ADamagedSettingsFileThenAScanLeaveNoFalseZeroOfWhatRebuildsItself) {
    FixtureHome fixture;
    const test::TempDir& tmp = fixture.tmp;
    const std::string& home = fixture.home;
    tmp.write("home/.cache/pip/http/a/wheel.bin", std::string(400'000, 'p'));
    tmp.mkdir("home/tmp");
    // Cut off in the middle of the record.
    tmp.write("home/.config/Brimwell/defaults.json", R"({"BWSettings.v1": {"agentAccess": "statusOnly", "fleetLab)");

    test::ModelWorld world;
    asio::thread_pool workers(2);
    {
        LiveEngine::Parts parts = LiveEngine::standard();
        EnginePaths::Options options;
        options.systemRoot = home + "/root";
        options.temporaryRoots = std::vector<std::string>{home + "/tmp"};
        parts.paths = EnginePaths(options);
        auto engine = std::make_shared<LiveEngine>(world.executor(), workers.get_executor(), std::move(parts));
        auto store = std::make_shared<FileUserDefaults>(FileUserDefaults::standard());
        ASSERT_TRUE(BWSettings::problem(*store));
        AppModel model(engine, std::make_shared<PreviewFleetModel>(), store, world.executor());

        const auto scan = [&] {
            bool scanned = false;
            ASSERT_TRUE(model.scan([&] { scanned = true; }));
            ASSERT_TRUE(world.runUntil([&] { return scanned; }, 60'000));
            ASSERT_TRUE(model.disk() && model.disk()->overview);
        };
        // The Overview's list of what takes the most space: pip's downloads, rebuilding themselves.
        const auto listedPip = [&]() -> std::int64_t {
            for (const SpotScan& spot : model.disk()->overview->largestSpots)
                if (spot.spotID == "pm.pip") return spot.tally.allocated;
            return 0;
        };

        scan();
        const auto pip = std::find_if(model.spots().begin(), model.spots().end(),
                                      [](const SpotInfo& spot) { return spot.id == "pm.pip"; });
        ASSERT_NE(pip, model.spots().end());
        ASSERT_EQ(pip->spotClass, SpotClass::regenerable);
        ASSERT_GE(listedPip(), 400'000);
        EXPECT_EQ(model.reclaimable(), std::nullopt)
            << "the gauge says " << (model.partial() ? "At least " : "Up to ")
            << Display::bytesToOneDecimal(model.reclaimable().value_or(-1)) << " rebuilds itself";

        // A change in Settings replaces the damaged file; cleanup is no longer blocked.
        model.updateSettings([](BWSettings& s) { s.setShowInMenuBar(false); }, UnreadableStore::setAside);
        ASSERT_FALSE(BWSettings::problem(*store));
        scan();
        ASSERT_GE(listedPip(), 400'000);
        ASSERT_TRUE(model.reclaimable());
        EXPECT_GE(*model.reclaimable(), listedPip());
        world.run();
    }
    workers.join();
    world.run();
}

} // namespace
} // namespace bw
