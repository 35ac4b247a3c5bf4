/*
 * Drives SamplingFlags with a fake sender that logs each message and controls when its done
 * callback runs, checking that a later update and a whenSent waiter both hold until the message in
 * flight is finished. A second test feeds it from ReadoutReconciler.
 */
#include "app/SamplingFlags.hpp"

#include "app/LiveReadouts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace bw {
namespace {

TEST(SamplingFlags, OneMessageAtATimeInOrder) {
    std::vector<std::string> sent;
    std::vector<std::function<void()>> pending;
    SamplingFlags flags([&](bool observed, bool reset, std::function<void()> done) {
        sent.push_back(std::string(observed ? "observed" : "unobserved") + (reset ? "+reset" : ""));
        // Kept uncalled, so the first message stays in flight while the waiter and the second
        // update arrive.
        pending.push_back(std::move(done));
    });
    bool firstRead = false;
    flags.update(true, false);
    flags.whenSent([&] { firstRead = true; });
    flags.update(false, true);
    EXPECT_EQ(sent, std::vector<std::string>{"observed"});
    EXPECT_FALSE(firstRead) << "the sampling loop read before the engine knew it was observed";

    pending.at(0)();
    EXPECT_TRUE(firstRead);
    EXPECT_EQ(sent, (std::vector<std::string>{"observed", "unobserved+reset"}));
    pending.at(1)();

    // Without an engine (preview) nothing is sent and waiters run at once.
    SamplingFlags none({});
    bool ran = false;
    none.update(true, false);
    none.whenSent([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SamplingFlags, ReconcilingTwiceSendsOneFlag) {
    int sends = 0;
    SamplingFlags flags([&](bool, bool, std::function<void()> done) {
        ++sends;
        // Finishing at once leaves no message in flight, so a repeated flag would be sent and
        // counted, not merely queued.
        done();
    });
    ReadoutReconciler readouts(false);
    const ReadoutView watch{false, false, true, AppScreen::watch, false};
    for (int i = 0; i < 2; ++i) {
        if (auto change = readouts.reconcile(watch).sampling) flags.update(*change, false);
    }
    EXPECT_EQ(sends, 1);
}

} // namespace
} // namespace bw
