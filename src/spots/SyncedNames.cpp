/*
 * Judges paths by their names and by the metadata of neighbouring files: whether a folder holds
 * development output, and whether a file is one side of a conflict-copy pair. Both directions of
 * the copy rule split names with the same two helpers: originalName takes a space and a digit off
 * the stem, while isOriginal puts them on and looks for the result on disk. Nothing is cached, so
 * an answer about the disk holds only for the moment of the call.
 */
#include "spots/SyncedNames.hpp"

#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "platform/Unicode.hpp"

#include <array>
#include <cerrno>

namespace bw {
namespace {

// A name's extension: the text after its last dot, unless that dot opens the
// name (".profile" has none).
std::optional<std::string_view> extensionOf(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // A final dot gives a present but empty extension, which keeps the dot when the name is
    // rebuilt: "Report 2." becomes "Report.".
    return name.substr(dot + 1);
}

bool regularFileAt(const std::string& path) {
    auto meta = FileMetadata::at(path);
    return meta && meta->isRegular();
}

// A name's stem: the name without its extension and the dot before it.
std::string_view stemOf(std::string_view name, const std::optional<std::string_view>& extension) {
    // The extension must come from this same name, or the subtraction could wrap. For "Report
    // 2.pdf" it keeps 12 - 3 - 1 = 8 characters.
    return extension ? name.substr(0, name.size() - extension->size() - 1) : name;
}

} // namespace

bool SyncedNames::isDevFolder(std::string_view path) {
    static constexpr std::array<std::string_view, 5> plain = {"node_modules", ".build", "DerivedData", ".venv", "venv"};
    const std::string name = FSPath::name(path);
    for (auto n : plain) {
        if (name == n) return true;
    }
    if (name == "target") return regularFileAt(FSPath::join(FSPath::parent(path), "Cargo.toml"));
    if (name == "Pods") return regularFileAt(FSPath::join(FSPath::parent(path), "Podfile"));
    return false;
}

bool SyncedNames::isNestedDevFolder(std::string_view path, std::string_view root) {
    // Starting at the parent and stopping at root leaves both ends untested.
    std::string current = FSPath::parent(path);
    // Each step removes one component, so the loop ends at "/" or "" at the latest.
    while (current != root && !current.empty()) {
        // Once outside root, a match would lie above it and must not count.
        if (!FSPath::containsExact(root, current)) return false;
        if (isDevFolder(current)) return true;
        std::string up = FSPath::parent(current);
        if (up == current) return false;
        current = std::move(up);
    }
    return false;
}

std::optional<std::string> SyncedNames::originalName(std::string_view name) {
    const auto extension = extensionOf(name);
    const std::string_view stem = stemOf(name, extension);
    // "Report 10" fails here on its "0"; "Report 12" passes here but fails the next test, as "1"
    // is not a space.
    if (stem.empty() || stem.back() < '2' || stem.back() > '9') return std::nullopt;
    if (stem.size() < 2 || stem[stem.size() - 2] != ' ') return std::nullopt;
    const std::string_view base = stem.substr(0, stem.size() - 2);
    // A base of "." or ".." would name a folder instead of a file.
    if (base.empty() || Unicode::endsInWhiteSpace(base) || base == "." || base == "..") return std::nullopt;
    std::string result(base);
    if (extension) result.append(".").append(*extension);
    return result;
}

std::optional<std::string> SyncedNames::originalPath(std::string_view path) {
    auto original = originalName(FSPath::name(path));
    if (!original) return std::nullopt;
    return FSPath::join(FSPath::parent(path), *original);
}

bool SyncedNames::isOriginal(std::string_view path) {
    const std::string name = FSPath::name(path);
    const auto extension = extensionOf(name);
    const std::string_view stem = stemOf(name, extension);
    const std::string folder = FSPath::parent(path);
    for (char digit = '2'; digit <= '9'; ++digit) {
        std::string sibling(stem);
        sibling += ' ';
        sibling += digit;
        if (extension) sibling.append(".").append(*extension);
        auto meta = FileMetadata::at(FSPath::join(folder, sibling));
        // A sibling that cannot be examined cannot be ruled out either.
        if (meta || meta.error() != ENOENT) return true;
    }
    return false;
}

} // namespace bw
