#pragma once
// PlistValue: one property-list value as read from an XML or binary property
// list, owned as a plain C++ value.

#include "platform/Date.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace bw {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

// Raw bytes of a <data> value (kept apart from text, which is a std::string).
struct PlistData {
    std::string bytes;
    friend bool operator==(const PlistData&, const PlistData&) = default;
};

// A keyed-archive object reference of a binary property list.
struct PlistUid {
    std::uint64_t value = 0;
    friend bool operator==(const PlistUid&, const PlistUid&) = default;
};

struct PlistValue {
    // Integers are 64-bit two's complement as the property list stores them.
    using Storage =
        std::variant<bool, std::int64_t, double, std::string, Date, PlistData, PlistUid, PlistArray, PlistDictionary>;
    Storage value;

    const bool* boolean() const { return std::get_if<bool>(&value); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
    const double* real() const { return std::get_if<double>(&value); }
    const std::string* string() const { return std::get_if<std::string>(&value); }
    const Date* date() const { return std::get_if<Date>(&value); }
    const PlistData* data() const { return std::get_if<PlistData>(&value); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&value); }
    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&value); }

    friend bool operator==(const PlistValue&, const PlistValue&) = default;
};

} // namespace bw
