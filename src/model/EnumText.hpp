#pragma once
// Enumerations with text values. An enumeration gets its texts from one
// declaration next to it (at namespace scope, after the enumeration):
//
//   enum class SpotClass { regenerable, review, owner, report };
//   BW_ENUM_CASES(SpotClass, regenerable, review, owner, report)   // text = case name
//
//   enum class Comparison { identical, notDownloaded };
//   BW_ENUM_TEXTS(Comparison, {identical, "identical"},
//                             {notDownloaded, "not compared: not downloaded"})
//
// Then enumText(value) gives the text, enumFromText<E>(text) the case for an
// exact match (case-sensitive, nothing trimmed) or nothing, and
// enumAllCases<E>() the cases in declaration order. The JSON coders write the
// text and refuse any text that names no case.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace bw {

template <class E>
struct EnumText {
    E value;
    std::string_view text;
};

template <class E, std::size_t N>
struct EnumTextTable {
    std::array<EnumText<E>, N> entries{};

    constexpr std::optional<std::string_view> text(E value) const {
        for (const auto& e : entries)
            if (e.value == value) return e.text;
        return std::nullopt;
    }
    constexpr std::optional<E> value(std::string_view text) const {
        for (const auto& e : entries)
            if (e.text == text) return e.value;
        return std::nullopt;
    }
    constexpr std::array<E, N> allCases() const {
        std::array<E, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = entries[i].value;
        return out;
    }
};

// Builds a table whose texts are the case names: `names` is the stringised list
// "a, b, c" of the cases in `values`.
template <class E, std::size_t N>
constexpr EnumTextTable<E, N> enumCaseTable(std::string_view names, const std::array<E, N>& values) {
    EnumTextTable<E, N> table{};
    std::size_t pos = 0;
    for (std::size_t k = 0; k < N; ++k) {
        while (pos < names.size() && (names[pos] == ' ' || names[pos] == ',')) ++pos;
        std::size_t end = pos;
        while (end < names.size() && names[end] != ',' && names[end] != ' ') ++end;
        table.entries[k] = EnumText<E>{values[k], names.substr(pos, end - pos)};
        pos = end;
    }
    return table;
}

template <class E, std::size_t N>
constexpr EnumTextTable<E, N> enumTextTable(const EnumText<E> (&entries)[N]) {
    EnumTextTable<E, N> table{};
    for (std::size_t k = 0; k < N; ++k) table.entries[k] = entries[k];
    return table;
}

// An enumeration that declared its texts with one of the macros below.
template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
    bwEnumTexts(E{});
};

template <TextEnum E>
inline constexpr auto enumTableOf = bwEnumTexts(E{});

// The text of a case; empty for a value that is no declared case.
template <TextEnum E>
constexpr std::string_view enumText(E value) {
    return enumTableOf<E>.text(value).value_or(std::string_view{});
}

template <TextEnum E>
constexpr std::optional<E> enumFromText(std::string_view text) {
    return enumTableOf<E>.value(text);
}

template <TextEnum E>
constexpr auto enumAllCases() {
    return enumTableOf<E>.allCases();
}

} // namespace bw

// Texts equal to the case names. Use at namespace scope after the enumeration.
#define BW_ENUM_CASES(E, ...)                                                                                          \
    [[maybe_unused]] constexpr auto bwEnumTexts(E) {                                                                   \
        using enum E;                                                                                                  \
        return ::bw::enumCaseTable<E>(#__VA_ARGS__, std::array{__VA_ARGS__});                                          \
    }

// Texts of their own: BW_ENUM_TEXTS(E, {caseA, "text a"}, {caseB, "text b"}).
#define BW_ENUM_TEXTS(E, ...)                                                                                          \
    [[maybe_unused]] constexpr auto bwEnumTexts(E) {                                                                   \
        using enum E;                                                                                                  \
        return ::bw::enumTextTable<E>({__VA_ARGS__});                                                                  \
    }
