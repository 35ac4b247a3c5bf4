// Parses arbitrary bytes as JSON. A parse error is fine; a parsed value must
// write, read back equal (also byte for byte: string bytes, integer against
// number, exact large unsigned values) and write again to the same bytes, in
// both key orders. The same value also goes through a record decoder: whatever decodes
// must encode and decode back to the same record.
#include "model/BWJSON.hpp"
#include "model/Codable.hpp"
#include "model/JSON.hpp"
#include "model/PlainJSON.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {
namespace {

enum class FuzzShade { light, dark };
BW_ENUM_CASES(FuzzShade, light, dark)

struct FuzzLeaf {
    std::int32_t n = 0;
    std::optional<std::uint64_t> u;
    bool operator==(const FuzzLeaf&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("n", &FuzzLeaf::n);
        c.field("u", &FuzzLeaf::u);
    }
};

struct FuzzStop {
    static constexpr std::string_view caseName = "stop";
    bool operator==(const FuzzStop&) const = default;
    template <class C>
    static void coding(C&) {}
};
struct FuzzGo {
    static constexpr std::string_view caseName = "go";
    std::string text;
    std::optional<FuzzLeaf> leaf;
    bool operator==(const FuzzGo&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("_0", &FuzzGo::text);
        c.field("_1", &FuzzGo::leaf);
    }
};
using FuzzCase = std::variant<FuzzStop, FuzzGo>;

struct FuzzRecord {
    std::optional<std::string> s;
    std::optional<double> d;
    std::optional<Date> at;
    std::optional<FuzzShade> shade;
    std::optional<std::vector<FuzzLeaf>> leaves;
    std::optional<std::map<std::string, FuzzCase>> cases;
    std::optional<JSON> any;
    bool operator==(const FuzzRecord&) const = default;
    template <class C>
    static void coding(C& c) {
        c.field("s", &FuzzRecord::s);
        c.field("d", &FuzzRecord::d);
        c.field("at", &FuzzRecord::at);
        c.field("shade", &FuzzRecord::shade);
        c.field("leaves", &FuzzRecord::leaves);
        c.field("cases", &FuzzRecord::cases);
        c.field("any", &FuzzRecord::any);
    }
};

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The same value byte for byte: kinds, string and key bytes (no folding of
// canonical equivalents), integers, the bits of numbers and the exact value of
// a large unsigned number. Members compare in order when `ordered`, else as
// sets of keys.
bool identical(const JSON& a, const JSON& b, bool ordered) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONKind::null: return true;
    case JSONKind::boolean: return a.boolean() == b.boolean();
    case JSONKind::integer: return a.integer() == b.integer();
    case JSONKind::number: {
        const double x = *a.number(), y = *b.number();
        return std::memcmp(&x, &y, sizeof x) == 0 && a.exactUnsigned() == b.exactUnsigned();
    }
    case JSONKind::string: return *a.string() == *b.string();
    case JSONKind::array: {
        const auto &x = *a.array(), &y = *b.array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!identical(x[i], y[i], ordered)) return false;
        return true;
    }
    case JSONKind::object: {
        const auto &x = *a.object(), &y = *b.object();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const JSON* other = ordered ? (x[i].first == y[i].first ? &y[i].second : nullptr) : b.find(x[i].first);
            if (other == nullptr || !identical(x[i].second, *other, ordered)) return false;
        }
        return true;
    }
    }
    return false;
}

void checkValue(const JSON& value) {
    for (auto order : {JSONKeyOrder::sorted, JSONKeyOrder::insertion}) {
        auto first = value.write(order);
        if (!first) broken("a parsed value does not write", first.error().describe());
        auto again = JSON::parse(*first);
        if (!again) broken("written text does not parse", again.error().describe());
        if (!(*again == value)) broken("value changed on a round trip", *first);
        if (!identical(*again, value, order == JSONKeyOrder::insertion))
            broken("value changed in its bytes on a round trip", *first);
        auto second = again->write(order);
        if (!second || *second != *first) broken("second writing differs", *first);
    }
}

template <class Coder>
void checkRecord(const JSON& value, DateCoding dates) {
    auto record = decodeJSON<FuzzRecord>(value, dates);
    if (!record) return;
    auto text = Coder::encode(*record);
    if (!text) broken("a decoded record does not encode", text.error().describe());
    auto back = Coder::template decode<FuzzRecord>(*text);
    if (!back) broken("an encoded record does not decode", back.error().describe());
    // ISO 8601 dates keep whole seconds only; compare after one round trip.
    auto text2 = Coder::encode(*back);
    if (!text2 || *text2 != *text) broken("record text changed on a round trip", *text);
    if (dates == DateCoding::secondsSince2001 && !(*back == *record)) broken("record changed on a round trip", *text);
}

} // namespace
} // namespace bw

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = bw::JSON::parse(text);
    if (!parsed) return 0;
    bw::checkValue(*parsed);
    bw::checkRecord<bw::BWJSON>(*parsed, bw::DateCoding::iso8601);
    bw::checkRecord<bw::PlainJSON>(*parsed, bw::DateCoding::secondsSince2001);
    return 0;
}
