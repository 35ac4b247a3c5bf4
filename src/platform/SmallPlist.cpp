#include "platform/SmallPlist.hpp"

#include "platform/BinaryPlistCheck.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"

#include <plist/plist.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace bw::SmallPlist {
namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

// Fills `out` from a libplist node; false for a kind not read here or nesting
// beyond maxDepth. (Out-parameters rather than optional returns: GCC 12 warns
// falsely about optional<variant> moves here.)
bool convert(plist_t node, int depth, PlistValue& out);

bool convertArray(plist_t node, int depth, PlistValue& out) {
    PlistArray items;
    uint32_t n = plist_array_get_size(node);
    items.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!convert(plist_array_get_item(node, i), depth + 1, items[i])) return false;
    }
    out.value = std::move(items);
    return true;
}

bool convertDictionary(plist_t node, int depth, PlistValue& out) {
    PlistDictionary entries;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node, &rawIter);
    if (!rawIter) return false;
    std::unique_ptr<void, MallocFree> iter(rawIter);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, rawIter, &rawKey, &value);
        std::unique_ptr<char, MallocFree> key(rawKey);
        if (!value) break;
        if (!rawKey) return false;
        if (!convert(value, depth + 1, entries[std::string(rawKey)])) return false;
    }
    out.value = std::move(entries);
    return true;
}

bool convert(plist_t node, int depth, PlistValue& out) {
    if (!node || depth > maxDepth) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        out.value = v != 0;
        return true;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out.value = static_cast<std::int64_t>(v);
        return true;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        out.value = v;
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        out.value = p ? std::string(p, length) : std::string();
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist gives the whole seconds rounded toward zero and the
        // fraction's size, so a date before the reference date has its
        // fraction below the whole seconds. (A date less than one second
        // before it reads as the same distance after it: the sign is lost.)
        out.value = Date::fromReference(sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6);
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        out.value = PlistData{p ? std::string(p, length) : std::string()};
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        out.value = PlistUid{v};
        return true;
    }
    case PLIST_ARRAY: return convertArray(node, depth, out);
    case PLIST_DICT: return convertDictionary(node, depth, out);
    default: return false;
    }
}

} // namespace

std::optional<PlistDictionary> parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(maxBytes)) return std::nullopt;
    plist_t raw = nullptr;
    if (BinaryPlistCheck::looksBinary(bytes)) {
        BinaryPlistLimits limits;
        limits.depth = maxDepth;
        if (!BinaryPlistCheck::check(bytes, limits)) return std::nullopt;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    } else {
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    }
    PlistHandle root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;
    PlistValue value;
    if (!convert(raw, 1, value) || !value.dictionary()) return std::nullopt;
    return std::get<PlistDictionary>(std::move(value.value));
}

std::optional<PlistDictionary> read(const std::string& path) {
    const int raw = retryOpen(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) return std::nullopt;
    UniqueFd fd(raw);

    // Linux has no dataless cloud placeholders to avoid; the regular-file and
    // size checks are what protects the read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) return std::nullopt;

    auto bytes = BoundedRead::fromDescriptor(fd.get(), static_cast<std::size_t>(maxBytes) + 1);
    if (!bytes || bytes->size() > static_cast<std::size_t>(maxBytes)) return std::nullopt;
    return parse(*bytes);
}

} // namespace bw::SmallPlist
