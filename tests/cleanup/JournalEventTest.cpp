/*
 * Encodes journal events with PlainJSON, decodes them again and checks both the values and the
 * exact text. The sample functions build fixed values without touching the disk, and the tests
 * wrap them in JournalEvent cases. The first test shows that decoding undoes encoding, the second
 * pins the written form, and the third covers which JSON the reader accepts and which it refuses.
 */
#include "cleanup/JournalEvent.hpp"

#include "model/PlainJSON.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// The octal numbers are POSIX mode bits: 0040000 is the directory type, and 0040755 is that type
// with permissions 0755, so kind and mode agree.
ScanRecord sampleRecord() {
    ScanRecord r;
    r.path = "/home/u/.cache/app";
    r.file.identity = {2049, 77};
    r.file.kind = 0040000;
    r.file.mode = 0040755;
    // A quarter is exact in binary, so the date can be compared for equality after its trip
    // through decimal text.
    r.file.modified = Date::fromReference(100.25);
    r.file.birth = {5, 6};
    r.file.links = 2;
    r.parent = {2049, 10};
    r.volumeUUID = "uuid-1";
    r.spotID = "caches.user";
    return r;
}

JournalIntent sampleIntent() {
    JournalIntent i;
    i.id = "0123456789abcdef0123456789abcdef";
    i.at = Date::fromReference(700000000.5);
    i.planID = "plan-1";
    i.principal = Principal::localAgent;
    i.itemID = "item-1";
    i.record = sampleRecord();
    i.sizeAtScan = 4096;
    // An empty list is not the same as an unset one, and the round trip has to keep that
    // difference.
    i.preexistingTrashLinks = std::vector<std::string>{};
    return i;
}

PlanStatus sampleStatus() {
    PlanStatus s;
    s.planID = "plan-1";
    s.state = PlanState::done;
    // The other outcomes here leave the fourth value unset; this one fills it, so that its
    // encoding is exercised too.
    s.outcomes = {ItemOutcome{"item-1", ItemResult::failed, SkipReason::changed, 13, 0}};
    s.finishedAt = Date::fromReference(42.5);
    return s;
}

TEST(JournalEventTest, EveryCaseRoundTripsThroughThePlainCoder) {
    StoredPlan stored;
    stored.plan.id = "plan-1";
    stored.plan.createdAt = Date::fromReference(1.5);
    stored.records = {sampleRecord()};
    stored.policy = std::string(64, 'f');
    JournalResult result{"i1", ItemOutcome{"item-1", ItemResult::moved, {}, {}, 4096},
                         JournalLocation{"/home/u/.local/share/Trash/files/app", sampleRecord().file}, std::nullopt};
    // Recovery appears with and without a status, and maintenance with and without its third
    // value, so optional values pass through the coder both present and absent.
    std::vector<JournalEvent> events = {
        JournalEvent::plan(stored),
        JournalEvent::status(sampleStatus()),
        JournalEvent::intent(sampleIntent()),
        JournalEvent::result(result),
        JournalEvent::outcome("plan-1", ItemOutcome{"item-2", ItemResult::skipped, SkipReason::denied, {}, 5}),
        JournalEvent::restoreIntent(RestoreIntent{"i1", "/home/u/app", {2049, 10}}),
        JournalEvent::restored("i1"),
        JournalEvent::restoreClosed("i1"),
        JournalEvent::recovery(result, sampleStatus()),
        JournalEvent::recovery(result, std::nullopt),
        JournalEvent::maintenance(MaintenanceEvent{"5C9D1A2E-0B7F-4C3A-9E21-7D4B8A6F1C03", "dns", std::nullopt,
                                                   Date::fromReference(9.5),
                                                   MaintenanceResult::failed("DNS responder not found")}),
        JournalEvent::maintenance(
            MaintenanceEvent{"A", "Force Quit", "Editor", Date::fromReference(1), MaintenanceResult::requested()}),
    };
    for (const auto& event : events) {
        auto line = PlainJSON::encode(event);
        ASSERT_TRUE(line.ok());
        // The journal file separates events by newlines, so a raw newline inside an encoded event
        // would split it into two broken lines.
        EXPECT_EQ(line->find('\n'), std::string::npos);
        auto back = PlainJSON::decode<JournalEvent>(*line);
        ASSERT_TRUE(back.ok()) << *line << " " << back.error().describe();
        EXPECT_EQ(*back, event) << *line;
    }
}

// A case becomes an object with one key, and its values sit under "_0" and "_1" by position. An
// unset optional leaves no key at all: the outcome below has no fourth value, so "bytes" follows
// "reason" directly.
TEST(JournalEventTest, ExactLineForms) {
    EXPECT_EQ(*PlainJSON::encode(JournalEvent::restored("abc")), R"({"restored":{"_0":"abc"}})");
    EXPECT_EQ(*PlainJSON::encode(
                  JournalEvent::outcome("p", ItemOutcome{"i", ItemResult::skipped, SkipReason::changed, {}, 0})),
              R"({"outcome":{"_0":"p","_1":{"itemID":"i","result":"skipped","reason":"changed","bytes":0}}})");
    // A recovery line without a status holds only "_0".
    JournalResult verdict{"i1", ItemOutcome{"x", ItemResult::failed, SkipReason::changed, {}, 0}, std::nullopt, true};
    // This result has no Trash location, so no key for one appears, while a recoveryPending of
    // true is written after the outcome.
    EXPECT_EQ(*PlainJSON::encode(JournalEvent::recovery(verdict, std::nullopt)),
              R"({"recovery":{"_0":{"intentID":"i1","outcome":{"itemID":"x","result":"failed","reason":"changed",)"
              R"("bytes":0},"recoveryPending":true}}})");
    // Dates nested in a status are seconds since 2001, paths escape "/".
    std::string status = *PlainJSON::encode(JournalEvent::status(sampleStatus()));
    EXPECT_NE(status.find(R"("finishedAt":42.5)"), std::string::npos) << status;
    std::string intent = *PlainJSON::encode(JournalEvent::intent(sampleIntent()));
    EXPECT_NE(intent.find(R"("path":"\/home\/u\/.cache\/app")"), std::string::npos) << intent;
    EXPECT_NE(intent.find(R"("at":700000000.5)"), std::string::npos) << intent;
    // The sample never sets this value, so its key must be absent altogether, not present with
    // null.
    EXPECT_EQ(intent.find("reviewFingerprint"), std::string::npos);
}

TEST(JournalEventTest, ReadingRules) {
    // Plain slashes, any key order, unknown keys ignored beside one case key.
    auto a = PlainJSON::decode<JournalEvent>(
        R"({"extra":1,"restoreIntent":{"_0":{"destinationParent":{"inode":3,"device":1},)"
        R"("destination":"/a/b","entryID":"e"}}})");
    ASSERT_TRUE(a.ok()) << a.error().describe();
    // The JSON gave inode 3 before device 1, yet the identity is {1, 3}: members are matched by
    // key, not by position.
    EXPECT_EQ(*a, JournalEvent::restoreIntent(RestoreIntent{"e", "/a/b", {1, 3}}));

    // These hold no known case key, no key at all, and two case keys. An event must name exactly
    // one case, so the three fail with the same error.
    for (const char* bad :
         {R"({"nothing":{"_0":"x"}})", R"({})", R"({"restored":{"_0":"a"},"restoreClosed":{"_0":"a"}})"}) {
        auto r = PlainJSON::decode<JournalEvent>(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().code, DecodeErrorCode::wrongType) << bad;
        EXPECT_EQ(r.error().detail, "Invalid number of keys found, expected one.") << bad;
    }
    // A missing required value fails; so does a wrong type.
    EXPECT_FALSE(PlainJSON::decode<JournalEvent>(R"({"restored":{}})").ok());
    EXPECT_FALSE(PlainJSON::decode<JournalEvent>(R"({"restored":{"_0":5}})").ok());

    // recoveryPending false is final, like an absent key.
    auto r = PlainJSON::decode<JournalEvent>(
        R"({"result":{"intentID":"i","outcome":{"itemID":"x","result":"moved","bytes":1},"recoveryPending":false}})");
    ASSERT_FALSE(r.ok()); // a result's value lives under "_0"
    auto ok = PlainJSON::decode<JournalEvent>(
        R"({"result":{"_0":{"intentID":"i","outcome":{"itemID":"x","result":"moved","bytes":1},"recoveryPending":false}}})");
    ASSERT_TRUE(ok.ok());
    EXPECT_FALSE(std::get<JournalEvent::Cases::ResultCase>(*ok).result.pending());
}

} // namespace
} // namespace bw
