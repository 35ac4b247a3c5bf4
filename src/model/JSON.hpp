#pragma once
// JSON: one JSON value of exactly one of seven kinds, with a strict RFC 8259
// parser and a compact writer.
//
// Parsing rules (JSON::parse):
// - The input must be one value, optionally surrounded by blanks (space, tab,
//   line feed, carriage return); anything else after it is refused.
// - Text must be well-formed UTF-8; a leading byte-order mark is refused.
// - Strings refuse raw control characters (below U+0020); \u escapes must form
//   whole characters: a high surrogate must be followed by a low one, and a
//   lone surrogate of either half is refused.
// - Containers may nest at most JSON::maxDepth deep.
// - A key that occurs twice in one object (same bytes) is refused.
// - Numbers: a number written without fraction or exponent that fits a signed
//   64-bit integer is an `integer`; every other number is a `number` (double).
//   "-0" is the integer 0. A whole number above the signed range but within
//   the unsigned 64-bit range keeps its exact value beside the double, so that
//   unsigned 64-bit fields (inodes, device numbers) survive a round trip.
//   A number whose magnitude is beyond the double range (such as 1e400) is
//   refused; one too small for a double (1e-400) reads as 0.
// - Leading zeros, a lone "-", "1." and ".5" are refused, as the grammar says.
//
// Writing (JSON::write): compact, no blanks; "/" is written as "\/"; keys in
// ascending byte order (JSONKeyOrder::sorted) or in insertion order.
// Non-finite numbers, text that is not UTF-8, two members with the same key
// and nesting beyond maxDepth fail with an EncodeError; nothing is written.
//
// Equality: the same kind and equal payloads; `integer` 1 never equals
// `number` 1.0; numbers compare as doubles; strings (and object keys) compare
// by Unicode canonical equivalence; arrays in order; objects as key sets,
// whatever their order.

#include "platform/Result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace bw {

enum class JSONKind : std::uint8_t { null, boolean, integer, number, string, array, object };

// The name of a kind ("null", "boolean", "integer", ...), for messages.
std::string_view kindName(JSONKind kind);

enum class JSONKeyOrder : std::uint8_t {
    sorted,    // ascending byte order of the keys (the shared wire form)
    insertion, // the order in which the members were added (declaration order)
};

enum class JSONParseErrorCode : std::uint8_t {
    unexpectedEnd,
    unexpectedCharacter,
    invalidNumber,
    numberOutOfRange,
    invalidEscape,
    loneSurrogate,
    invalidUTF8,
    controlCharacter,
    duplicateKey,
    tooDeep,
    trailingData,
    byteOrderMark,
};

struct JSONParseError {
    JSONParseErrorCode code = JSONParseErrorCode::unexpectedEnd;
    std::size_t offset = 0; // byte offset in the input where the problem was found

    std::string describe() const;
    friend bool operator==(const JSONParseError&, const JSONParseError&) = default;
};

enum class EncodeErrorCode : std::uint8_t {
    nonFiniteNumber,  // NaN or an infinity
    invalidUTF8,      // a string or key that is not well-formed UTF-8
    duplicateKey,     // an object built in code with one key twice
    tooDeep,          // nesting beyond JSON::maxDepth
    dateOutOfRange,   // a date outside the years 0000 to 9999 (ISO 8601 form)
    invalidEnumValue, // an enumeration value that has no text
};

struct EncodeError {
    EncodeErrorCode code = EncodeErrorCode::nonFiniteNumber;
    std::string path; // where in the value, e.g. "items[3].modified"; empty at the top

    std::string describe() const;
    friend bool operator==(const EncodeError&, const EncodeError&) = default;
};

// Path helpers shared by the encoders and decoders: they put one step in front
// of a path that was built from the inside out.
void prependPathKey(std::string& path, std::string_view key);
void prependPathIndex(std::string& path, std::size_t index);

class JSON {
public:
    using Array = std::vector<JSON>;
    using Member = std::pair<std::string, JSON>;
    using Object = std::vector<Member>; // keeps insertion order; keys are unique

    static constexpr int maxDepth = 512;

    JSON() = default;
    JSON(std::nullptr_t) {}
    JSON(bool value) : value_(value) {}
    template <class I>
    requires(std::is_integral_v<I>&& std::is_signed_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
        JSON(I value)
        : value_(static_cast<std::int64_t>(value)) {}
    template <class U>
    requires(std::is_integral_v<U>&& std::is_unsigned_v<U> && !std::is_same_v<U, bool> && !std::is_same_v<U, char>)
        JSON(U value)
        : JSON(unsignedInteger(static_cast<std::uint64_t>(value))) {}
    JSON(double value) : value_(value) {}
    JSON(std::string value) : value_(std::move(value)) {}
    JSON(std::string_view value) : value_(std::string(value)) {}
    JSON(const char* value) : value_(std::string(value)) {}
    JSON(Array value) : value_(std::move(value)) {}
    JSON(Object value) : value_(std::move(value)) {}

    // An unsigned value: an `integer` when it fits the signed range, else a
    // `number` that keeps the exact value for writing and for exactUnsigned().
    static JSON unsignedInteger(std::uint64_t value);

    // Parses one JSON text (see the rules at the top of this file).
    static Result<JSON, JSONParseError> parse(std::string_view text);

    // Writes the value compactly.
    Result<std::string, EncodeError> write(JSONKeyOrder order = JSONKeyOrder::sorted) const;

    JSONKind kind() const { return static_cast<JSONKind>(value_.index()); }
    bool isNull() const { return kind() == JSONKind::null; }

    // Accessors: the payload, or nothing when the value is of another kind.
    // A `number` is never converted to an integer, nor an `integer` to a number.
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> number() const;
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    Array* array() { return std::get_if<Array>(&value_); }
    const Object* object() const { return std::get_if<Object>(&value_); }
    Object* object() { return std::get_if<Object>(&value_); }

    // A non-negative `integer`, or a `number` parsed from (or made for) a whole
    // value above the signed 64-bit range.
    std::optional<std::uint64_t> exactUnsigned() const;

    // The member with exactly this key, or nullptr (also when not an object).
    const JSON* find(std::string_view key) const;
    // Sets a member: replaces the value of an existing key, else appends.
    // A null value becomes an empty object first; other kinds are left alone
    // and the call returns false.
    bool set(std::string key, JSON value);

    friend bool operator==(const JSON& a, const JSON& b);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> value_;
    // For a `number`: the exact value when it is a whole number above INT64_MAX.
    std::uint64_t bigUnsigned_ = 0;

    friend class JSONParser;
    friend class JSONWriter;
};

} // namespace bw
