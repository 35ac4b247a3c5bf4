/*
 * Checks that one cleanup marks both its own spot and the trash as dirty, leaves another spot
 * unmarked, and that the state's coroutines complete on the given io context.
 */
#include "engine/EngineState.hpp"

#include "EngineCores.hpp"
#include "model/BWSettings.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(EngineState, CleanupChangedMarksSpotAndTrashAndRunsOnStrand) {
    asio::io_context io;
    EngineState state(io.get_executor(), {});
    ScanStore& scans = test::scans(state);
    scans.cleanupChanged("pm.npm");
    EXPECT_TRUE(scans.scanIsDirty("pm.npm"));
    EXPECT_TRUE(scans.scanIsDirty("trash"));
    EXPECT_FALSE(scans.scanIsDirty("pm.yarn"));
    EXPECT_EQ(scans.cleanupGeneration(), 1);

    // The coroutine runs inside io.run(), so that call has to come before get(), which would
    // otherwise wait forever.
    auto active = asio::co_spawn(io, state.currentActivePlan(), asio::use_future);
    io.run();
    EXPECT_EQ(active.get(), std::nullopt);
}

} // namespace
} // namespace bw
