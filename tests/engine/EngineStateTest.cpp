#include "engine/EngineState.hpp"

#include "model/BWSettings.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(EngineStatePlanning, AccessRuleByPrincipalAndLevel) {
    struct Case {
        Principal principal;
        AgentAccess access;
        std::optional<EngineError::Kind> error;
    };
    const Case cases[] = {
        {Principal::gui, AgentAccess::off, std::nullopt},
        {Principal::gui, AgentAccess::statusOnly, std::nullopt},
        {Principal::localAgent, AgentAccess::off, EngineError::Kind::agentsDisabled},
        {Principal::localAgent, AgentAccess::statusOnly, EngineError::Kind::permissionLevel},
        {Principal::localAgent, AgentAccess::statusAndPlans, std::nullopt},
        {Principal::peer, AgentAccess::statusAndPlans, EngineError::Kind::permissionLevel},
        {Principal::peer, AgentAccess::off, EngineError::Kind::permissionLevel},
    };
    for (const Case& c : cases) {
        BWSettings settings;
        settings.setAgentAccess(c.access);
        auto r = EngineState::checkPlanning(c.principal, settings);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), *c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
}

TEST(EngineStateDefinitions, RequestOrderEachOnceAndUnknownSpot) {
    auto all = EngineState::definitions(std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_GE(all->size(), 3u);
    const std::string a = (*all)[2].info.id, b = (*all)[0].info.id;

    auto some = EngineState::definitions(std::vector<std::string>{a, b, a});
    ASSERT_TRUE(some);
    ASSERT_EQ(some->size(), 2u);
    EXPECT_EQ((*some)[0].info.id, a);
    EXPECT_EQ((*some)[1].info.id, b);

    EXPECT_TRUE(EngineState::definitions(std::vector<std::string>{})->empty());

    auto unknown = EngineState::definitions(std::vector<std::string>{a, "no.such.spot", "nor.this"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), EngineError::unknownSpot("no.such.spot"));
}

TEST(EngineStateActor, CleanupChangedMarksSpotAndTrashAndRunsOnStrand) {
    asio::io_context io;
    EngineState state(io.get_executor(), {});
    state.cleanupChanged("pm.npm");
    EXPECT_TRUE(state.scanIsDirty("pm.npm"));
    EXPECT_TRUE(state.scanIsDirty("trash"));
    EXPECT_FALSE(state.scanIsDirty("pm.yarn"));
    EXPECT_EQ(state.cleanupGeneration(), 1);

    auto active = asio::co_spawn(io, state.currentActivePlan(), asio::use_future);
    io.run();
    EXPECT_EQ(active.get(), std::nullopt);
}

} // namespace
} // namespace bw
