#pragma once
// The installed-application records: the Info.plist fields of one bundle,
// one listed application and the inventory of them. Plain values; the
// inventory walk that fills them lives in the engine, and the update checks,
// the application removal and the agents' "apps" reply read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/AppInventoryKey.hpp"
#include "model/FileMetadata.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"
#include "system/CodeSigner.hpp"

namespace bw {

// The fields read from one bundle's Info.plist. Equality compares all five.
struct AppPlist {
    std::optional<std::string> name;      // CFBundleDisplayName, else CFBundleName
    std::optional<std::string> bundleID;  // CFBundleIdentifier when it is a valid identifier
    std::optional<std::string> version;   // CFBundleShortVersionString
    std::optional<std::string> build;     // CFBundleVersion
    std::optional<std::string> feed;      // the self-update framework's feed URL key

    friend bool operator==(const AppPlist&, const AppPlist&) = default;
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
    std::string path;                    // the bundle folder (its name ends in ".app", any case)
    std::optional<FileMetadata> file;    // absent for a bundle that was not inspected
    std::string name;                    // Info.plist name, else the folder name without ".app"
    std::optional<AppPlist> metadata;    // absent without a readable Info.plist
    CodeSigner signer = CodeSigner::unknown();
    std::optional<Date> lastUsed;
    std::optional<ReportSize> size;      // only when sizes were asked for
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
};

struct ApplicationsInventory {
    std::vector<InstalledApp> apps;
    Coverage coverage = Coverage::full();
};

} // namespace bw
