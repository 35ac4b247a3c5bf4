/*
 * Tests the mechanism that turns records into JSON and back, using sample types that list their
 * fields once in a coding function. Two configurations share that list: BWJSON sorts keys and
 * writes dates as ISO text, while PlainJSON keeps the listed order and writes dates as seconds
 * from 2001. Most tests start from one fully filled sample record, compare the text or the decoded
 * record with an exact expectation, or break a single field and check the error's code and path.
 * The rest cover variants, dates and the coder settings.
 */
#include "model/Codable.hpp"

#include "model/BWJSON.hpp"
#include "model/PlainJSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw {
namespace {

// A small set of sample records with every kind of field the mechanism offers.

enum class Shade { light, darkGrey };
// The texts are the enumerators' own names, so reading is sensitive to case: "Light" is refused.
BW_ENUM_CASES(Shade, light, darkGrey)

enum class Verdict { same, notCompared };
// Pairs each value with a separate text. The enumerator's name is then not accepted when reading,
// so "notCompared" fails.
BW_ENUM_TEXTS(Verdict, {same, "same"}, {notCompared, "not compared: too large"})

struct Tally {
    std::int64_t allocated = 0;
    std::int64_t mayShare = 0;
    std::int64_t items = 0;
    bool operator==(const Tally&) const = default;
    // The same list serves writing and reading, with C as the coder in use. A key and its member
    // pointer therefore cannot drift apart between the two directions.
    template <class C>
    static void coding(C& c) {
        c.field("allocated", &Tally::allocated);
        c.field("mayShare", &Tally::mayShare);
        c.field("items", &Tally::items);
    }
};

// The order of the calls in coding is the order PlainJSON writes. An optional member may be
// missing from the text, while a missing key for any other listed member fails the whole record.
struct Sample {
    std::string path;
    Date at;
    Tally size;
    bool ok = false;
    std::int32_t code = 0;
    std::uint64_t inode = 0;
    double ratio = 0;
    Shade shade = Shade::light;
    Verdict verdict = Verdict::same;
    std::optional<std::string> note;
    std::optional<Date> seen;
    std::vector<Tally> parts;
    std::map<std::string, Tally> byName;
    JSON extra;
    std::optional<Shade> storedShade; // written under "kind"
    std::optional<int> cache;         // never written, still compared
    bool operator==(const Sample&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("path", &Sample::path);
        c.field("at", &Sample::at);
        c.field("size", &Sample::size);
        c.field("ok", &Sample::ok);
        c.field("code", &Sample::code);
        c.field("inode", &Sample::inode);
        c.field("ratio", &Sample::ratio);
        c.field("shade", &Sample::shade);
        c.field("verdict", &Sample::verdict);
        c.field("note", &Sample::note);
        c.field("seen", &Sample::seen);
        c.field("parts", &Sample::parts);
        c.field("byName", &Sample::byName);
        c.field("extra", &Sample::extra);
        c.field("kind", &Sample::storedShade);
    }
};

// An enumeration with associated values.
struct Busy {
    // This name becomes the one key of the outer object, and the fields of the alternative go into
    // the object under it.
    static constexpr std::string_view caseName = "busy";
    bool operator==(const Busy&) const = default;
    // With no fields listed, the value is written as an empty object: {"busy":{}}.
    template <class C>
    static void coding(C&) {}
};
struct NotAllowed {
    static constexpr std::string_view caseName = "actionNotAllowed";
    std::string text;
    bool operator==(const NotAllowed&) const = default;
    template <class C>
    static void coding(C& c) {
        // Unnamed associated values are keyed by position, starting at "_0".
        c.field("_0", &NotAllowed::text);
    }
};
struct Recovery {
    static constexpr std::string_view caseName = "recovery";
    Tally result;
    std::optional<Date> status;
    bool operator==(const Recovery&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("_0", &Recovery::result);
        c.field("_1", &Recovery::status);
    }
};
// The inherited constructors let an alternative convert straight to an Event, as the table of
// cases below relies on.
struct Event : std::variant<Busy, NotAllowed, Recovery> {
    using variant::variant;
};

Sample sample() {
    Sample s;
    s.path = "/home/a/caf\xc3\xa9";
    s.at = Date::fromEpoch(1772357405.9); // 2026-03-01T09:30:05.9Z
    s.size = Tally{4096, 0, 1};
    s.ok = true;
    s.code = -2;
    // This value fits neither a signed 64-bit integer nor, exactly, a double, so the round trip
    // shows that unsigned numbers keep full precision.
    s.inode = std::numeric_limits<std::uint64_t>::max();
    s.ratio = 0.25;
    s.shade = Shade::darkGrey;
    s.verdict = Verdict::notCompared;
    // Present but empty, which must stay distinct from absent; `seen` is left absent for contrast.
    s.note = "";
    s.parts = {Tally{1, 2, 3}};
    s.byName = {{"b", Tally{}}, {"a", Tally{5, 0, 0}}};
    // The members are deliberately out of alphabetical order, so sorted output has to reach into
    // free-form JSON as well.
    s.extra = JSON(JSON::Object{{"z", 1}, {"y", JSON::Array{true, nullptr}}});
    s.storedShade = Shade::light;
    return s;
}

TEST(Codable, BWJSONWritesSortedKeysIsoDatesAndReadsBack) {
    const Sample s = sample();
    auto text = BWJSON::encode(s);
    ASSERT_TRUE(text.ok()) << text.error().describe();
    // Slashes are written escaped, while the accented letter stays as its two UTF-8 bytes. Those
    // bytes sit in an ordinary literal between the raw ones, because a raw literal would not turn
    // \xc3 into a byte.
    EXPECT_EQ(*text, R"({"at":"2026-03-01T09:30:05Z","byName":{"a":{"allocated":5,"items":0,"mayShare":0},)"
                     R"("b":{"allocated":0,"items":0,"mayShare":0}},"code":-2,"extra":{"y":[true,null],"z":1},)"
                     R"("inode":18446744073709551615,"kind":"light","note":"","ok":true,)"
                     R"("parts":[{"allocated":1,"items":3,"mayShare":2}],"path":"\/home\/a\/caf)"
                     "\xc3\xa9"
                     R"(","ratio":0.25,"shade":"darkGrey","size":{"allocated":4096,"items":1,"mayShare":0},)"
                     R"("verdict":"not compared: too large"})");
    // An absent optional leaves no key behind, not even one holding null.
    EXPECT_EQ(text->find("seen"), std::string::npos);
    EXPECT_EQ(text->find("cache"), std::string::npos);

    auto back = BWJSON::decode<Sample>(*text);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    Sample expected = s;
    expected.at = Date::fromEpoch(1772357405); // the fraction is cut off
    EXPECT_EQ(*back, expected);
}

TEST(Codable, PlainJSONWritesDeclarationOrderAndReferenceSeconds) {
    Sample s = sample();
    // The reference moment is written as 0.0, so a date remains recognisable as a floating-point
    // number even when it is whole.
    s.at = Date::fromReference(0);
    s.seen = Date::fromReference(12.5);
    s.cache = 7;
    auto text = PlainJSON::encode(s);
    ASSERT_TRUE(text.ok()) << text.error().describe();
    // Searching backwards from position 0 can match at the start alone, so this tests how the text
    // begins.
    EXPECT_EQ(text->rfind(R"({"path":"\/home\/a\/caf)", 0), 0u) << *text;
    EXPECT_NE(text->find(R"("at":0.0,"size":{"allocated":4096,"mayShare":0,"items":1},"ok":true)"), std::string::npos)
        << *text;
    EXPECT_NE(text->find(R"("seen":12.5,)"), std::string::npos) << *text;
    auto back = PlainJSON::decode<Sample>(*text);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_NE(*back, s); // `cache` is never written
    Sample expected = s;
    expected.cache.reset();
    EXPECT_EQ(*back, expected);
    // Readers accept plain slashes and any key order.
    auto plain = PlainJSON::decode<Tally>(R"({"items":3,"mayShare":2,"allocated":1})");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, (Tally{1, 2, 3}));
}

TEST(Codable, StrictDecodingFailsTheWholeRecord) {
    // One valid record is encoded once; each case then changes a single key in a copy, so the
    // error can have no other cause.
    auto base = encodeJSON(sample());
    ASSERT_TRUE(base.ok());
    struct Case {
        const char* name;
        const char* key;
        JSON value; // null JSON with remove=true means: take the key out
        bool remove;
        DecodeErrorCode code;
        const char* path;
    };
    // A whole-valued 2.0 is a wrong type for an integer, whereas 1 << 40, or 1,099,511,627,776,
    // has the right type and is out of range for 32 bits. Paths join members with dots and list
    // positions in brackets, as in "parts[0].allocated". The 30th of February has the right form
    // but is no real day.
    const Case cases[] = {
        {"missing required", "ok", JSON(), true, DecodeErrorCode::missingKey, "ok"},
        {"null required", "ok", JSON(), false, DecodeErrorCode::nullValue, "ok"},
        {"wrong type", "ok", JSON("true"), false, DecodeErrorCode::wrongType, "ok"},
        {"number for integer", "code", JSON(2.0), false, DecodeErrorCode::wrongType, "code"},
        {"integer out of int32", "code", JSON(std::int64_t{1} << 40), false, DecodeErrorCode::numberOutOfRange, "code"},
        {"negative unsigned", "inode", JSON(-1), false, DecodeErrorCode::numberOutOfRange, "inode"},
        {"unknown enum text", "shade", JSON("Light"), false, DecodeErrorCode::unknownEnumText, "shade"},
        {"case name instead of text", "verdict", JSON("notCompared"), false, DecodeErrorCode::unknownEnumText,
         "verdict"},
        {"text with blank", "verdict", JSON("same "), false, DecodeErrorCode::unknownEnumText, "verdict"},
        {"bad optional enum", "kind", JSON("heavy"), false, DecodeErrorCode::unknownEnumText, "kind"},
        {"nested failure", "size", JSON(JSON::Object{{"allocated", 1}, {"mayShare", 2}}), false,
         DecodeErrorCode::missingKey, "size.items"},
        {"list element failure", "parts", JSON(JSON::Array{JSON(JSON::Object{{"allocated", "x"}})}), false,
         DecodeErrorCode::wrongType, "parts[0].allocated"},
        {"map value failure", "byName", JSON(JSON::Object{{"k", 3}}), false, DecodeErrorCode::wrongType, "byName.k"},
        {"list not an array", "parts", JSON(JSON::Object{}), false, DecodeErrorCode::wrongType, "parts"},
        {"date as number", "at", JSON(0), false, DecodeErrorCode::wrongType, "at"},
        {"date text", "at", JSON("2026-02-30T00:00:00Z"), false, DecodeErrorCode::invalidDate, "at"},
        {"missing JSON field", "extra", JSON(), true, DecodeErrorCode::missingKey, "extra"},
    };
    for (const auto& c : cases) {
        JSON json = *base;
        if (c.remove) {
            auto* members = json.object();
            // Setting null would leave the key in place and give nullValue, so the missing-key
            // cases must erase the member.
            std::erase_if(*members, [&](const JSON::Member& m) { return m.first == c.key; });
        } else {
            json.set(c.key, c.value);
        }
        auto r = decodeJSON<Sample>(json);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().describe();
        EXPECT_EQ(r.error().path, c.path) << c.name << ": " << r.error().describe();
    }
}

TEST(Codable, OptionalsAndUnknownKeys) {
    auto base = encodeJSON(sample());
    ASSERT_TRUE(base.ok());
    JSON json = *base;
    json.set("note", JSON());       // null optional reads as absent
    json.set("unknown", JSON("x")); // ignored
    // This contrasts with leaving the key out, which fails with missingKey even though the field
    // could hold null.
    json.set("extra", JSON());      // a JSON field holds null as a value
    auto r = decodeJSON<Sample>(json);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_FALSE(r->note);
    EXPECT_FALSE(r->seen);
    EXPECT_TRUE(r->extra.isNull());

    // A record with nothing filled in shows which empty values are still written: texts, lists and
    // maps are, absent optionals are not.
    Sample s;
    s.note = "";
    auto written = BWJSON::encode(s);
    ASSERT_TRUE(written.ok());
    EXPECT_NE(written->find(R"("note":"")"), std::string::npos);   // empty text is written
    EXPECT_NE(written->find(R"("parts":[])"), std::string::npos);  // empty list is written
    EXPECT_NE(written->find(R"("byName":{})"), std::string::npos); // empty map is written
    EXPECT_EQ(written->find("\"kind\""), std::string::npos);       // absent optional left out
}

TEST(Codable, EnumerationWithAssociatedValues) {
    struct Case {
        Event value;
        const char* text;
    };
    // The last case leaves its second value absent, so "_1" does not appear, following the same
    // rule as for named fields.
    const Case cases[] = {
        {Busy{}, R"({"busy":{}})"},
        {NotAllowed{""}, R"({"actionNotAllowed":{"_0":""}})"},
        {NotAllowed{"A different destination is unavailable."},
         R"({"actionNotAllowed":{"_0":"A different destination is unavailable."}})"},
        {Recovery{Tally{1, 0, 0}, std::nullopt}, R"({"recovery":{"_0":{"allocated":1,"items":0,"mayShare":0}}})"},
    };
    for (const auto& c : cases) {
        auto text = BWJSON::encode(c.value);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, c.text);
        auto back = BWJSON::decode<Event>(*text);
        ASSERT_TRUE(back.ok()) << c.text << ": " << back.error().describe();
        EXPECT_EQ(*back, c.value) << c.text;
    }
    // A key that names no alternative is not counted, so one known key beside it is enough.
    auto extra = BWJSON::decode<Event>(R"({"busy":{},"extra":1})");
    ASSERT_TRUE(extra.ok());
    EXPECT_TRUE(std::holds_alternative<Busy>(*extra));
    // The alternative lists no fields, so whatever its object contains is passed over.
    auto ignored = BWJSON::decode<Event>(R"({"busy":{"_0":"ignored"}})");
    EXPECT_TRUE(ignored.ok());

    struct Bad {
        const char* text;
        DecodeErrorCode code;
    };
    // Exactly one known key is required, and none, an unknown one alone or two known ones fail
    // alike. The last text lacks its closing brace, so it fails as JSON before any alternative is
    // looked for.
    const Bad bad[] = {
        {R"({})", DecodeErrorCode::wrongType},
        {R"({"nothing":{}})", DecodeErrorCode::wrongType},
        {R"({"busy":{},"recovery":{}})", DecodeErrorCode::wrongType},
        {R"({"busy":true})", DecodeErrorCode::wrongType},
        {R"({"actionNotAllowed":{}})", DecodeErrorCode::missingKey},
        {R"({"actionNotAllowed":{"_0":5}})", DecodeErrorCode::wrongType},
        {R"(["busy"])", DecodeErrorCode::wrongType},
        {R"({"busy":{})", DecodeErrorCode::syntax},
    };
    for (const auto& b : bad) {
        auto r = BWJSON::decode<Event>(b.text);
        ASSERT_FALSE(r.ok()) << b.text;
        EXPECT_EQ(r.error().code, b.code) << b.text << ": " << r.error().describe();
    }
    EXPECT_EQ(BWJSON::decode<Event>("{}").error().detail, "Invalid number of keys found, expected one.");
}

TEST(Codable, EncodingFailuresNameTheField) {
    Sample s = sample();
    // JSON has no text for NaN, so the writer refuses it and names the field in the error.
    s.ratio = std::nan("");
    auto r = BWJSON::encode(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, EncodeErrorCode::nonFiniteNumber);
    EXPECT_EQ(r.error().path, "ratio");

    s = sample();
    s.parts = {Tally{}, Tally{}};
    s.seen = Date::fromEpoch(INFINITY);
    // The error names the optional date and not the list, whose two items are well formed.
    EXPECT_EQ(BWJSON::encode(s).error().path, "seen");
    EXPECT_EQ(PlainJSON::encode(s).error().code, EncodeErrorCode::nonFiniteNumber);

    s = sample();
    s.at = Date::fromEpoch(1e15); // beyond year 9999
    EXPECT_EQ(BWJSON::encode(s).error().code, EncodeErrorCode::dateOutOfRange);
    // The year limit belongs to the ISO text; as a plain number of seconds the same date can be
    // written.
    EXPECT_TRUE(PlainJSON::encode(s).ok());

    s = sample();
    // The cast gives a value that matches no enumerator, so there is no text to write for it.
    s.shade = static_cast<Shade>(9);
    EXPECT_EQ(BWJSON::encode(s).error().code, EncodeErrorCode::invalidEnumValue);

    s = sample();
    // A lone 0xff is not valid UTF-8, and the text is refused rather than repaired.
    s.path = "/bad\xff";
    EXPECT_EQ(BWJSON::encode(s).error().code, EncodeErrorCode::invalidUTF8);
}

TEST(Codable, ISO8601Dates) {
    struct Case {
        const char* text;
        double epoch;
    };
    // An offset is subtracted to reach UTC, so 10:30:05+01:00 and 09:30:05Z are the same second.
    // Fractions are kept when reading, although writing cuts them off.
    const Case good[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2001-01-01T00:00:00Z", Date::referenceOffset},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"2026-03-01T10:30:05+01:00", 1772357405},
        {"2026-03-01T09:30:05.5Z", 1772357405.5},
        {"1969-12-31T23:59:59Z", -1},
    };
    for (const auto& c : good) {
        auto d = parseISO8601(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(d->sinceEpoch, c.epoch) << c.text;
    }
    // Refused in turn: no zone, a blank for the T, a leap day in 2023, month 13, hour 24, second
    // 60, a point without digits, a small z, an offset without its colon, and no date at all.
    for (const char* bad : {"2026-03-01T09:30:05", "2026-03-01 09:30:05Z", "2023-02-29T00:00:00Z",
                            "2026-13-01T00:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T09:30:60Z",
                            "2026-03-01T09:30:05.Z", "2026-03-01T09:30:05z", "2026-03-01T09:30:05+0100", "x"})
        EXPECT_FALSE(parseISO8601(bad)) << bad;
    // The fraction is cut downwards, into the second before 1970. Cutting towards zero would give
    // 1970-01-01T00:00:00Z instead.
    EXPECT_EQ(iso8601Text(Date::fromEpoch(-0.5)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(iso8601Text(Date::fromEpoch(1772357405.9)), "2026-03-01T09:30:05Z");
    // This is the last second with a four-digit year; one more gives no text at all.
    EXPECT_EQ(iso8601Text(Date::fromEpoch(253402300799)), "9999-12-31T23:59:59Z");
    EXPECT_FALSE(iso8601Text(Date::fromEpoch(253402300800)));
    EXPECT_FALSE(iso8601Text(Date::fromEpoch(NAN)));
}

TEST(Codable, CodersAreFreshAndConfigured) {
    auto a = BWJSON::encoder();
    auto b = BWJSON::encoder();
    // The encoders are separate values, so changing the settings of one leaves the other as it
    // was.
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.dates, b.dates);
    EXPECT_EQ(a.keys, JSONKeyOrder::sorted);
    EXPECT_EQ(PlainJSON::encoder().keys, JSONKeyOrder::insertion);
    EXPECT_EQ(PlainJSON::decoder().dates, DateCoding::secondsSince2001);
}

} // namespace
} // namespace bw
