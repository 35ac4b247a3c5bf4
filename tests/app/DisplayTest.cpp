/*
 * Pins the exact texts the app shows people: ages, sizes, dates, home paths, file names with
 * hidden characters, badges and error sentences. Expected strings are literal almost throughout,
 * so a change of unit, rounding or wording in Display fails here. A fixture fixes the default
 * locale and the time zone, both process-wide, around the tests that use it. The test of hidden
 * characters runs without that fixture and also holds Display to the same results as
 * Unicode::withMarks.
 */
#include "app/Display.hpp"

#include "app/FleetErrors.hpp"
#include "platform/Unicode.hpp"
#include "support/TempDir.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace bw {
namespace {

// Golden texts in en_US and UTC.
class DisplayTest : public ::testing::Test {
protected:
    // The `utc` member is constructed before SetUp runs, so TZ is already in place when tzset
    // makes the C library read it again. A zone cached earlier in the process could otherwise
    // shift the expected hours.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        tzset();
    }
    // Leaves the C locale as the process default, so a test that switches locale midway does not
    // hand its choice to the next one.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    test::ScopedEnv utc{"TZ", "UTC"};
};

TEST_F(DisplayTest, Ages) {
    struct Row {
        double seconds;
        const char* text;
    };
    // Ages are cut, not rounded: 59.9 stays 59 s, and 86,399 s is 23 h 59 min with the last 59 s
    // dropped. Negative and NaN ages read as 0 s. Huge ones are capped: 24855 days take
    // 2,147,472,000 of 2,147,483,647 seconds and leave 11,647, which is 3 h.
    const std::vector<Row> rows = {
        {59.9, "59 s"},
        {60, "1 min"},
        {3'599, "59 min"},
        {3'600, "1 h 0 min"},
        {86'399, "23 h 59 min"},
        {86'400, "1 d 0 h"},
        {-5, "0 s"},
        {std::numeric_limits<double>::quiet_NaN(), "0 s"},
        {1e12, "24855 d 3 h"},
    };
    for (const auto& r : rows) EXPECT_EQ(Display::age(r.seconds), r.text) << r.seconds;
    EXPECT_EQ(Display::age(std::numeric_limits<double>::infinity()), "24855 d 3 h");
    EXPECT_EQ(Display::age(-std::numeric_limits<double>::infinity()), "0 s");
}

// The two formatters count differently: memory() divides by powers of 1024, so 2^35 bytes are 32
// GB, while bytes() divides by powers of 1000, so 1,500,000,000 bytes are 1.5 GB.
TEST_F(DisplayTest, ByteCounts) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(Display::bytes(0), "0 B");
    EXPECT_EQ(Display::memory(0), "0 B");
    EXPECT_EQ(Display::memory(std::int64_t{1} << 35), "32 GB");
    EXPECT_EQ(Display::memory(std::int64_t{1} << 30), "1 GB");
    EXPECT_EQ(Display::bytes(1'500'000'000), "1.5 GB");
    // Negative counts, the most negative one too, are formatted, never wrapped.
    EXPECT_EQ(Display::bytes(-1'500'000'000), "-1.5 GB");
    // -2^63 is exactly -8 times 2^60. It has no positive counterpart in 64 bits, so code that
    // negates the count before formatting would overflow on this value.
    EXPECT_EQ(Display::memory(min), "-8 EB");
    EXPECT_FALSE(Display::bytes(min).empty());

    struct Row {
        std::int64_t count;
        std::string text;
    };
    // From 1,000 up the text has one decimal, even a zero one. Units stop at TB, so larger counts
    // grow in digits with grouping: 2.5e15 reads 2,500.0 TB. Counts below 1,000 and negative ones
    // are expected to match bytes(), which is why those rows call it instead of spelling out a
    // text.
    const std::vector<Row> oneDecimal = {
        {999, Display::bytes(999)},
        {0, "0 B"},
        {1'000, "1.0 KB"},
        {12'000, "12.0 KB"},
        {1'500'000'000, "1.5 GB"},
        {2'500'000'000'000'000, "2,500.0 TB"},
        {max, "9,223,372.0 TB"},
        {-1, Display::bytes(-1)},
        {-5'000'000, Display::bytes(-5'000'000)},
        {min, Display::bytes(min)},
    };
    for (const auto& r : oneDecimal) EXPECT_EQ(Display::bytesToOneDecimal(r.count), r.text) << r.count;
}

TEST_F(DisplayTest, MeasuredSizes) {
    struct Row {
        SizeTally tally;
        bool partial;
        std::string text;
    };
    // The first figure of a tally leads the text and a positive second one adds the "up to" range,
    // even when the first is zero. The third figure appears in none of the texts. The partial flag
    // adds its suffix, and turns an all-zero tally from 0 B into Unknown.
    const std::vector<Row> rows = {
        {{0, 0, 0}, true, "Unknown (partial)"}, // a partial measurement of nothing is not zero
        {{0, 0, 0}, false, "0 B"},
        {{1'200'000'000, 0, 3}, false, "1.2 GB"},
        {{1'200'000'000, 300'000'000, 3}, true, "1.2 GB + up to 300 MB shared with copies (partial)"},
        {{0, 8'000, 1}, false, "0 B + up to 8 KB shared with copies"},
        {{5'000, -1, 1}, false, "5 KB"}, // a negative shared figure adds no range
    };
    for (const auto& r : rows) EXPECT_EQ(Display::size(r.tally, r.partial), r.text);
}

TEST_F(DisplayTest, PathsInsideTheHomeFolder) {
    test::TempDir dir;
    const std::string home = dir / "ann";
    // HOME points into the temporary folder for this test alone, so the results do not depend on
    // who runs it.
    test::ScopedEnv env("HOME", home.c_str());
    EXPECT_EQ(Display::path(home), "~");
    EXPECT_EQ(Display::path(home + "/notes.txt"), "~/notes.txt");
    EXPECT_EQ(Display::path(home + "/Library/Caches"), "~/Library/Caches");
    // "ann2" starts with the same letters as the home folder but is its sibling. The match has to
    // end at a slash or at the end of the path, or this would be shortened to "~2".
    EXPECT_EQ(Display::path(dir / "ann2"), dir / "ann2");
    EXPECT_EQ(Display::path(dir / "ann2/x"), dir / "ann2/x");
    EXPECT_EQ(Display::path(dir.path()), dir.path());
    EXPECT_EQ(Display::path(dir / "ANN"), dir / "ANN"); // case is not folded
}

// Has a suite name of its own because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(DisplayVisible, NamesKeepToTheirLineAndOrder) {
    struct Row {
        std::string in;
        std::string out;
    };
    // Literals are split after many hex escapes because an escape takes in every hex digit that
    // follows: "\xAE" joined to "edirrevo" would swallow the e and the d. Escapes in the results
    // use four digits up to U+FFFF and a capital U with eight beyond, while invalid bytes become
    // U+FFFD since they have no code point to name.
    const std::vector<Row> rows = {
        {"notes.txt", "notes.txt"},
        {"RTL-\xE2\x80\xAE"
         "edirrevo.txt",
         "RTL-\\u202Eedirrevo.txt"}, // right-to-left override
        {"a\xE2\x81\xA6"
         "b\xE2\x81\xA9"
         "c",
         "a\\u2066b\\u2069c"},                                                                // LRI … PDI
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"}, // embeddings
        {"\xE2\x81\xA7\xE2\x81\xA8", "\\u2067\\u2068"},                                       // RLI, FSI
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},                        // LRM, RLM, ALM
        {"two\nlines\r\nand\ta tab", "two\\nlines\\r\\nand\\ta tab"},
        {"bell\x07"
         "esc\x1b[2J"
         "del\x7f",
         "bell\\u0007esc\\u001B[2Jdel\\u007F"},
        {"nel\xC2\x85"
         "csi\xC2\x9B",
         "nel\\u0085csi\\u009B"}, // C1
        {"ls\xE2\x80\xA8"
         "ps\xE2\x80\xA9",
         "ls\\u2028ps\\u2029"},
        {"bad\xFF"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
        // Format characters that show nothing: a zero-width space, ZWNJ, a
        // joiner between letters, the word joiner, a byte order mark, a tag.
        {"a\xE2\x80\x8B"
         "b\xE2\x80\x8C"
         "c\xE2\x80\x8D"
         "d\xE2\x81\xA0"
         "e",
         "a\\u200Bb\\u200Cc\\u200Dd\\u2060e"},
        {"bom\xEF\xBB\xBF.txt", "bom\\uFEFF.txt"},
        // At the start of a name a U+FEFF is no byte order mark to drop.
        {"\xEF\xBB\xBF"
         "notes.txt",
         "\\uFEFFnotes.txt"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "x",
         "\\uFEFF\\uFEFFx"},
        {"tag\xF3\xA0\x81\x81", "tag\\U000E0041"},
        // Characters outside the format category that show nothing: the
        // combining grapheme joiner, the Hangul fillers.
        {"cgj\xCD\x8F hid\xE3\x85\xA4"
         "den",
         "cgj\\u034F hid\\u3164den"},
        {"\xE1\x85\x9F\xE1\x85\xA0\xEF\xBE\xA0", "\\u115F\\u1160\\uFFA0"},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D"
         "x",
         "\xF0\x9F\x91\xA9\\u200Dx"}, // a joiner after an emoji but before a letter
        // Shown as they are: other scripts, emoji with joiners, a backslash.
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt"},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
        {"\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB",
         "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB"}, // with a skin tone
        {"C:\\temp", "C:\\temp"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Display::visible(r.in), r.out) << r.in;
        // Marking a text twice must change nothing. That works because the marks are plain ASCII
        // and a backslash is itself left alone.
        EXPECT_EQ(Display::visible(r.out), r.out) << r.in;  // once is enough
        EXPECT_EQ(Unicode::withMarks(r.in), r.out) << r.in; // the tool's tables mark the same
        // Takes the QString overload. The rows that begin with U+FEFF pass here only if fromUTF8
        // keeps that character instead of dropping it as a byte order mark.
        EXPECT_EQ(Display::visible(Display::fromUTF8(r.in)).toStdString(), r.out) << r.in;
    }

    // Where each character begins in what is shown, surrogate pairs included.
    const QString text = QStringLiteral("a\n\U0001F600\u202Eb");
    // Receives one output position for each UTF-16 unit of the input, plus a last entry with the
    // length of the output.
    std::vector<qsizetype> starts;
    EXPECT_EQ(Display::visible(text, &starts), QStringLiteral("a\\n\U0001F600\\u202Eb"));
    // The newline at 1 takes two units, so the emoji starts at 3 and its second half at 4. The
    // override at 5 becomes six units, which puts b at 11 and the end at 12.
    EXPECT_EQ(starts, (std::vector<qsizetype>{0, 1, 3, 4, 5, 11, 12}));
    EXPECT_EQ(Display::visible(QStringLiteral("a\U000E0041b"), &starts), QStringLiteral("a\\U000E0041b"));
    // An escaped surrogate pair has one start: its first half maps to 1 and its second to 11, just
    // past the ten-unit mark. The vector is reused, so the call must replace old entries, not
    // append to them.
    EXPECT_EQ(starts, (std::vector<qsizetype>{0, 1, 11, 11, 12}));
    EXPECT_EQ(Display::visible(QStringView(u"x\xD800y")), QStringLiteral("x\uFFFDy")); // a lone surrogate
}

TEST_F(DisplayTest, DatesAndBackupLines) {
    const Date when = Date::fromEpoch(1'781'611'200); // 2026-06-16 12:00 UTC
    // The month as a word and no seconds, in the locale's order.
    EXPECT_EQ(Display::date(when), "Jun 16, 2026 12:00 PM");
    // The default locale is read at each call, so switching it here changes the next text for the
    // same date.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Display::date(when), "16 Jun 2026 12:00");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Display::date(when), "16. Juni 2026 12:00");
    // A reading's time keeps its seconds, never the time zone.
    EXPECT_EQ(Display::dateWithSeconds(when.adding(5)), "16. Juni 2026 12:00:05");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Display::dateWithSeconds(when.adding(5)), "16 Jun 2026 12:00:05");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Display::dateWithSeconds(when.adding(5)), "Jun 16, 2026 12:00:05 PM");
    EXPECT_EQ(Display::backupAge(when.adding(-3 * 86'400), when), "3 days ago");
    // A time after `when` is worded as the future, not clamped to now.
    EXPECT_EQ(Display::backupAge(when.adding(3'600), when), "in 1 hour");
    BackupStatus none;
    // Being configured and running does not count as having a backup: without a lastBackup the
    // text says none was found.
    none.configured = true;
    none.running = true;
    EXPECT_EQ(Display::backupReview(none, when), "No backup found");
    BackupStatus recent;
    recent.lastBackup = when.adding(-7'200);
    EXPECT_EQ(Display::backupReview(recent, when), "Last backup: 2 hours ago");
}

TEST_F(DisplayTest, CountsBadgesAndTitles) {
    EXPECT_EQ(Display::itemCount(1), "1 item");
    EXPECT_EQ(Display::itemCount(0), "0 items");
    EXPECT_EQ(Display::itemCount(-1), "-1 items");

    // Both iCloud ids below get the same group and title, so a difference in their badges can come
    // only from the id.
    const auto spot = [](std::string id, SpotClass c) {
        SpotInfo s;
        s.id = std::move(id);
        s.title = "Title";
        s.group = SpotGroup::devAndICloud;
        s.spotClass = c;
        return s;
    };
    // iCloud-shared spots badge as review whatever is stored; elsewhere an item's override wins.
    EXPECT_EQ(Display::spotBadge(spot("icloud.conflicts", SpotClass::report), std::nullopt), SpotClass::review);
    EXPECT_EQ(Display::spotBadge(spot("icloud.conflicts", SpotClass::report), SpotClass::owner), SpotClass::review);
    EXPECT_EQ(Display::spotBadge(spot("icloud.gitevicted", SpotClass::report), std::nullopt), SpotClass::report);
    EXPECT_EQ(Display::spotBadge(spot("icloud.gitevicted", SpotClass::report), SpotClass::review), SpotClass::review);

    // This id has a title of its own, which replaces the stored one. An id without one, as in the
    // next check, keeps the stored title.
    EXPECT_EQ(Display::spotTitle(spot("npm.cache", SpotClass::owner)), "npm cache");
    EXPECT_EQ(Display::spotTitle(spot("pip.cache", SpotClass::owner)), "Title");
    EXPECT_EQ(Display::reason(SkipReason::notConfigured), Display::chooseProjectFolders);
    // Every reason reads as its own text.
    std::set<std::string> reasons;
    // A set drops repeats, so two reasons that share a text leave it smaller than the list of
    // cases. A newly added reason is covered without touching this test.
    for (SkipReason reason : enumAllCases<SkipReason>()) reasons.insert(Display::reason(reason));
    EXPECT_EQ(reasons.size(), enumAllCases<SkipReason>().size());
    EXPECT_FALSE(reasons.contains(""));
}

// Offers the userDescription() member that Display::error looks for, with a text that may be
// absent.
struct Described {
    std::optional<std::string> userDescription() const { return text; }
    std::optional<std::string> text;
};
// Has no userDescription(), so Display::error must still compile for it and fall back to the
// general sentence.
struct Plain {};

TEST_F(DisplayTest, ErrorSentences) {
    EXPECT_EQ(Display::error(EngineError::busy()), "Another operation is in progress.");
    EXPECT_EQ(Display::error(EngineError::planAlreadyClaimed()), Display::error(EngineError::busy()));
    // Payload texts are never shown.
    EXPECT_EQ(Display::error(EngineError::unknownSpot("secret/path")), "This location is unavailable.");
    EXPECT_EQ(Display::error(EngineError::internalError("boom")), "The operation could not be completed.");
    EXPECT_EQ(Display::error(EngineError::permissionLevel()), "Agent access does not allow this request.");
    EXPECT_EQ(Display::error(PairingError::sharingOff()), "Turn on status sharing to create a pairing code.");
    // Unlike the engine payloads above, the text in a FleetMessage is meant for the user and comes
    // through unchanged.
    EXPECT_EQ(Display::error(FleetError(FleetMessage{"This computer is already paired."})),
              "This computer is already paired.");
    EXPECT_EQ(Display::error(Described{"Own words."}), "Own words.");
    EXPECT_EQ(Display::error(Described{std::nullopt}), "The operation could not be completed.");
    EXPECT_EQ(Display::error(Plain{}), "The operation could not be completed.");
}

} // namespace
} // namespace bw
