#pragma once
// The installed-application records: the Info.plist fields of one bundle,
// one listed application and the inventory of them. Plain values; the
// inventory walk that fills them lives in the engine, and the update checks,
// the application removal and the agents' "apps" reply read them.

#include "model/AppInventoryKey.hpp"
#include "model/FileMetadata.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"
#include "platform/PlistValue.hpp"
#include "system/CodeSigner.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The fields read from one bundle's Info.plist. Equality compares all five.
struct AppPlist {
    std::optional<std::string> name;     // CFBundleDisplayName, else CFBundleName
    std::optional<std::string> bundleID; // CFBundleIdentifier when it is a valid identifier
    std::optional<std::string> version;  // CFBundleShortVersionString
    std::optional<std::string> build;    // CFBundleVersion
    std::optional<std::string> feed;     // the self-update framework's feed URL key

    friend bool operator==(const AppPlist&, const AppPlist&) = default;

    // The key under which the common self-update framework keeps an
    // application's update feed URL.
    static constexpr std::string_view feedKey = "SUFeedURL";
    // Longest text value taken, in characters.
    static constexpr std::size_t maxText = 2048;

    // The fields of a parsed Info.plist. A value counts only when it is a
    // non-empty text of at most maxText characters without control or format
    // characters; any other value counts as missing.
    static AppPlist from(const PlistDictionary& plist);
    // The bundle's Contents/Info.plist (no link followed on the way in, at
    // most 1 MiB); nothing when the bundle has no readable one, or when its
    // Contents folder is a cloud placeholder.
    static std::optional<AppPlist> at(const std::string& bundle);
    // The text when it is a bundle identifier: under 256 bytes, at least two
    // "."-separated parts, none empty, only ASCII letters, digits and "-".
    static std::optional<std::string> validIdentifier(std::string_view text);
};

// A measured size with how complete the measurement was.
struct ReportSize {
    SizeTally tally;
    Coverage coverage;

    friend bool operator==(const ReportSize&, const ReportSize&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("tally", &ReportSize::tally);
        c.field("coverage", &ReportSize::coverage);
    }
};

// One listed application.
struct InstalledApp {
    std::string path;                 // the bundle folder (its name ends in ".app", any case)
    std::optional<FileMetadata> file; // absent for a bundle that was not inspected
    std::string name;                 // Info.plist name, else the folder name without ".app"
    std::optional<AppPlist> metadata; // absent without a readable Info.plist
    CodeSigner signer = CodeSigner::unknown();
    std::optional<Date> lastUsed;
    std::optional<ReportSize> size; // only when sizes were asked for
    bool appStore = false;
    std::uint64_t generation = 0;

    AppInventoryKey id() const {
        AppInventoryKey key;
        key.path = path;
        if (file) {
            key.identity = file->identity;
            key.birth = file->birth;
        }
        if (metadata) key.bundleID = metadata->bundleID;
        key.generation = generation;
        return key;
    }
    std::optional<std::string> bundleID() const { return metadata ? metadata->bundleID : std::nullopt; }
    std::optional<std::string> version() const {
        if (!metadata) return std::nullopt;
        return metadata->version ? metadata->version : metadata->build;
    }
    // Never offered for removal: signed by the system's vendor, an identifier
    // in the "com.apple." family, Brimwell itself (by identifier, or because
    // the running executable lies inside it).
    bool isProtected() const;
};

// True only while the bundle at the key's path is still the folder that was
// listed: same identity and birth time, not a placeholder, the same bundle
// identifier (both absent counts as equal), and the same entry when looked at
// once more. The generation is not looked at.
bool matchesOnDisk(const AppInventoryKey& key);

struct ApplicationsInventory {
    std::vector<InstalledApp> apps;
    Coverage coverage = Coverage::full();
};

} // namespace bw
