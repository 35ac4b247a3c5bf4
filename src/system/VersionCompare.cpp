/*
 * Orders two version texts by cutting each into parts and comparing them pair by pair until one
 * pair differs. If the shared parts all tie, the extra parts of the longer list decide. Equivalent
 * does not mean equal text: 1.01 and 1.1 tie, since leading zeros are dropped.
 */
#include "system/VersionCompare.hpp"

#include <vector>

namespace bw {
namespace {

// These values carry no order; rank gives it, and there a separator stands above text.
enum class PartKind { separator = 0, text = 1, number = 2 };

struct Part {
    PartKind kind;
    std::string_view text;
};

PartKind kindOf(char c) {
    if (c >= '0' && c <= '9') return PartKind::number;
    if (c == '.') return PartKind::separator;
    return PartKind::text;
}

std::vector<Part> parts(std::string_view version) {
    std::vector<Part> out;
    std::size_t at = 0;
    while (at < version.size()) {
        const PartKind kind = kindOf(version[at]);
        std::size_t end = at + 1;
        // Every full stop is a part of its own; digits and text run on.
        if (kind != PartKind::separator)
            while (end < version.size() && kindOf(version[end]) == kind) ++end;
        out.push_back({kind, version.substr(at, end - at)});
        at = end;
    }
    return out;
}

std::weak_ordering compareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With leading zeros gone, the longer run of digits is the larger number, and equal lengths
    // compare digit by digit. Nothing is converted to an integer, so long runs cannot overflow: 9
    // against 10 is settled by length 1 against 2.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// Rank when two parts differ in kind: number > separator > text.
int rank(PartKind kind) {
    switch (kind) {
    case PartKind::number: return 2;
    case PartKind::separator: return 1;
    case PartKind::text: return 0;
    }
    return 0;
}

// The order of the longer part list against its prefix: older when the
// extra parts begin with text, or with a separator and then text.
std::weak_ordering extraOrder(const std::vector<Part>& longer, std::size_t from) {
    // from must be a valid index; compareVersions calls this only when the lists differ in length.
    const PartKind first = longer[from].kind;
    if (first == PartKind::text) return std::weak_ordering::less;
    if (first == PartKind::separator && from + 1 < longer.size() && longer[from + 1].kind == PartKind::text)
        return std::weak_ordering::less;
    return std::weak_ordering::greater;
}

} // namespace

std::weak_ordering compareVersions(std::string_view a, std::string_view b) {
    const auto left = parts(a);
    const auto right = parts(b);
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Part& x = left[i];
        const Part& y = right[i];
        if (x.kind != y.kind) return rank(x.kind) <=> rank(y.kind);
        std::weak_ordering order = std::weak_ordering::equivalent;
        if (x.kind == PartKind::number) order = compareNumbers(x.text, y.text);
        else if (x.kind == PartKind::text) order = x.text.compare(y.text) <=> 0;
        if (order != std::weak_ordering::equivalent) return order;
    }
    if (left.size() == right.size()) return std::weak_ordering::equivalent;
    if (left.size() > right.size()) return extraOrder(left, common);
    // extraOrder speaks for the longer text, here b, so its answer is turned round: for 2.0
    // against 2.0b3 the extra text makes b older, and a comes out greater.
    const auto reversed = extraOrder(right, common);
    return reversed == std::weak_ordering::less ? std::weak_ordering::greater : std::weak_ordering::less;
}

} // namespace bw
