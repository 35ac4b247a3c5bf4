/*
 * Feeds tables of literal texts and values to the JSON parser and writer and compares the outcome
 * down to error code, byte offset and output bytes. Rows pass through JSON::parse and are then
 * read by kind, by typed accessor or by write(), so a number or string is checked both as a value
 * and as text. Failures arrive as results that carry an error, which is why the loops assert ok()
 * before they read a value or an error. The tests share no state and can run in any order.
 */
#include "model/JSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace bw {
namespace {

using Code = JSONParseErrorCode;

// A text that must not parse. The offset counts bytes from 0 and, when the text ends too early,
// equals its length.
struct Refused {
    std::string name;
    std::string text;
    Code code;
    std::size_t offset;
};

TEST(JSON, RefusesMalformedInputWithCodeAndOffset) {
    // One bracket more than allowed, so the first refused bracket sits at index maxDepth.
    const std::string deep(JSON::maxDepth + 1, '[');
    std::string deepObjects;
    // The bound is inclusive, which makes maxDepth + 1 objects. Each opening takes five bytes, so
    // the refused brace is at maxDepth * 5.
    for (int i = 0; i <= JSON::maxDepth; ++i) deepObjects += "{\"a\":";
    // Bad numbers are reported at their first character, bad escapes at the backslash, broken
    // UTF-8 at its lead byte and a repeated key at its second opening quote. In the large object
    // ten members of 7 bytes follow the brace, so the second "k3" starts at 1 + 70 = 71.
    const Refused cases[] = {
        {"empty", "", Code::unexpectedEnd, 0},
        {"blank only", "  \n", Code::unexpectedEnd, 3},
        {"too deep", deep + std::string(JSON::maxDepth + 1, ']'), Code::tooDeep, JSON::maxDepth},
        {"too deep objects", deepObjects, Code::tooDeep, JSON::maxDepth * 5},
        {"lone high surrogate", R"(["\ud83d"])", Code::loneSurrogate, 2},
        {"high then text", R"(["\ud83dx"])", Code::loneSurrogate, 2},
        {"high then high", R"(["\ud83d\ud83d"])", Code::loneSurrogate, 2},
        {"lone low surrogate", R"(["\ude00"])", Code::loneSurrogate, 2},
        {"short escape", R"(["\u12"])", Code::invalidEscape, 2},
        {"bad escape", R"(["\x"])", Code::invalidEscape, 2},
        {"invalid UTF-8 byte", "[\"a\xff\"]", Code::invalidUTF8, 3},
        {"overlong UTF-8", "\"\xc0\xaf\"", Code::invalidUTF8, 1},
        {"encoded surrogate", "\"\xed\xa0\x80\"", Code::invalidUTF8, 1},
        {"truncated UTF-8", "\"\xe2\x82\"", Code::invalidUTF8, 1},
        {"leading zero", "[01]", Code::invalidNumber, 1},
        {"negative leading zero", "-01", Code::invalidNumber, 0},
        {"lone minus", "-", Code::unexpectedEnd, 1},
        {"plus sign", "+1", Code::unexpectedCharacter, 0},
        {"bare fraction", ".5", Code::unexpectedCharacter, 0},
        {"dot without digits", "1.", Code::invalidNumber, 0},
        {"exponent without digits", "1e+", Code::invalidNumber, 0},
        {"overflow", "1e400", Code::numberOutOfRange, 0},
        {"negative overflow", "[-1e400]", Code::numberOutOfRange, 1},
        {"huge integer", std::string(400, '9'), Code::numberOutOfRange, 0},
        {"duplicate key", R"({"a":1,"b":2,"a":3})", Code::duplicateKey, 13},
        {"duplicate key, large object",
         R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":3})", Code::duplicateKey, 71},
        {"trailing comma in array", "[1,]", Code::unexpectedCharacter, 3},
        {"trailing comma in object", R"({"a":1,})", Code::unexpectedCharacter, 7},
        {"trailing garbage", "{} x", Code::trailingData, 3},
        {"two values", "1 2", Code::trailingData, 2},
        {"byte-order mark", "\xef\xbb\xbf{}", Code::byteOrderMark, 0},
        {"raw newline in string", "\"a\nb\"", Code::controlCharacter, 2},
        {"raw tab in string", "\"\t\"", Code::controlCharacter, 1},
        {"unterminated string", "\"abc", Code::unexpectedEnd, 4},
        {"single quotes", "'a'", Code::unexpectedCharacter, 0},
        {"bad literal", "nul", Code::unexpectedEnd, 3},
        {"capital literal", "True", Code::unexpectedCharacter, 0},
        {"key not a string", "{1:2}", Code::unexpectedCharacter, 1},
        {"missing colon", R"({"a" 1})", Code::unexpectedCharacter, 5},
        {"NaN literal", "NaN", Code::unexpectedCharacter, 0},
    };
    for (const auto& c : cases) {
        auto r = JSON::parse(c.text);
        // Stops the test if a text parses, since the lines below need an error to read.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().describe();
        EXPECT_EQ(r.error().offset, c.offset) << c.name << ": " << r.error().describe();
    }
}

TEST(JSON, NestingUpToTheBoundIsAccepted) {
    // Exactly maxDepth arrays, the innermost one empty. Together with the refusal rows this fixes
    // the bound from both sides, and the writer has to accept the same depth.
    const std::string text = std::string(JSON::maxDepth, '[') + std::string(JSON::maxDepth, ']');
    auto r = JSON::parse(text);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(*r->write(), text);
}

TEST(JSON, NumbersKeepTheirKind) {
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        JSONKind kind;
        double value;
    };
    // Text without fraction or exponent is an integer if it fits 64 signed bits, and a number
    // otherwise: 9223372036854775808 is one too large. Values too small for a double become zero
    // and keep their sign, whereas values too large are refused in the first test.
    const Case cases[] = {
        {"0", JSONKind::integer, 0},
        {"-0", JSONKind::integer, 0},
        {"-0.0", JSONKind::number, -0.0},
        {"9223372036854775807", JSONKind::integer, static_cast<double>(i64max)},
        {"-9223372036854775808", JSONKind::integer, static_cast<double>(i64min)},
        {"9223372036854775808", JSONKind::number, 9223372036854775808.0},
        {"-9223372036854775809", JSONKind::number, -9223372036854775809.0},
        {"1.0", JSONKind::number, 1.0},
        {"1e2", JSONKind::number, 100.0},
        {"1E-2", JSONKind::number, 0.01},
        {"1e-400", JSONKind::number, 0.0},
        {"-1e-400", JSONKind::number, -0.0},
        {"0.000000000000000000001e-390", JSONKind::number, 0.0},
        {"1.7976931348623157e308", JSONKind::number, 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        auto r = JSON::parse(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().describe();
        EXPECT_EQ(r->kind(), c.kind) << c.text;
        // Each kind has its own accessor, so the row's kind picks the one that holds a value.
        if (c.kind == JSONKind::integer) EXPECT_EQ(static_cast<double>(*r->integer()), c.value) << c.text;
        else EXPECT_EQ(*r->number(), c.value) << c.text;
    }
    // The table compares as doubles, where the largest signed value rounds up to
    // 9223372036854775808. These two lines compare the integers themselves.
    EXPECT_EQ(*JSON::parse("9223372036854775807")->integer(), i64max);
    EXPECT_EQ(*JSON::parse("-9223372036854775808")->integer(), i64min);
    // -0.0 == 0.0 holds for doubles, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(*JSON::parse("-0.0")->number()));
}

// 18446744073709551615 is the largest 64-bit unsigned value. A double would round it up by one, so
// the exact digits have to be kept beside the number kind.
TEST(JSON, UnsignedBeyondSignedRangeStaysExact) {
    auto r = JSON::parse("18446744073709551615");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->kind(), JSONKind::number);
    EXPECT_EQ(*r->exactUnsigned(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(*r->write(), "18446744073709551615");
    EXPECT_EQ(*JSON::unsignedInteger(9223372036854775809ULL).write(), "9223372036854775809");
    // An unsigned value that fits the signed range becomes an ordinary integer.
    EXPECT_EQ(JSON::unsignedInteger(5).kind(), JSONKind::integer);
    // One above the unsigned maximum, and below it a negative value: neither has an exact unsigned
    // form.
    EXPECT_FALSE(JSON::parse("18446744073709551616")->exactUnsigned());
    EXPECT_FALSE(JSON(-1).exactUnsigned());
}

TEST(JSON, StringsAndEscapes) {
    struct Case {
        const char* text;
        std::string value;
    };
    // The pair d83d, de00 combines to 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, four bytes in
    // UTF-8. The zero character needs the length constructor, because a literal would end at it.
    // Byte 0x7f is accepted unescaped.
    const Case cases[] = {
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"}, // surrogate pair
        {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("a\/b\\c\"d")", "a/b\\c\"d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {"\"\xf0\x9f\x98\x80 \xc3\xa9\"", "\xf0\x9f\x98\x80 \xc3\xa9"},
        {"\"\x7f\"", "\x7f"},
    };
    for (const auto& c : cases) {
        auto r = JSON::parse(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().describe();
        // string() gives a pointer that is null for other kinds, so this must hold before the
        // dereference below.
        ASSERT_NE(r->string(), nullptr) << c.text;
        EXPECT_EQ(*r->string(), c.value) << c.text;
    }
}

TEST(JSON, CompactSortedAndEscaped) {
    // Keys come in unsorted at both levels, so the two orders below give different texts. Input
    // spacing is dropped, "/" gains a backslash and -0.0 keeps its sign.
    auto r = JSON::parse(" { \"b\" : [1, 2.5, true, null], \"a\" : \"/x\\u0001\\n\", \"c\" : {\"z\":1,\"y\":-0.0} } ");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r->write(), R"({"a":"\/x\u0001\n","b":[1,2.5,true,null],"c":{"y":-0.0,"z":1}})");
    EXPECT_EQ(*r->write(JSONKeyOrder::insertion), R"({"b":[1,2.5,true,null],"a":"\/x\u0001\n","c":{"z":1,"y":-0.0}})");
    // A whole-valued double keeps its kind when read back.
    EXPECT_EQ(*JSON(3.0).write(), "3.0");
    // Without the ".0" the text would read back as an integer, which is a different kind and
    // compares unequal.
    EXPECT_EQ(JSON::parse(*JSON(3.0).write())->kind(), JSONKind::number);
    EXPECT_EQ(*JSON(1e300).write(), "1e+300");
}

TEST(JSON, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* name;
        JSON value;
        EncodeErrorCode code;
        std::string path;
    };
    // The path leads to the value that failed: "[1]" is an array index, "a.b" joins object keys,
    // and an empty path is the root. A bad key is itself the path.
    const Case cases[] = {
        {"NaN", JSON(JSON::Array{1, std::nan("")}), EncodeErrorCode::nonFiniteNumber, "[1]"},
        {"infinity", JSON(JSON::Object{{"a", JSON(JSON::Object{{"b", HUGE_VAL}})}}), EncodeErrorCode::nonFiniteNumber,
         "a.b"},
        {"invalid UTF-8", JSON("a\xff"), EncodeErrorCode::invalidUTF8, ""},
        {"invalid UTF-8 key", JSON(JSON::Object{{"\xc0", 1}}), EncodeErrorCode::invalidUTF8, "\xc0"},
        {"duplicate key", JSON(JSON::Object{{"a", 1}, {"a", 2}}), EncodeErrorCode::duplicateKey, "a"},
    };
    for (const auto& c : cases) {
        // Insertion order does not put equal keys side by side, so duplicates must be found in
        // both orders with the same path.
        for (auto order : {JSONKeyOrder::sorted, JSONKeyOrder::insertion}) {
            auto r = c.value.write(order);
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().code, c.code) << c.name;
            EXPECT_EQ(r.error().path, c.path) << c.name;
        }
    }
    // Starts as null and is wrapped maxDepth + 1 times, one array more than the writer takes.
    JSON deep;
    for (int i = 0; i < JSON::maxDepth + 1; ++i) deep = JSON(JSON::Array{std::move(deep)});
    EXPECT_EQ(deep.write().error().code, EncodeErrorCode::tooDeep);
}

// Kind is part of equality, so 1 and 1.0 differ. Member order in objects is ignored, but element
// order in arrays counts.
TEST(JSON, FollowsKindsAndCanonicalText) {
    EXPECT_NE(JSON(1), JSON(1.0));
    EXPECT_EQ(JSON(0.0), JSON(-0.0));
    EXPECT_EQ(JSON(), JSON(nullptr));
    EXPECT_NE(JSON(), JSON(false));
    EXPECT_EQ(JSON("\xc3\xa9"), JSON("e\xcc\x81")); // é precomposed and decomposed
    EXPECT_NE(JSON("e"), JSON("\xc3\xa9"));
    EXPECT_EQ(*JSON::parse(R"({"a":1,"b":[1,2]})"), *JSON::parse(R"({"b":[1,2],"a":1})"));
    EXPECT_NE(*JSON::parse(R"({"a":1,"b":[1,2]})"), *JSON::parse(R"({"a":1,"b":[2,1]})"));
    EXPECT_NE(*JSON::parse(R"({"a":1})"), *JSON::parse(R"({"a":1,"b":2})"));
    EXPECT_NE(*JSON::parse(R"({"a":1})"), *JSON::parse(R"({"b":1})"));
    // Keys also match across composed and decomposed forms, even when the members come in another
    // order.
    EXPECT_EQ(JSON(JSON::Object{{"\xc3\xa9", 1}, {"x", 2}}), JSON(JSON::Object{{"x", 2}, {"e\xcc\x81", 1}}));
}

TEST(JSON, AccessorsGiveOnlyTheirOwnKind) {
    // A whole-valued double is still no integer, and nothing is converted between the two kinds.
    JSON n(2.0);
    EXPECT_FALSE(n.integer());
    EXPECT_EQ(n.number(), 2.0);
    JSON i(2);
    EXPECT_FALSE(i.number());
    EXPECT_EQ(i.integer(), 2);
    EXPECT_EQ(i.string(), nullptr);
    // A default value is null; the first set turns it into an object.
    JSON o;
    EXPECT_TRUE(o.set("k", 1));
    // Setting an existing key replaces its value, so the size below stays 1.
    EXPECT_TRUE(o.set("k", "v"));
    ASSERT_NE(o.find("k"), nullptr);
    EXPECT_EQ(*o.find("k")->string(), "v");
    EXPECT_EQ(o.object()->size(), 1u);
    EXPECT_EQ(o.find("missing"), nullptr);
    // An integer does not turn into an object: set reports false and find gives null.
    EXPECT_FALSE(i.set("k", 1));
    EXPECT_EQ(i.find("k"), nullptr);
}

} // namespace
} // namespace bw
