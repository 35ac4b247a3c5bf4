/*
 * Checks that a scan record survives being written as JSON and read back, through both the BWJSON
 * and PlainJSON coders. A common sample record is encoded, decoded and compared as a whole, first
 * with its optional fields unset and then with them filled. Further tests cover the reduced copy
 * made for the journal and damaged text, which must fail to decode instead of giving a partly
 * filled record.
 */
#include "scan/ScanRecord.hpp"

#include "model/BWJSON.hpp"
#include "model/PlainJSON.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bw {
namespace {

// Fills the required fields and leaves the optional ones unset, so a test can add just those it
// needs.
ScanRecord sample() {
    FileMetadata file;
    file.identity = {0x10302, 4242};
    file.kind = S_IFDIR;
    file.mode = S_IFDIR | 0755;
    file.uid = 1000;
    file.modified = Date::fromEpoch(1'700'000'000); // whole seconds: the ISO form keeps no fraction
    file.mtime = FileMetadata::Timestamp{1'700'000'000, 500'000'000};
    file.ctime = FileMetadata::Timestamp{1'700'000'001, 0};
    file.links = 2;
    file.blocks = 4096;
    file.logical = 4096;
    ScanRecord record;
    record.path = "/home/u/.cache/app";
    record.file = file;
    record.parent = {0x10302, 17};
    record.spotID = "app.caches";
    record.rule = CandidateRule::ordinary;
    return record;
}

TEST(ScanRecordTest, AbsentOptionalsAreLeftOutAndReadBack) {
    ScanRecord record = sample();
    auto text = BWJSON::encode(record);
    ASSERT_TRUE(text.ok());
    // An unset optional must leave no key at all, not a key with a null value.
    for (const char* key : {"volumeUUID", "appOwner", "classOverride", "worktreeAdmin", "reviewFingerprint"}) {
        EXPECT_EQ(text->find(key), std::string::npos) << key;
    }
    auto back = BWJSON::decode<ScanRecord>(*text);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, record);

    // Null reads as absent, as does a missing key.
    auto withNulls =
        BWJSON::decode<ScanRecord>(text->substr(0, text->size() - 1) + R"(,"appOwner":null,"reviewFingerprint":null})");
    // The text was built by cutting off the closing brace and appending two null keys with a new
    // brace, so it is still valid JSON.
    ASSERT_TRUE(withNulls.ok());
    EXPECT_EQ(*withNulls, record);
}

TEST(ScanRecordTest, FullRecordRoundTripsInBothCodersAndJournalCopyDropsOnlyTheFingerprint) {
    ScanRecord record = sample();
    record.volumeUUID = "0f1e2d3c-0000-4000-8000-0123456789ab";
    record.appOwner = "org.example.App";
    record.classOverride = SpotClass::review;
    record.worktreeAdmin = "/home/u/code/app/.git/worktrees/feature";
    // A fingerprint over a single entry, the record's own path and status, is enough to fill the
    // field.
    record.reviewFingerprint = ReviewFingerprint(
        std::vector<FootprintEntry>{FootprintEntry(record.path, record.file, std::int64_t{4096}, false, false)});
    // The sample's ordinary rule is covered by the test above; these names must pass through both
    // coders as well.
    for (CandidateRule rule : {CandidateRule::worktree, CandidateRule::agentBrowser, CandidateRule::temporary}) {
        record.rule = rule;
        auto plain = PlainJSON::encode(record);
        ASSERT_TRUE(plain.ok());
        auto plainBack = PlainJSON::decode<ScanRecord>(*plain);
        ASSERT_TRUE(plainBack.ok()) << plainBack.error().describe();
        EXPECT_EQ(*plainBack, record);
        auto sorted = BWJSON::encode(record);
        ASSERT_TRUE(sorted.ok());
        // A failed decode falls back to an empty record, which differs from the filled one, so the
        // failure shows up as a mismatch.
        EXPECT_EQ(BWJSON::decode<ScanRecord>(*sorted).valueOr(ScanRecord{}), record);
    }

    // The journal copy is separate: the original keeps its fingerprint, which is needed again
    // below.
    ScanRecord journal = record.forJournal();
    EXPECT_FALSE(journal.reviewFingerprint);
    EXPECT_EQ(journal.worktreeAdmin, record.worktreeAdmin);
    auto text = PlainJSON::encode(journal);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->find("reviewFingerprint"), std::string::npos);
    EXPECT_NE(text->find("worktreeAdmin"), std::string::npos);
    // Putting back the one dropped field must restore equality, which shows that the copy lost
    // nothing else.
    journal.reviewFingerprint = record.reviewFingerprint;
    EXPECT_EQ(journal, record);
}

TEST(ScanRecordTest, UnknownNamesMissingKeysAndWrongTypesRefuseTheWholeRecord) {
    auto text = BWJSON::encode(sample());
    ASSERT_TRUE(text.ok());
    // Works on a fresh copy each time, so every broken text differs from the good one in a single
    // place. The search text must occur, or the case would test nothing.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = *text;
        auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // The removed isMount key goes together with its comma, which keeps the JSON well formed, so
    // the refusal comes from the missing key. The last case shows that a bad name in an optional
    // field is refused too, not read as absent.
    const std::string broken[] = {
        replaced(R"("rule":"ordinary")", R"("rule":"cache")"),
        replaced(R"("rule":"ordinary")", R"("rule":"Ordinary")"),
        replaced(R"("isMount":false)", R"("isMount":0)"),
        replaced(R"("isMount":false,)", ""),
        replaced(R"("spotID":"app.caches")", R"("spotID":null)"),
        replaced(R"("rule":"ordinary")", R"("rule":"ordinary","classOverride":"cleanable")"),
    };
    for (const auto& t : broken) EXPECT_FALSE(BWJSON::decode<ScanRecord>(t).ok()) << t;
}

} // namespace
} // namespace bw
