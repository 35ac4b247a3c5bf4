#pragma once
// Equality of shared records as values: every stored field in declaration
// order, texts under Unicode canonical equivalence (a composed and a
// decomposed "é" are one text), dates as instants, optionals when both are
// absent or both hold equal values, lists and maps element by element in
// order, enumerations by case and nested records by their own equality.
//
// The fields are the ones a record lists for its JSON form (`coding`, see
// Codable.hpp), so a record with a stored field that its JSON form leaves out
// compares that field itself:
//
//   friend bool operator==(const SpotScan& a, const SpotScan& b) { return recordsEqual(a, b); }
//   friend bool operator==(const DiskStatus& a, const DiskStatus& b) {
//       return recordsEqual(a, b) && fieldsEqual(a.overview, b.overview);
//   }

#include "platform/Unicode.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// All overloads are declared before any is defined, so that each finds the
// others for the element types it holds.
inline bool fieldsEqual(const std::string& a, const std::string& b);
template <class T>
bool fieldsEqual(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool fieldsEqual(const std::vector<T>& a, const std::vector<T>& b);
template <class T>
bool fieldsEqual(const std::map<std::string, T>& a, const std::map<std::string, T>& b);
template <class T>
bool fieldsEqual(const T& a, const T& b);

inline bool fieldsEqual(const std::string& a, const std::string& b) { return Unicode::canonicallyEqual(a, b); }

template <class T>
bool fieldsEqual(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || fieldsEqual(*a, *b);
}

template <class T>
bool fieldsEqual(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!fieldsEqual(a[i], b[i])) return false;
    return true;
}

template <class T>
bool fieldsEqual(const std::map<std::string, T>& a, const std::map<std::string, T>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!fieldsEqual(i->first, j->first) || !fieldsEqual(i->second, j->second)) return false;
    return true;
}

// Numbers, Booleans, dates, enumerations and records: their own equality.
template <class T>
bool fieldsEqual(const T& a, const T& b) {
    return a == b;
}

namespace detail {

// A coder (see Codable.hpp) that compares each listed field of two records.
template <class R>
struct FieldComparison {
    const R& a;
    const R& b;
    bool equal = true;

    template <class M>
    void field(std::string_view, M R::*member) {
        if (equal) equal = fieldsEqual(a.*member, b.*member);
    }
};

} // namespace detail

template <class R>
bool recordsEqual(const R& a, const R& b) {
    detail::FieldComparison<R> comparison{a, b};
    R::coding(comparison);
    return comparison.equal;
}

} // namespace bw
