/*
 * Pins the JSON in which maintenance events are journalled, comparing whole strings and then
 * decoding them back to equal events. It also checks the shape of newly made event IDs.
 */
#include "system/MaintenanceEvent.hpp"

#include "model/PlainJSON.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace bw {
namespace {

using Outcome = MaintenanceResult::Outcome;

TEST(MaintenanceEvent, JournalFormKeepsKeyOrderAndLeavesOutAbsentFields) {
    MaintenanceEvent bare{"A1", "dns", std::nullopt, Date::fromReference(100.5), {Outcome::requested, std::nullopt}};
    auto text = PlainJSON::encode(bare);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"id":"A1","action":"dns","at":100.5,"result":{"outcome":"requested"}})");
    EXPECT_EQ(PlainJSON::decode<MaintenanceEvent>(*text).value(), bare);

    MaintenanceEvent full{"B2", "Force Quit", "Preview", Date::fromReference(7), {Outcome::failed, "x"}};
    text = PlainJSON::encode(full);
    // The whole number 7 is written as 7.0, so the date stays a floating-point figure in the text.
    EXPECT_EQ(
        *text,
        R"({"id":"B2","action":"Force Quit","target":"Preview","at":7.0,"result":{"outcome":"failed","detail":"x"}})");
    EXPECT_EQ(PlainJSON::decode<MaintenanceEvent>(*text).value(), full);

    // Outcome names are matched exactly, so a capitalised "Done" makes the whole event fail to
    // decode.
    EXPECT_FALSE(
        PlainJSON::decode<MaintenanceEvent>(R"({"id":"C","action":"dns","at":1,"result":{"outcome":"Done"}})"));
    // A detail alone is not a result: the outcome is required.
    EXPECT_FALSE(PlainJSON::decode<MaintenanceResult>(R"({"detail":"x"})"));
}

TEST(MaintenanceEvent, NewIDsAreUpperCaseVersionFourUUIDs) {
    std::string id = MaintenanceEvent::newID();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(id[i], '-');
        else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
    // Index 14 opens the third group, after 8 + 1 + 4 + 1 characters, and holds the UUID version.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(MaintenanceEvent::newID(), id);
}

} // namespace
} // namespace bw
