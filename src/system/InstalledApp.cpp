/*
 * Reads the identifying fields of an application bundle from its Info.plist and answers two
 * questions about a listed application: whether it must be kept from removal, and whether the
 * folder on disk is still the one listed. AppPlist::at checks the folders and reads the file, from
 * picks the fields out, and text and validIdentifier turn any unfit value into a missing one.
 * matchesOnDisk uses the same reader, so it compares identifiers filtered by the same rules.
 */
#include "system/InstalledApp.hpp"

#include "model/AppInfo.hpp"
#include "model/FSPath.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/SmallPlist.hpp"
#include "platform/Unicode.hpp"
#include "platform/UniqueFd.hpp"

#include <algorithm>
#include <cctype>
#include <fcntl.h>

namespace bw {
namespace {

std::optional<std::string> text(const PlistDictionary& plist, const char* key) {
    auto found = plist.find(key);
    if (found == plist.end()) return std::nullopt;
    const std::string* value = found->second.string();
    if (!value || value->empty() || Unicode::hasControlOrFormat(*value)) return std::nullopt;
    auto count = Unicode::characterCount(*value);
    if (!count || *count > AppPlist::maxText) return std::nullopt;
    return *value;
}

// The folder the running executable lies in: what stands for this process's
// own bundle, since programs here are not installed as bundles.
const std::optional<std::string>& ownExecutableFolder() {
    // Resolved on the first call and kept for the life of the process, a failure included.
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        auto exe = FSPath::resolved("/proc/self/exe");
        if (!exe) return std::nullopt;
        return FSPath::parent(*exe);
    }();
    return folder;
}

} // namespace

AppPlist AppPlist::from(const PlistDictionary& plist) {
    AppPlist out;
    out.name = text(plist, "CFBundleDisplayName");
    // An unfit display name counts as missing here, so an empty one also falls back to the second
    // key.
    if (!out.name) out.name = text(plist, "CFBundleName");
    if (auto id = text(plist, "CFBundleIdentifier")) out.bundleID = validIdentifier(*id);
    out.version = text(plist, "CFBundleShortVersionString");
    out.build = text(plist, "CFBundleVersion");
    out.feed = text(plist, std::string(feedKey).c_str());
    return out;
}

std::optional<AppPlist> AppPlist::at(const std::string& bundle) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd folder(::open(bundle.c_str(), flags));
    if (!folder) return std::nullopt;
    UniqueFd contents(::openat(folder.get(), "Contents", flags));
    if (!contents) return std::nullopt;
    // Checked on the opened folder before the plist is looked for, so a placeholder is turned away
    // without reading inside it.
    auto status = FileMetadata::of(contents.get());
    if (!status || status->isDataless()) return std::nullopt;
    auto plist = SmallPlist::read(FSPath::join(FSPath::join(bundle, "Contents"), "Info.plist"));
    if (!plist) return std::nullopt;
    // A plist that was read but holds no fit value still gives a record, with all fields absent;
    // that differs from nothing.
    return from(*plist);
}

// Counts parts while scanning, closing one at each dot. "com.example.app" gives three parts and
// passes; "com..app" fails at its second dot, "com." at the final length test, and "app" or an
// empty text for having fewer than two parts.
std::optional<std::string> AppPlist::validIdentifier(std::string_view text) {
    if (text.size() >= 256) return std::nullopt;
    std::size_t parts = 1;
    std::size_t partLength = 0;
    for (char c : text) {
        if (c == '.') {
            if (partLength == 0) return std::nullopt;
            ++parts;
            partLength = 0;
            continue;
        }
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return std::nullopt;
        ++partLength;
    }
    if (parts < 2 || partLength == 0) return std::nullopt;
    return std::string(text);
}

bool InstalledApp::isProtected() const {
    if (signer.kind() == CodeSigner::Kind::apple) return true;
    if (const auto id = bundleID()) {
        const std::string lower = asciiLowered(*id);
        // The final dot of the prefix matters: without it "com.applepie.editor" would be protected
        // as well.
        if (lower.starts_with("com.apple.")) return true;
        // The own identifier stands for both this application's identifier and
        // its main bundle's.
        if (lower == asciiLowered(AppInfo::bundleID)) return true;
    }
    const auto& own = ownExecutableFolder();
    // Asks whether the bundle contains the executable's folder, not the reverse. If that folder
    // could not be resolved, this test protects nothing.
    return own && FSPath::contains(path, *own);
}

bool matchesOnDisk(const AppInventoryKey& key) {
    // A key without an identity or a birth time cannot prove a match, so each gives false instead
    // of skipping its comparison.
    if (!key.identity) return false;
    auto first = FileMetadata::at(key.path);
    if (!first || !first->isDirectory() || first->isDataless() || first->identity != *key.identity) return false;
    if (!key.birth || *key.birth != first->birth) return false;
    auto plist = AppPlist::at(key.path);
    const std::optional<std::string> id = plist ? plist->bundleID : std::nullopt;
    if (id != key.bundleID) return false;
    // The second look brackets the plist read: if the entry was swapped after the first look, the
    // identifier just compared may belong to another folder, so the match is refused.
    auto second = FileMetadata::at(key.path);
    return second && second->sameEntry(*first) && !second->isDataless();
}

} // namespace bw
