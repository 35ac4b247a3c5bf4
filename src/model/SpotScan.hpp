#pragma once
// Spot and scan records: what can be cleaned (a spot's catalog row) and what a
// scan of one spot found (its items, their size and how completely the spot
// was covered). Plain values; each has one JSON form.

#include "platform/Date.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What kind of cleanup a spot (or a single item) allows.
enum class SpotClass { regenerable, review, owner, report };

// The group under which the interface lists a spot.
enum class SpotGroup { developer, apps, system, files, devAndICloud };

// Why an item, or part of one, was skipped or may not be selected. The
// declaration order is significant: coverages list their counts in it.
enum class SkipReason {
    accessDenied,
    needsFullDiskAccess,
    providerFile,
    dataless,
    mountPoint,
    otherVolume,
    inUse,
    pinned,
    denied,
    changed,
    vetoedChild,
    tooMany,
    timeout,
    notSelectable,
    toolMissing,
    notConfigured,
};

struct SpotInfo {
    std::string id;
    std::string title;
    SpotGroup group = SpotGroup::developer;
    SpotClass spotClass = SpotClass::regenerable;
    std::string owner;
    std::string whySafe;
    std::string rebuiltBy;
    std::optional<std::string> ownerCommand;
    std::vector<std::string> rootsDisplay;

    friend bool operator==(const SpotInfo&, const SpotInfo&) = default;
};

struct SkipCount {
    SkipReason reason = SkipReason::accessDenied;
    std::int64_t count = 0;

    friend bool operator==(const SkipCount&, const SkipCount&) = default;
};

// How completely something was measured; at most one count per reason.
struct Coverage {
    bool complete = false;
    std::vector<SkipCount> skipped;

    static Coverage full() { return Coverage{true, {}}; }

    friend bool operator==(const Coverage&, const Coverage&) = default;
};

struct SizeTally {
    std::int64_t allocated = 0;
    std::int64_t mayShare = 0;
    std::int64_t items = 0;

    friend bool operator==(const SizeTally&, const SizeTally&) = default;
};

// A cloud conflict copy and its original.
struct ICloudConflict {
    struct Side {
        std::string path;
        std::optional<std::int64_t> logicalBytes;
        Date modified;

        friend bool operator==(const Side&, const Side&) = default;
    };

    // Written as prose texts, not the case names (see comparisonText).
    enum class Comparison { identical, differs, notDownloaded, tooLarge };

    Side original;
    Side copy;
    Comparison comparison = Comparison::identical;

    friend bool operator==(const ICloudConflict&, const ICloudConflict&) = default;
};

// One item a scan found. The first eight fields are what every item has; the
// rest start absent and are filled by whoever knows them.
struct ScanItem {
    std::string id;
    std::string displayPath;
    std::string name;
    SizeTally size;
    std::optional<Date> modified;
    bool selectable = false;
    std::optional<SkipReason> veto;
    std::optional<std::string> note;
    std::optional<SpotClass> spotClassOverride;
    std::optional<std::int64_t> logicalBytes;
    std::optional<std::string> ownerCommand;
    std::optional<Date> lastUsedAt;
    std::optional<Coverage> coverage;
    std::optional<ICloudConflict> conflict;
    std::optional<std::int64_t> notDownloadedBytes;
    std::optional<bool> notDownloadedSizeIncomplete;

    friend bool operator==(const ScanItem&, const ScanItem&) = default;
};

// The result of scanning one spot.
struct SpotScan {
    std::string spotID;
    std::string scanID;
    std::optional<bool> sizeUnavailable;
    Date scannedAt;
    SizeTally tally;
    Coverage coverage;
    std::vector<ScanItem> items;

    friend bool operator==(const SpotScan&, const SpotScan&) = default;
};

} // namespace bw
