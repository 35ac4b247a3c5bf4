#include "ui/AppSelftest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(AppSelftest, TheElevenChecksPassInTheirOrder) {
    const std::vector<std::string> names = {
        "App registers bundled Overpass fonts",
        "The home map folds small tiles and keeps its side column readable",
        "The home map names incomplete measurements as lower bounds",
        "Gauge keeps Available independent of reclaimable",
        "Gauge clamps the hatch to occupied space",
        "Clean up group headers use display names, not API ids",
        "Memory uses binary units like Activity Monitor",
        "Unavailable reads never render as zero",
        "iCloud badges reflect selectable locations without changing their stored classes",
        "Unknown volume has no gauge segments",
        "App alert notifications have a six-hour cooldown",
    };
    const auto checks = AppSelftest::checks();
    ASSERT_EQ(checks.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(checks[i].name, names[i]);
        EXPECT_TRUE(checks[i].run()) << checks[i].name;
    }
}

} // namespace
} // namespace bw
