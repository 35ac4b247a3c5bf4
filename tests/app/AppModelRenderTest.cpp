// The fixture model of offscreen renders.

#include "ModelWorld.hpp"
#include "app/AppModel.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace bw {
namespace {

// Builds the model with AppModel::forRender on the test world's executor, runs the queued work,
// then compares what the model publishes with the samples that PreviewEngine and PreviewFleetModel
// hand out. A change to those samples moves both sides of a comparison, while the literals here,
// such as the sharing message and the alert id, have to be kept in step by hand.
TEST(AppModelRender, TheFixtureHoldsTheSampleMachine) {
    test::ModelWorld world;
    auto model = AppModel::forRender(world.executor());
    world.run();

    EXPECT_TRUE(model->isPreview());
    EXPECT_EQ(model->defaults(), nullptr);
    EXPECT_EQ(model->notifications(), nullptr);
    EXPECT_TRUE(model->didOnboard());
    EXPECT_FALSE(model->showMenuSize());

    // Two changes, each raising the revision; the rest at its defaults.
    BWSettings expected;
    expected.setFleetSharing(true);
    expected.setAgentAccess(AgentAccess::statusAndPlans);
    EXPECT_EQ(model->settings(), expected);
    EXPECT_EQ(model->settings().policyRevision(), std::optional<std::uint64_t>(2));
    EXPECT_EQ(model->sharingMessage(), "Sharing on 100.64.0.8 port 47610");

    EXPECT_EQ(model->spots(), PreviewEngine::catalog());
    // Only the number of scans is compared, not their contents.
    EXPECT_EQ(model->scans().size(), PreviewEngine::scans().size());
    EXPECT_EQ(model->backup(), PreviewEngine::backup());
    // The expected rows are wrapped in an optional, so a model without any reading fails instead
    // of passing as an empty list.
    EXPECT_EQ(model->watchSamples().rows(), std::optional(PreviewEngine::samples()));
    EXPECT_EQ(model->history(), PreviewEngine::journal());
    EXPECT_EQ(model->historyDetails().size(), 1u);
    EXPECT_TRUE(model->historyDetails().contains("preview-journal-3"));
    EXPECT_EQ(model->peers(), PreviewFleetModel::initialPeers());
    EXPECT_EQ(model->readers(), PreviewFleetModel::initialReaders());
    EXPECT_TRUE(model->memory());
    EXPECT_TRUE(model->appInventory());

    // The first two items of the derived-data sample, when they may be chosen.
    AppModel::TextSet firstTwo;
    const SpotScan& derived = model->scans().at("xcode.deriveddata");
    // An item that may not be chosen is skipped, not replaced by the third, so the set can end up
    // with fewer than two ids.
    for (std::size_t i = 0; i < 2 && i < derived.items.size(); ++i) {
        if (model->eligibleItems().contains(derived.items[i].id)) firstTwo.insert(derived.items[i].id);
    }
    // Were both items ineligible, an empty selection would match an empty expectation below, so
    // the test stops here.
    ASSERT_FALSE(firstTwo.empty());
    EXPECT_EQ(model->selectedIDs(), firstTwo);
    EXPECT_FALSE(model->selectionMeasuredBySpot());

    std::vector<std::string> alertIDs;
    for (const ActiveAlert& alert : model->activeAlerts()) alertIDs.push_back(alert.id);
    std::cout << "selected:";
    for (const auto& id : model->selectedIDs()) std::cout << " " << id;
    std::cout << "\nalerts:";
    for (const auto& id : alertIDs) std::cout << " " << id;
    std::cout << "\n";
    // The sample's node process runs away; nothing else is raised.
    EXPECT_EQ(alertIDs, std::vector<std::string>{"runaway.node"});
}

} // namespace
} // namespace bw
