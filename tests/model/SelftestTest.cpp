/*
 * Registers small lambdas as checks and compares the runner's return value and printed text
 * exactly. The registry is static and shared by these tests, so the fixture empties it afterwards
 * and every test sets its own list before running. Output arrives through a callback that appends
 * to one string.
 */
#include "model/Selftest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

class SelftestTest : public ::testing::Test {
protected:
    void TearDown() override { Selftest::setRegistered({}); }

    std::int32_t run() {
        output.clear();
        return Selftest::run([this](std::string_view line) { output += line; });
    }
    std::string output;
};

TEST_F(SelftestTest, EmptyRegistryFails) {
    Selftest::setRegistered({});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(output, "FAIL  No self-tests registered\n");
}

TEST_F(SelftestTest, PrintsEachCheckAfterItRunsThenTheSummary) {
    Selftest::setRegistered({{"first", [] { return true; }}});
    // The repeated name is kept, not merged: the list is first, second, first, and one failure in
    // three gives 2/3 and a return value of 1.
    Selftest::add({{"second",
                    [this] {
                        output += "(second ran)\n";
                        return false;
                    }},
                   {"first", [] { return true; }}});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(output, "PASS  first\n"
                      "(second ran)\n"
                      "FAIL  second\n"
                      "PASS  first\n"
                      "selftest: 2/3 passed\n");
}

TEST_F(SelftestTest, AllPassingGivesZero) {
    Selftest::setRegistered({{"a", [] { return true; }}, {"b", [] { return true; }}});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, "PASS  a\nPASS  b\nselftest: 2/2 passed\n");
}

TEST_F(SelftestTest, ChecksAddedDuringARunWaitForTheNext) {
    // The added check would fail, so a result of 0 proves it did not run in this pass.
    Selftest::setRegistered({{"adds", [] {
                                  Selftest::add({{"late", [] { return false; }}});
                                  return true;
                              }}});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output, "PASS  adds\nselftest: 1/1 passed\n");
    EXPECT_EQ(Selftest::registered().size(), 2u);
}

} // namespace
} // namespace bw
