#pragma once
// The one mechanism for every record's JSON form. A record lists its fields
// once, in declaration order; encoding, strict decoding, both coders (BWJSON
// and PlainJSON) follow from that list. Equality is the struct's own
// operator==: defaulted, it covers every stored field, listed or not; the
// shared scan, disk and plan records compare their listed fields with texts
// under canonical equivalence instead (RecordEquality.hpp).
//
//   enum class SpotClass { regenerable, review, owner, report };
//   BW_ENUM_CASES(SpotClass, regenerable, review, owner, report)   // see EnumText.hpp
//
//   struct SizeTally {
//       std::int64_t allocated = 0;
//       std::int64_t mayShare = 0;
//       std::int64_t items = 0;
//       bool operator==(const SizeTally&) const = default;
//       template <class C> static void coding(C& c) {
//           c.field("allocated", &SizeTally::allocated);
//           c.field("mayShare", &SizeTally::mayShare);
//           c.field("items", &SizeTally::items);
//       }
//   };
//
//   struct Plan {
//       std::string id;
//       std::optional<std::string> requestedBy;   // optional: left out when absent,
//                                                 // missing or null reads as absent
//       std::vector<ScanItem> items;              // written even when empty
//       std::optional<PlanKind> storedKind;       // JSON key differs from the member
//       std::optional<DiskOverview> overview;     // never written: simply not listed,
//                                                 // still compared by operator==
//       bool operator==(const Plan&) const = default;
//       template <class C> static void coding(C& c) {
//           c.field("id", &Plan::id);
//           c.field("requestedBy", &Plan::requestedBy);
//           c.field("items", &Plan::items);
//           c.field("kind", &Plan::storedKind);
//       }
//   };
//
// An enumeration with associated values is a std::variant (or a struct that
// derives from one) whose alternatives are small records naming their case;
// values sit under "_0", "_1", ...:
//
//   struct UnknownSpot {
//       static constexpr std::string_view caseName = "unknownSpot";
//       std::string text;
//       bool operator==(const UnknownSpot&) const = default;
//       template <class C> static void coding(C& c) { c.field("_0", &UnknownSpot::text); }
//   };
//   struct Busy {
//       static constexpr std::string_view caseName = "busy";
//       bool operator==(const Busy&) const = default;
//       template <class C> static void coding(C&) {}
//   };
//   struct EngineError : std::variant<UnknownSpot, Busy> { using variant::variant; };
//
//   EngineError{Busy{}} is written {"busy":{}}; UnknownSpot{"x"} {"unknownSpot":{"_0":"x"}}.
//   Reading counts only the keys that name a case and requires exactly one
//   (other keys are ignored); its value must be an object.
//
// Field types: bool, integers (range-checked on reading), double (finite only),
// std::string, bw::Date, bw::JSON (any value, null included), text enums,
// records, associated-value enums, std::optional / std::vector /
// std::map<std::string, T> of these.
//
// Strict decoding: a required field whose key is missing or null, a value of
// the wrong JSON type, an integer out of the field's range and an unknown enum
// text each fail the whole value; nothing is partly decoded. Unknown keys are
// ignored. An integer field accepts only JSON integers (no fraction, no
// exponent); a double field accepts integers and numbers.
//
// Records, cases and list elements must be default-constructible: decoding
// fills a fresh value and hands it out only when every field succeeded.
//
// A type with a form of its own (for example a class that keeps its case and
// text private) specialises JSONCoding<T> with the two static functions shown
// below, building or reading the JSON value itself.
//
// Use: encodeJSON(value) / decodeJSON<T>(json) for JSON values, or the text
// coders BWJSON::encode / BWJSON::decode<T> (model/BWJSON.hpp) and
// PlainJSON::encode / PlainJSON::decode<T> (model/PlainJSON.hpp).

#include "model/EnumText.hpp"
#include "model/JSON.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace bw {

// How dates are written and read.
enum class DateCoding : std::uint8_t {
    iso8601,          // "2026-03-01T09:30:05Z": UTC, whole seconds (the fraction is cut off)
    secondsSince2001, // a JSON number: seconds since 2001-01-01 00:00:00 UTC with fraction
};

enum class DecodeErrorCode : std::uint8_t {
    syntax,           // the text is not JSON (see offset and detail)
    missingKey,       // a required key is missing
    nullValue,        // a required key holds null
    wrongType,        // a value of another JSON kind than the field needs
    numberOutOfRange, // an integer that does not fit the field
    unknownEnumText,  // a text that names no case
    invalidDate,      // a date text that is not an ISO 8601 internet date-time
};

struct DecodeError {
    DecodeErrorCode code = DecodeErrorCode::syntax;
    std::string path;       // where in the value, e.g. "items[3].size.allocated"
    std::string detail;     // a short explanation
    std::size_t offset = 0; // for syntax errors: the byte offset in the text

    std::string describe() const;
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// State of one encoding or decoding run.
struct CodingContext {
    DateCoding dates = DateCoding::iso8601;
};

// Coding of one type. Specialise for a leaf type of your own if needed:
//   static bool encode(const T&, JSON& out, const CodingContext&, EncodeError&);
//   static bool decode(const JSON&, T& out, const CodingContext&, DecodeError&);
template <class T>
struct JSONCoding;

// Leaf coders, defined in Codable.cpp.
bool encodeDate(Date date, JSON& out, const CodingContext& context, EncodeError& error);
bool decodeDate(const JSON& json, Date& out, const CodingContext& context, DecodeError& error);
// ISO 8601 text of a date in UTC with whole seconds, or nothing when the date is
// not finite or outside the years 0000 to 9999.
std::optional<std::string> iso8601Text(Date date);
// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction and "Z" or "+HH:MM"/"-HH:MM";
// the instant must fall within the years 0000 to 9999 in UTC.
std::optional<Date> parseISO8601(std::string_view text);
bool decodeWrongType(const JSON& json, std::string_view expected, DecodeError& error);

// A record: a type with `template <class C> static void coding(C&)`.
struct JSONFieldProbe {
    template <class R, class M>
    void field(std::string_view, M R::*) {}
};
template <class T>
concept JSONRecord = requires(JSONFieldProbe& probe) {
    T::coding(probe);
};

// A case of an enumeration with associated values.
template <class T>
concept JSONCase = JSONRecord<T> && requires {
    { T::caseName } -> std::convertible_to<std::string_view>;
};

template <class T>
struct JSONIsOptional : std::false_type {};
template <class T>
struct JSONIsOptional<std::optional<T>> : std::true_type {};

template <class T>
bool encodeJSONValue(const T& value, JSON& out, const CodingContext& context, EncodeError& error) {
    return JSONCoding<T>::encode(value, out, context, error);
}
template <class T>
bool decodeJSONValue(const JSON& json, T& out, const CodingContext& context, DecodeError& error) {
    return JSONCoding<T>::decode(json, out, context, error);
}

// ---------------------------------------------------------------------------
// Leaf types

template <>
struct JSONCoding<bool> {
    static bool encode(bool v, JSON& out, const CodingContext&, EncodeError&) {
        out = JSON(v);
        return true;
    }
    static bool decode(const JSON& json, bool& out, const CodingContext&, DecodeError& error) {
        auto b = json.boolean();
        if (!b) return decodeWrongType(json, "boolean", error);
        out = *b;
        return true;
    }
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct JSONCoding<I> {
    static bool encode(I v, JSON& out, const CodingContext&, EncodeError&) {
        if constexpr (std::is_signed_v<I>) out = JSON(static_cast<std::int64_t>(v));
        else out = JSON::unsignedInteger(static_cast<std::uint64_t>(v));
        return true;
    }
    static bool decode(const JSON& json, I& out, const CodingContext&, DecodeError& error) {
        if (auto i = json.integer()) {
            if constexpr (std::is_signed_v<I>) {
                if (*i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                    *i > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                    return outOfRange(error);
            } else {
                if (*i < 0 || static_cast<std::uint64_t>(*i) > std::numeric_limits<I>::max()) return outOfRange(error);
            }
            out = static_cast<I>(*i);
            return true;
        }
        if (auto u = json.exactUnsigned()) { // a whole number above INT64_MAX
            if constexpr (std::is_unsigned_v<I>) {
                if (*u <= std::numeric_limits<I>::max()) {
                    out = static_cast<I>(*u);
                    return true;
                }
            }
            return outOfRange(error);
        }
        return decodeWrongType(json, "integer", error);
    }
    static bool outOfRange(DecodeError& error) {
        error = DecodeError{DecodeErrorCode::numberOutOfRange, {}, "integer out of range", 0};
        return false;
    }
};

template <>
struct JSONCoding<double> {
    static bool encode(double v, JSON& out, const CodingContext&, EncodeError& error);
    static bool decode(const JSON& json, double& out, const CodingContext&, DecodeError& error);
};

template <>
struct JSONCoding<std::string> {
    static bool encode(const std::string& v, JSON& out, const CodingContext&, EncodeError&) {
        out = JSON(v);
        return true;
    }
    static bool decode(const JSON& json, std::string& out, const CodingContext&, DecodeError& error) {
        const std::string* s = json.string();
        if (s == nullptr) return decodeWrongType(json, "string", error);
        out = *s;
        return true;
    }
};

template <>
struct JSONCoding<Date> {
    static bool encode(Date v, JSON& out, const CodingContext& context, EncodeError& error) {
        return encodeDate(v, out, context, error);
    }
    static bool decode(const JSON& json, Date& out, const CodingContext& context, DecodeError& error) {
        return decodeDate(json, out, context, error);
    }
};

template <>
struct JSONCoding<JSON> {
    static bool encode(const JSON& v, JSON& out, const CodingContext&, EncodeError&) {
        out = v;
        return true;
    }
    static bool decode(const JSON& json, JSON& out, const CodingContext&, DecodeError&) {
        out = json;
        return true;
    }
};

template <TextEnum E>
struct JSONCoding<E> {
    static bool encode(E v, JSON& out, const CodingContext&, EncodeError& error) {
        auto text = enumTableOf<E>.text(v);
        if (!text) {
            error = EncodeError{EncodeErrorCode::invalidEnumValue, {}};
            return false;
        }
        out = JSON(std::string(*text));
        return true;
    }
    static bool decode(const JSON& json, E& out, const CodingContext&, DecodeError& error) {
        const std::string* s = json.string();
        if (s == nullptr) return decodeWrongType(json, "string", error);
        auto value = enumTableOf<E>.value(*s);
        if (!value) {
            error = DecodeError{DecodeErrorCode::unknownEnumText, {}, "no case has the text \"" + *s + "\"", 0};
            return false;
        }
        out = *value;
        return true;
    }
};

// ---------------------------------------------------------------------------
// Containers

template <class T>
struct JSONCoding<std::optional<T>> {
    // Inside a record an absent optional is left out; elsewhere it is null.
    static bool encode(const std::optional<T>& v, JSON& out, const CodingContext& context, EncodeError& error) {
        if (!v) {
            out = JSON();
            return true;
        }
        return JSONCoding<T>::encode(*v, out, context, error);
    }
    static bool decode(const JSON& json, std::optional<T>& out, const CodingContext& context, DecodeError& error) {
        if (json.isNull()) {
            out.reset();
            return true;
        }
        T value{};
        if (!JSONCoding<T>::decode(json, value, context, error)) return false;
        out = std::move(value);
        return true;
    }
};

template <class T>
struct JSONCoding<std::vector<T>> {
    static bool encode(const std::vector<T>& v, JSON& out, const CodingContext& context, EncodeError& error) {
        JSON::Array items;
        items.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            JSON item;
            if (!JSONCoding<T>::encode(v[i], item, context, error)) {
                prependPathIndex(error.path, i);
                return false;
            }
            items.push_back(std::move(item));
        }
        out = JSON(std::move(items));
        return true;
    }
    static bool decode(const JSON& json, std::vector<T>& out, const CodingContext& context, DecodeError& error) {
        const JSON::Array* items = json.array();
        if (items == nullptr) return decodeWrongType(json, "array", error);
        std::vector<T> result;
        result.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
            T value{};
            if (!JSONCoding<T>::decode((*items)[i], value, context, error)) {
                prependPathIndex(error.path, i);
                return false;
            }
            result.push_back(std::move(value));
        }
        out = std::move(result);
        return true;
    }
};

template <class T>
struct JSONCoding<std::map<std::string, T>> {
    static bool encode(const std::map<std::string, T>& v, JSON& out, const CodingContext& context, EncodeError& error) {
        JSON::Object members;
        members.reserve(v.size());
        for (const auto& [key, value] : v) {
            JSON item;
            if (!JSONCoding<T>::encode(value, item, context, error)) {
                prependPathKey(error.path, key);
                return false;
            }
            members.emplace_back(key, std::move(item));
        }
        out = JSON(std::move(members));
        return true;
    }
    static bool decode(const JSON& json, std::map<std::string, T>& out, const CodingContext& context,
                       DecodeError& error) {
        const JSON::Object* members = json.object();
        if (members == nullptr) return decodeWrongType(json, "object", error);
        std::map<std::string, T> result;
        for (const auto& [key, item] : *members) {
            T value{};
            if (!JSONCoding<T>::decode(item, value, context, error)) {
                prependPathKey(error.path, key);
                return false;
            }
            result.emplace(key, std::move(value));
        }
        out = std::move(result);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Records

template <class R>
class JSONRecordEncoder {
public:
    JSONRecordEncoder(const R& record, JSON::Object& members, const CodingContext& context, EncodeError& error)
        : record_(record), members_(members), context_(context), error_(error) {}

    template <class M>
    void field(std::string_view key, M R::*member) {
        if (!ok_) return;
        const M& value = record_.*member;
        JSON encoded;
        if constexpr (JSONIsOptional<M>::value) {
            if (!value) return; // an absent optional is left out
            ok_ = JSONCoding<typename M::value_type>::encode(*value, encoded, context_, error_);
        } else {
            ok_ = JSONCoding<M>::encode(value, encoded, context_, error_);
        }
        if (!ok_) {
            prependPathKey(error_.path, key);
            return;
        }
        members_.emplace_back(std::string(key), std::move(encoded));
    }

    bool ok() const { return ok_; }

private:
    const R& record_;
    JSON::Object& members_;
    const CodingContext& context_;
    EncodeError& error_;
    bool ok_ = true;
};

template <class R>
class JSONRecordDecoder {
public:
    JSONRecordDecoder(const JSON& json, R& record, const CodingContext& context, DecodeError& error)
        : json_(json), record_(record), context_(context), error_(error) {}

    template <class M>
    void field(std::string_view key, M R::*member) {
        if (!ok_) return;
        const JSON* value = json_.find(key);
        M& target = record_.*member;
        if constexpr (JSONIsOptional<M>::value) {
            if (value == nullptr || value->isNull()) {
                target.reset();
                return;
            }
            typename M::value_type decoded{};
            ok_ = JSONCoding<typename M::value_type>::decode(*value, decoded, context_, error_);
            if (ok_) target = std::move(decoded);
        } else {
            if (value == nullptr) {
                error_ = DecodeError{DecodeErrorCode::missingKey, {}, "required key is missing", 0};
                ok_ = false;
            } else if (value->isNull() && !std::is_same_v<M, JSON>) {
                error_ = DecodeError{DecodeErrorCode::nullValue, {}, "required key holds null", 0};
                ok_ = false;
            } else {
                ok_ = JSONCoding<M>::decode(*value, target, context_, error_);
            }
        }
        if (!ok_) prependPathKey(error_.path, key);
    }

    bool ok() const { return ok_; }

private:
    const JSON& json_;
    R& record_;
    const CodingContext& context_;
    DecodeError& error_;
    bool ok_ = true;
};

template <JSONRecord R>
struct JSONCoding<R> {
    static bool encode(const R& v, JSON& out, const CodingContext& context, EncodeError& error) {
        JSON::Object members;
        JSONRecordEncoder<R> encoder(v, members, context, error);
        R::coding(encoder);
        if (!encoder.ok()) return false;
        out = JSON(std::move(members));
        return true;
    }
    static bool decode(const JSON& json, R& out, const CodingContext& context, DecodeError& error) {
        if (json.object() == nullptr) return decodeWrongType(json, "object", error);
        JSONRecordDecoder<R> decoder(json, out, context, error);
        R::coding(decoder);
        return decoder.ok();
    }
};

// ---------------------------------------------------------------------------
// Enumerations with associated values

template <class... Cases>
std::variant<Cases...> jsonVariantBase(const std::variant<Cases...>&);

template <class T>
concept JSONCaseUnion = requires(const T& t) {
    jsonVariantBase(t);
}
&&!JSONRecord<T>;

template <class V>
struct JSONVariantCoding;

template <class... Cases>
requires(JSONCase<Cases>&&...) struct JSONVariantCoding<std::variant<Cases...>> {
    using Variant = std::variant<Cases...>;
    static constexpr std::string_view names[] = {std::string_view(Cases::caseName)...};

    static bool encode(const Variant& v, JSON& out, const CodingContext& context, EncodeError& error) {
        return std::visit(
            [&](const auto& alternative) {
                using Case = std::decay_t<decltype(alternative)>;
                JSON inner;
                if (!JSONCoding<Case>::encode(alternative, inner, context, error)) {
                    prependPathKey(error.path, Case::caseName);
                    return false;
                }
                JSON::Object members;
                members.emplace_back(std::string(Case::caseName), std::move(inner));
                out = JSON(std::move(members));
                return true;
            },
            v);
    }

    static bool decode(const JSON& json, Variant& out, const CodingContext& context, DecodeError& error) {
        const JSON::Object* members = json.object();
        if (members == nullptr) return decodeWrongType(json, "object", error);
        std::size_t found = 0;
        std::size_t index = 0;
        const JSON* value = nullptr;
        for (const auto& [key, item] : *members) {
            for (std::size_t k = 0; k < sizeof...(Cases); ++k) {
                if (key == names[k]) {
                    ++found;
                    index = k;
                    value = &item;
                }
            }
        }
        if (found != 1) {
            // Not an object of this type: a type mismatch, like any other value of the wrong shape.
            error = DecodeError{DecodeErrorCode::wrongType, {}, "Invalid number of keys found, expected one.", 0};
            return false;
        }
        return decodeCase(*value, index, out, context, error, std::index_sequence_for<Cases...>{});
    }

    template <std::size_t... I>
    static bool decodeCase(const JSON& value, std::size_t index, Variant& out, const CodingContext& context,
                           DecodeError& error, std::index_sequence<I...>) {
        bool ok = false;
        (void)((I == index ? (ok = decodeOne<I>(value, out, context, error), true) : false) || ...);
        return ok;
    }

    template <std::size_t I>
    static bool decodeOne(const JSON& value, Variant& out, const CodingContext& context, DecodeError& error) {
        using Case = std::variant_alternative_t<I, Variant>;
        Case decoded{};
        if (!JSONCoding<Case>::decode(value, decoded, context, error)) {
            prependPathKey(error.path, Case::caseName);
            return false;
        }
        out.template emplace<I>(std::move(decoded));
        return true;
    }
};

template <JSONCaseUnion T>
struct JSONCoding<T> {
    using Base = decltype(jsonVariantBase(std::declval<const T&>()));
    static bool encode(const T& v, JSON& out, const CodingContext& context, EncodeError& error) {
        return JSONVariantCoding<Base>::encode(static_cast<const Base&>(v), out, context, error);
    }
    static bool decode(const JSON& json, T& out, const CodingContext& context, DecodeError& error) {
        Base decoded;
        if (!JSONVariantCoding<Base>::decode(json, decoded, context, error)) return false;
        static_cast<Base&>(out) = std::move(decoded);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Entry points

// A value's JSON form (members in declaration order; dates as `dates` says).
template <class T>
Result<JSON, EncodeError> encodeJSON(const T& value, DateCoding dates = DateCoding::iso8601) {
    CodingContext context{dates};
    EncodeError error;
    JSON out;
    if (!JSONCoding<T>::encode(value, out, context, error)) return fail(std::move(error));
    return out;
}

// A value read strictly from its JSON form; nothing partly decoded is returned.
template <class T>
Result<T, DecodeError> decodeJSON(const JSON& json, DateCoding dates = DateCoding::iso8601) {
    CodingContext context{dates};
    DecodeError error;
    T out{};
    if (!JSONCoding<T>::decode(json, out, context, error)) return fail(std::move(error));
    return out;
}

// A text coder: a date form and a key order. BWJSON and PlainJSON hand out
// their configured coders; a coder holds no state of its own.
struct JSONEncoder {
    DateCoding dates = DateCoding::iso8601;
    JSONKeyOrder keys = JSONKeyOrder::sorted;

    template <class T>
    Result<std::string, EncodeError> encode(const T& value) const {
        auto json = encodeJSON(value, dates);
        if (!json) return fail(json.error());
        return json->write(keys);
    }
};

// Parses a JSON text; a syntax error becomes a DecodeError of code `syntax`.
Result<JSON, DecodeError> parseJSONText(std::string_view text);

struct JSONDecoder {
    DateCoding dates = DateCoding::iso8601;

    template <class T>
    Result<T, DecodeError> decode(std::string_view text) const {
        auto json = parseJSONText(text);
        if (!json) return fail(json.error());
        return decodeJSON<T>(*json, dates);
    }
};

} // namespace bw
