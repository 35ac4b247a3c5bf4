/*
 * Compares the explanation texts of the zombie and stopped process states with their exact
 * wording.
 */
#include "model/ProcessSample.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(ProcessState, Explanations) {
    EXPECT_EQ(explanation(ProcessState::zombie), "Exited, waiting for parent");
    EXPECT_EQ(explanation(ProcessState::stopped), "Stopped, possibly by a debugger");
}

} // namespace
} // namespace bw
