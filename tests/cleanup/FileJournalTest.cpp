/*
 * Exercises a JSON-lines journal through append, read and replay, using a two-case event type in
 * place of real events. Each test gets its own fixture, so the journal starts with no file and the
 * first append has to create it. Failures are told apart by the error held: a decoding error, the
 * callback's own error, or an unavailable journal.
 */
#include "cleanup/FileJournal.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace bw {
namespace {

// A small event union coded like the journal's events.
struct Note {
    // Becomes the single outer key of the written line, as in {"note":{...}}, so it selects the
    // case when decoding.
    static constexpr std::string_view caseName = "note";
    std::string path;
    Date at;
    bool operator==(const Note&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("_0", &Note::path);
        c.field("_1", &Note::at);
    }
};
struct Mark {
    static constexpr std::string_view caseName = "mark";
    std::int64_t count = 0;
    bool operator==(const Mark&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("_0", &Mark::count);
    }
};
// The inherited constructors let a bare Note or Mark convert to an event at the append calls.
struct TestEvent : std::variant<Note, Mark> {
    using variant::variant;
};

struct FileJournalTest : ::testing::Test {
    test::TempDir tmp;
    // Members initialise in declaration order, so tmp must precede support, and support must
    // precede journal.
    std::string support = tmp / "support";
    FileJournal<TestEvent> journal{support};
};

TEST_F(FileJournalTest, EventsRoundTripInFileOrderWithThePlainLineForm) {
    std::vector<TestEvent> events = {Note{"/a/b", Date::fromReference(12.5)}, Mark{3},
                                     Note{"", Date::fromReference(0)}};
    for (const auto& e : events) ASSERT_TRUE(journal.append(e).ok());
    auto read = journal.read();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, events);
    std::string first =
        test::slurp(support + "/journal.jsonl").substr(0, test::slurp(support + "/journal.jsonl").find('\n'));
    // Pins the exact bytes: slashes are escaped and the date is a bare number, 12.5.
    EXPECT_EQ(first, R"({"note":{"_0":"\/a\/b","_1":12.5}})");
}

TEST_F(FileJournalTest, MissingJournalReadsAsEmpty) {
    auto read = journal.read();
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->empty());
}

TEST_F(FileJournalTest, AnUndecodableLineEndsTheReplayWithTheDecoderError) {
    ASSERT_TRUE(journal.append(Mark{1}).ok());
    {
        // Bypasses append to plant the bad line; the inner scope closes the stream, flushing it
        // before the next append.
        std::ofstream out(support + "/journal.jsonl", std::ios::app);
        out << R"({"mark":{"_0":1},"note":{"_0":"x","_1":0}})"
            << "\n"; // two case keys
    }
    // A valid line after the bad one shows that replay stops rather than skips: calls stays at 1,
    // not 2.
    ASSERT_TRUE(journal.append(Mark{2}).ok());
    int calls = 0;
    auto r = journal.replay([&](const TestEvent&) -> Result<void, JournalFailure> {
        ++calls;
        return {};
    });
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<DecodeError>(r.error()));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(journal.read().ok());
}

TEST_F(FileJournalTest, TheBodysErrorIsPassedOnUnchangedAndStopsTheReplay) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(journal.append(Mark{i}).ok());
    int calls = 0;
    auto r = journal.replay([&](const TestEvent&) -> Result<void, JournalFailure> {
        // Fails on the second of three events, so a count of 2 proves the third was never
        // delivered.
        if (++calls == 2) return fail(JournalFailure(EngineError::busy()));
        return {};
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::get<EngineError>(r.error()), EngineError::busy());
    EXPECT_EQ(calls, 2);
}

TEST_F(FileJournalTest, FileProblemsAreJournalUnavailable) {
    ASSERT_TRUE(journal.append(Mark{1}).ok());
    // Mode 0644 still lets the owner read and write, so the expected failures come from the
    // journal rejecting the mode itself.
    ASSERT_EQ(::chmod((support + "/journal.jsonl").c_str(), 0644), 0);
    auto read = journal.read();
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(isJournalUnavailable(read.error()));
    auto append = journal.append(Mark{2});
    ASSERT_FALSE(append.ok());
    EXPECT_TRUE(isJournalUnavailable(append.error()));
}

} // namespace
} // namespace bw
