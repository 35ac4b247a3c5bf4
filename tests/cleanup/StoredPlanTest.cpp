/*
 * Checks the fingerprint that StoredPlan::version derives from settings, the totals and closing
 * values of a plan's status, and the JSON form of a stored plan. For settings the shared coder
 * accepts, the fingerprint is the SHA-256 of their encoded JSON in hex; for those it refuses, it
 * must still be stable and distinct. In a status, updateTotals works from the outcomes, while
 * finish sets the state, the end time and the free space measured afterwards.
 */
#include "cleanup/StoredPlan.hpp"

#include "model/BWJSON.hpp"
#include "model/PlainJSON.hpp"
#include "platform/Sha256.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace bw {
namespace {

TEST(StoredPlanTest, IsTheDigestOfTheSortedSettingsForm) {
    BWSettings settings;
    settings.setProjectRoots({"/work/src"});
    std::string v = StoredPlan::version(settings);
    ASSERT_EQ(v.size(), 64u);
    EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto json = BWJSON::encode(settings);
    ASSERT_TRUE(json.ok());
    // Hashing the coder's own output here fixes what the digest covers, so a change to the JSON
    // form of the settings changes their fingerprint too.
    EXPECT_EQ(v, Sha256::hex(*Sha256::of(*json)));
    EXPECT_EQ(v, StoredPlan::version(settings));
}

TEST(StoredPlanTest, AnyChangeOfAnySettingGivesANewFingerprint) {
    BWSettings base;
    std::set<std::string> seen{StoredPlan::version(base)};
    // The insert succeeds only for a fingerprint not seen before, so each variant is compared with
    // the base and with every earlier variant.
    auto differs = [&](BWSettings s) { return seen.insert(StoredPlan::version(s)).second; };

    BWSettings s = base;
    s.setFleetLabel("Studio");
    EXPECT_TRUE(differs(s));
    // Starting again from the base keeps each variant to a single changed setting.
    s = base;
    s.setShowInMenuBar(false);
    EXPECT_TRUE(differs(s));
    s = base;
    s.setCheckHomebrewAndNpm(true);
    EXPECT_TRUE(differs(s));
    s = base;
    s.setPolicyRevision(7);
    EXPECT_TRUE(differs(s));
}

TEST(StoredPlanTest, PinMapsWithTheSameEntriesAgreeWhateverTheirOrder) {
    BWSettings::PinIdentity a{"vol-a", 11, 100, 5};
    BWSettings::PinIdentity b{"vol-b", 22, 200, 6};
    BWSettings one, two;
    BWSettings::Pins first;
    // The two maps are filled in opposite orders, so a digest that followed insertion order would
    // differ.
    first.emplace("/b", b);
    first.emplace("/a", a);
    BWSettings::Pins second;
    second.emplace("/a", a);
    second.emplace("/b", b);
    one.setPinIdentities(first);
    two.setPinIdentities(second);
    EXPECT_EQ(StoredPlan::version(one), StoredPlan::version(two));
}

// Settings that the shared coder cannot write (a non-finite number, text
// that is not UTF-8) must still tell every change: hashing empty data for all
// of them would let a change between two such records pass unseen.
TEST(StoredPlanTest, RecordsTheSharedCoderRefusesStillTellEveryChange) {
    BWSettings nan;
    nan.setRunawayPercent(std::nan(""));
    // The refusal is asserted first because the rest of the test has meaning only for settings
    // that the coder cannot write.
    ASSERT_FALSE(BWJSON::encode(nan).ok());

    // Same NaN, different root: a change in a field that could be written must still show when
    // another field cannot.
    BWSettings nanOtherRoot = nan;
    nanOtherRoot.setProjectRoots({"/elsewhere"});
    BWSettings infinite;
    infinite.setRunawayPercent(std::numeric_limits<double>::infinity());
    BWSettings negative;
    negative.setRunawayPercent(-std::numeric_limits<double>::infinity());

    BWSettings badText;
    // The bytes 0xff and 0xfe never occur in UTF-8. Replacing both with one substitute character
    // would make the two labels equal and lose the change.
    badText.setFleetLabel(std::string("Mac\xff", 4));
    ASSERT_FALSE(BWJSON::encode(badText).ok());
    BWSettings otherBadText;
    otherBadText.setFleetLabel(std::string("Mac\xfe", 4));
    BWSettings badKey;
    BWSettings::Pins pins;
    // Here the bad byte sits in a map key instead of a value.
    pins.emplace(std::string("/x\xff", 3), BWSettings::PinIdentity{"v", 1, 0, 0});
    badKey.setPinIdentities(pins);

    std::set<std::string> all;
    for (const auto* s : {&nan, &nanOtherRoot, &infinite, &negative, &badText, &otherBadText, &badKey}) {
        std::string v = StoredPlan::version(*s);
        EXPECT_EQ(v.size(), 64u);
        EXPECT_EQ(v, StoredPlan::version(*s)); // stable
        all.insert(v);
    }
    all.insert(StoredPlan::version(BWSettings{}));
    all.insert(Sha256::hex(*Sha256::of("")));
    // Seven refused records, the default settings and the digest of empty data make nine. Any two
    // sharing a fingerprint would leave fewer in the set.
    EXPECT_EQ(all.size(), 9u);
}

TEST(StoredPlanTest, TotalsAndFinishing) {
    PlanStatus status = blankStatus("p1", PlanState::running);
    EXPECT_TRUE(status.outcomes.empty());
    EXPECT_FALSE(status.finishedAt || status.availableBefore || status.availableAfter);
    status.outcomes = {ItemOutcome{"a", ItemResult::moved, {}, {}, 100},
                       ItemOutcome{"b", ItemResult::skipped, SkipReason::changed, {}, 50},
                       ItemOutcome{"c", ItemResult::deleted, {}, {}, 7},
                       ItemOutcome{"d", ItemResult::failed, {}, 13, 9}};
    // Only the moved 100 and the deleted 7 count; the bytes of the skipped and failed items go
    // into neither total.
    updateTotals(status);
    EXPECT_EQ(status.movedToTrash, 100);
    EXPECT_EQ(status.deleted, 7);

    // A leftover value that finish must clear when it is given no volume.
    status.availableAfter = 1;
    finish(status, Date::fromEpoch(5), std::nullopt);
    EXPECT_EQ(status.state, PlanState::done);
    EXPECT_EQ(status.finishedAt, Date::fromEpoch(5));
    EXPECT_FALSE(status.availableAfter);
    EXPECT_FALSE(status.availableAfterAt);

    VolumeStatus volume;
    volume.available = 4096;
    volume.sampledAt = Date::fromEpoch(6);
    finish(status, Date::fromEpoch(7), volume);
    EXPECT_EQ(status.availableAfter, 4096);
    // The time comes from the volume's sample, 6, and not from the finish time, 7.
    EXPECT_EQ(status.availableAfterAt, Date::fromEpoch(6));

    // Byte counts read from a file are not trusted to stay in range.
    status.outcomes = {ItemOutcome{"a", ItemResult::moved, {}, {}, std::numeric_limits<std::int64_t>::max()},
                       ItemOutcome{"b", ItemResult::moved, {}, {}, 5}};
    // Adding 5 to the largest value would overflow, so the sum stays at the maximum.
    updateTotals(status);
    EXPECT_EQ(status.movedToTrash, std::numeric_limits<std::int64_t>::max());
}

TEST(StoredPlanTest, JSONFormKeysAndRequiredFields) {
    StoredPlan stored;
    stored.plan.id = "p";
    stored.policy = std::string(64, 'a');
    auto text = PlainJSON::encode(stored);
    ASSERT_TRUE(text.ok());
    // An unset uptime leaves its key out altogether.
    EXPECT_EQ(text->find("createdUptime"), std::string::npos);
    EXPECT_LT(text->find("\"plan\""), text->find("\"records\""));
    EXPECT_LT(text->find("\"records\""), text->find("\"policy\""));
    stored.createdUptime = 12.5;
    auto back = PlainJSON::decode<StoredPlan>(*PlainJSON::encode(stored));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, stored);

    // Each round drops one key from an otherwise complete object, which decoding must then refuse.
    for (const char* missing : {"plan", "records", "policy"}) {
        auto json = *encodeJSON(stored, DateCoding::secondsSince2001);
        JSON::Object reduced;
        for (auto& m : *json.object())
            if (m.first != missing) reduced.push_back(m);
        EXPECT_FALSE(decodeJSON<StoredPlan>(JSON(reduced), DateCoding::secondsSince2001).ok()) << missing;
    }
}

} // namespace
} // namespace bw
