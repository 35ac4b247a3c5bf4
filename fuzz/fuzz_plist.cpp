// Property-list bytes of any kind: parsing must end, within bounds, without a
// crash, whatever the input. A dictionary that is accepted reads back the same
// after libplist writes it again, in the binary and in the XML form. And when
// the binary structure check accepts a file under small limits, the tree
// libplist builds from it stays within those limits.
#include "platform/BinaryPlistCheck.hpp"
#include "platform/SmallPlist.hpp"
#include "platform/Unicode.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace {

using bw::PlistValue;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Whether libplist can write the value as it is: its strings are UTF-8 C
// strings, so a text or key with a NUL or bytes that are not UTF-8 (which a
// binary file's one-byte strings may hold) cannot be written. `uids`: whether
// one occurs.
bool writableText(const std::string& text) {
    return text.find('\0') == std::string::npos && bw::Unicode::isValidUTF8(text);
}

bool writable(const PlistValue& value, bool& uids) {
    if (const auto* text = value.string()) return writableText(*text);
    if (std::holds_alternative<bw::PlistUid>(value.value)) uids = true;
    // libplist takes a date as whole seconds and microseconds, both 32 bits.
    if (const auto* date = value.date()) {
        const double seconds = std::floor(date->sinceReference());
        return seconds >= INT32_MIN && seconds < INT32_MAX;
    }
    if (const auto* items = value.array()) {
        for (const auto& item : *items)
            if (!writable(item, uids)) return false;
    }
    if (const auto* entries = value.dictionary()) {
        for (const auto& [key, item] : *entries)
            if (!writableText(key) || !writable(item, uids)) return false;
    }
    return true;
}

plist_t node(const PlistValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return plist_new_bool(v ? 1 : 0);
            else if constexpr (std::is_same_v<T, std::int64_t>) return plist_new_uint(static_cast<std::uint64_t>(v));
            else if constexpr (std::is_same_v<T, double>) return plist_new_real(v);
            else if constexpr (std::is_same_v<T, std::string>) return plist_new_string(v.c_str());
            else if constexpr (std::is_same_v<T, bw::Date>) {
                const double seconds = v.sinceReference();
                double whole = std::floor(seconds);
                auto micro = std::llround((seconds - whole) * 1e6);
                if (micro == 1000000) {
                    whole += 1;
                    micro = 0;
                }
                return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>(micro));
            } else if constexpr (std::is_same_v<T, bw::PlistData>)
                return plist_new_data(v.bytes.data(), v.bytes.size());
            else if constexpr (std::is_same_v<T, bw::PlistUid>) return plist_new_uid(v.value);
            else if constexpr (std::is_same_v<T, bw::PlistArray>) {
                plist_t array = plist_new_array();
                for (const auto& item : v) plist_array_append_item(array, node(item));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, item] : v) plist_dict_set_item(dict, key.c_str(), node(item));
                return dict;
            }
        },
        value.value);
}

// Whether what was read equals what was written: NaN equals itself (a file
// may hold one), a date comes back within the microsecond that libplist's
// date calls keep (they truncate), and with `wholeSeconds` (the XML form,
// which writes dates in whole seconds, rounded toward zero) as its whole
// second.
bool same(const PlistValue& written, const PlistValue& read, bool wholeSeconds) {
    if (written.value.index() != read.value.index()) return false;
    if (const auto* x = written.real()) {
        const double y = *read.real();
        return (std::isnan(*x) && std::isnan(y)) || std::memcmp(x, &y, sizeof y) == 0;
    }
    if (const auto* date = written.date()) {
        const double want = wholeSeconds ? std::trunc(date->sinceReference()) : date->sinceReference();
        return std::fabs(read.date()->sinceReference() - want) <= 1.5e-6;
    }
    if (const auto* items = written.array()) {
        const auto& other = *read.array();
        if (items->size() != other.size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i)
            if (!same((*items)[i], other[i], wholeSeconds)) return false;
        return true;
    }
    if (const auto* entries = written.dictionary()) {
        const auto& other = *read.dictionary();
        if (entries->size() != other.size()) return false;
        for (auto i = entries->begin(), j = other.begin(); i != entries->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second, wholeSeconds)) return false;
        return true;
    }
    return written == read;
}

// Where the two first differ, for the report of a failure.
std::string difference(const PlistValue& a, const PlistValue& b, bool wholeSeconds, const std::string& at) {
    if (a.value.index() != b.value.index())
        return at + ": kind " + std::to_string(a.value.index()) + " became " + std::to_string(b.value.index());
    if (const auto* items = a.array()) {
        for (std::size_t i = 0; i < std::min(items->size(), b.array()->size()); ++i)
            if (!same((*items)[i], (*b.array())[i], wholeSeconds))
                return difference((*items)[i], (*b.array())[i], wholeSeconds, at + "[" + std::to_string(i) + "]");
        return at + ": length";
    }
    if (const auto* entries = a.dictionary()) {
        for (const auto& [key, item] : *entries) {
            auto other = b.dictionary()->find(key);
            if (other == b.dictionary()->end()) return at + "." + key + ": missing";
            if (!same(item, other->second, wholeSeconds))
                return difference(item, other->second, wholeSeconds, at + "." + key);
        }
        return at + ": keys";
    }
    if (const auto* n = a.integer()) return at + ": " + std::to_string(*n) + " became " + std::to_string(*b.integer());
    if (const auto* d = a.date())
        return at + ": date " + std::to_string(d->sinceReference()) + " became " +
               std::to_string(b.date()->sinceReference());
    if (const auto* r = a.real()) return at + ": " + std::to_string(*r) + " became " + std::to_string(*b.real());
    return at + ": value";
}

void check(const char* form, const PlistValue& written, const std::optional<bw::PlistDictionary>& read,
           bool wholeSeconds) {
    if (read && same(written, PlistValue{*read}, wholeSeconds)) return;
    std::fprintf(stderr, "the %s form reads back differently: %s\n", form,
                 read ? difference(written, PlistValue{*read}, wholeSeconds, "").c_str() : "refused");
    std::abort();
}

void checkWrittenAgain(const bw::PlistDictionary& dict) {
    const PlistValue top{dict};
    bool uids = false;
    if (!writable(top, uids)) return;
    Node written(node(top));

    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(written.get()), &bytes, &length);
    if (bytes == nullptr) broken("libplist did not write the binary form");
    auto binary = bw::SmallPlist::parse(std::string_view(bytes, length));
    plist_to_bin_free(bytes);
    check("binary", top, binary, false);

    // The XML form has no object references (a UID comes back as a dictionary).
    if (uids) return;
    bytes = nullptr;
    plist_to_xml(static_cast<plist_t>(written.get()), &bytes, &length);
    if (bytes == nullptr) broken("libplist did not write the XML form");
    auto xml = bw::SmallPlist::parse(std::string_view(bytes, length));
    plist_to_xml_free(bytes);
    check("XML", top, xml, true);
}

// Nodes (keys included) and nesting depth of a libplist tree.
void measure(plist_t tree, int depth, std::uint64_t& nodes, int& deepest) {
    ++nodes;
    deepest = std::max(deepest, depth);
    if (plist_get_node_type(tree) == PLIST_ARRAY) {
        for (std::uint32_t i = 0, n = plist_array_get_size(tree); i < n; ++i)
            measure(plist_array_get_item(tree, i), depth + 1, nodes, deepest);
    } else if (plist_get_node_type(tree) == PLIST_DICT) {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(tree, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(tree, iter, &key, &item);
            std::free(key);
            if (item == nullptr) break;
            ++nodes;
            deepest = std::max(deepest, depth + 1);
            measure(item, depth + 1, nodes, deepest);
        }
        std::free(iter);
    }
}

void checkLimits(std::string_view bytes) {
    if (!bw::BinaryPlistCheck::looksBinary(bytes)) return;
    bw::BinaryPlistLimits limits;
    limits.depth = 6;
    limits.expandedObjects = 48;
    if (!bw::BinaryPlistCheck::check(bytes, limits)) return;
    plist_t raw = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    Node tree(raw);
    if (!raw) return;
    std::uint64_t nodes = 0;
    int deepest = 0;
    measure(raw, 1, nodes, deepest);
    if (nodes > limits.expandedObjects || deepest > limits.depth) broken("an accepted file expands past the limits");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto dict = bw::SmallPlist::parse(bytes)) checkWrittenAgain(*dict);
    checkLimits(bytes);
    return 0;
}
