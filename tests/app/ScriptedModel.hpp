/*
 * Test bodies build spots, items, scans and plans with the free functions, hand them to the
 * fixture's install() and drive the model through complete(), which runs the world until an
 * operation reports back. The engine, the store and the clock value belong to the fixture and
 * outlive the model, so rebuild() makes a fresh model over the same stored values, as a restart
 * would.
 */
#pragma once
// A model over the scripted engine with a counting in-memory store, and the
// small records the model tables are built from.

#include "ModelWorld.hpp"
#include "ScriptedEngine.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw::test {

// A store that counts writes and may refuse them.
class CountingDefaults final : public UserDefaults {
public:
    MemoryUserDefaults inner;
    int writes = 0;
    bool refuse = false;

    Result<std::optional<std::string>, UserDefaultsError> value(const std::string& key) override {
        return inner.value(key);
    }
    Result<bool, UserDefaultsError> update(const std::string& key, const Decide& decide) override {
        // Counted before the refusal, so writes is the number of attempts, refused ones included.
        // A refused update does not reach inner.
        ++writes;
        if (refuse) return fail(UserDefaultsError::writeFailed);
        return inner.update(key, decide);
    }
};

inline SpotInfo spot(const std::string& id, SpotClass spotClass = SpotClass::regenerable) {
    SpotInfo s;
    s.id = id;
    s.title = id;
    s.spotClass = spotClass;
    return s;
}

inline ScanItem item(const std::string& id, std::int64_t allocated, bool selectable = true) {
    ScanItem i;
    i.id = id;
    i.displayPath = "~/" + id;
    i.name = id;
    i.size.allocated = allocated;
    i.size.items = 1;
    i.selectable = selectable;
    return i;
}

inline SpotScan scanOf(const std::string& spotID, const std::string& scanID, std::vector<ScanItem> items,
                       bool complete = true) {
    SpotScan s;
    s.spotID = spotID;
    s.scanID = scanID;
    s.coverage.complete = complete;
    s.items = std::move(items);
    // Reads s.items because the parameter was moved from just above. The tally therefore covers
    // the scan's own items, unselectable ones too.
    for (const ScanItem& i : s.items) s.tally.add(i.size);
    return s;
}

// upTo is taken as given and not summed from the items, so it is 0 unless the test passes it.
inline Plan planOf(const std::string& id, std::vector<std::string> spotIDs, std::vector<ScanItem> items,
                   std::int64_t upTo = 0, CleanAction action = CleanAction::trash) {
    Plan p;
    p.id = id;
    p.spotIDs = std::move(spotIDs);
    p.items = std::move(items);
    p.upTo = upTo;
    p.action = action;
    return p;
}

// Counts the emissions of one signal.
template <class Object, class Signal>
std::shared_ptr<int> counter(Object* object, Signal signal) {
    // Shared with the slot, so the count outlives whichever of the connection and the caller's
    // pointer goes first. Only emissions after this call count, and a model made by a later
    // rebuild() needs a counter of its own.
    auto count = std::make_shared<int>(0);
    QObject::connect(object, signal, object, [count] { ++*count; });
    return count;
}

class ScriptedModel : public ::testing::Test {
protected:
    ScriptedModel() { rebuild(); }

    void rebuild() {
        // Ends the old model before the new one is constructed; assignment alone would have both
        // alive for a moment over the same store and engine.
        model.reset();
        model = std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), store, world.executor(),
                                           [this] { return clockNow; });
    }
    // The spots and their scans as a data refresh would install them.
    void install(std::vector<SpotInfo> spots, std::vector<SpotScan> scans) {
        model->setSpots(std::move(spots));
        AppModel::ScanMap map;
        // With two scans of the same spot the first one stays, since emplace does not replace an
        // entry.
        for (SpotScan& s : scans) map.emplace(s.spotID, std::move(s));
        model->installScans(std::move(map));
    }
    // Runs an operation that takes a completion to its end.
    template <class Start>
    void complete(Start start) {
        bool done = false;
        start([&done] { done = true; });
        // A failed assertion returns from this helper only, so the calling test goes on unless it
        // checks for the failure itself.
        ASSERT_TRUE(world.runUntil([&] { return done; }));
    }

    ModelWorld world;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<CountingDefaults> store = std::make_shared<CountingDefaults>();
    // The model's clock reads this at every call, so a test moves time by assigning to it.
    Date clockNow{1'700'000'000};
    // Declared last and so destroyed first, while the world and the clock value it uses still
    // exist.
    std::unique_ptr<AppModel> model;
};

} // namespace bw::test
