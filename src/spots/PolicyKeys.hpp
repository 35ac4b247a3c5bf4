#pragma once
// Small helpers over FSPath::policy keys (normal form, composed, lower case),
// for rules that compare one path against many precomputed roots.

#include <string_view>
#include <vector>

namespace bw {

struct PolicyKeys {
    // True when `child` equals `parent` or lies below it ("/" contains everything).
    static bool contains(std::string_view parent, std::string_view child) {
        if (parent == "/") return true;
        if (!child.starts_with(parent)) return false;
        return child.size() == parent.size() || child[parent.size()] == '/';
    }

    // True when `child` lies strictly below `parent` (parent followed by "/").
    static bool below(std::string_view parent, std::string_view child) {
        return child.size() > parent.size() && child.starts_with(parent) && child[parent.size()] == '/';
    }

    // True when one of `roots` equals or holds `key`.
    template <class Keys>
    static bool anyContains(const Keys& roots, std::string_view key) {
        for (const auto& root : roots)
            if (contains(root, key)) return true;
        return false;
    }

    // True when `region` equals or holds `key`, or lies strictly below it:
    // a rule about `region` can matter for `key` or for what lies below it.
    static bool overlaps(std::string_view region, std::string_view key) {
        return contains(region, key) || below(key, region);
    }

    // For rules narrowed to what lies strictly below `rootKey`: appends the
    // keys of `keys` that lie strictly below it to `out`. False as soon as one
    // of them equals or holds `rootKey` (then `out` is partly filled).
    template <class Keys, class Out>
    static bool collectBelow(std::string_view rootKey, const Keys& keys, Out& out) {
        for (const auto& key : keys) {
            if (contains(key, rootKey)) return false;
            if (below(rootKey, key)) out.push_back(key);
        }
        return true;
    }

    // The part of a key after its last "/" (the whole key without one).
    static std::string_view lastComponent(std::string_view key) {
        const size_t slash = key.rfind('/');
        return slash == std::string_view::npos ? key : key.substr(slash + 1);
    }

    // True when `test` holds for one of the non-empty parts of the key split
    // at "/" (the parts of components(), without making the list).
    template <class Test>
    static bool anyComponent(std::string_view key, Test test) {
        size_t start = 0;
        while (start <= key.size()) {
            size_t end = key.find('/', start);
            if (end == std::string_view::npos) end = key.size();
            if (end > start && test(key.substr(start, end - start))) return true;
            start = end + 1;
        }
        return false;
    }

    // The non-empty parts of a key split at "/"; views into `key`.
    static std::vector<std::string_view> components(std::string_view key) {
        std::vector<std::string_view> parts;
        size_t start = 0;
        while (start <= key.size()) {
            size_t end = key.find('/', start);
            if (end == std::string_view::npos) end = key.size();
            if (end > start) parts.push_back(key.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    }
};

} // namespace bw
