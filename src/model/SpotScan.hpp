#pragma once
// Spot and scan records: what can be cleaned (a spot's catalog row) and what a
// scan of one spot found (its items, their size and how completely the spot
// was covered). Plain values; each has one JSON form.

#include "model/Codable.hpp"
#include "model/RecordEquality.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What kind of cleanup a spot (or a single item) allows.
enum class SpotClass { regenerable, review, owner, report };
BW_ENUM_CASES(SpotClass, regenerable, review, owner, report)

// The group under which the interface lists a spot.
enum class SpotGroup { developer, apps, system, files, devAndICloud };
BW_ENUM_CASES(SpotGroup, developer, apps, system, files, devAndICloud)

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
    nameNotUTF8,  // the item's own path is not valid UTF-8, so no record could name it
    inUseUnknown, // whether a process holds it open could not be told, for another cause than time
};
BW_ENUM_CASES(SkipReason, accessDenied, needsFullDiskAccess, providerFile, dataless, mountPoint, otherVolume, inUse,
              pinned, denied, changed, vetoedChild, tooMany, timeout, notSelectable, toolMissing, notConfigured,
              nameNotUTF8, inUseUnknown)

struct SpotInfo {
    std::string id{};
    std::string title{};
    SpotGroup group = SpotGroup::developer;
    SpotClass spotClass = SpotClass::regenerable;
    std::string owner{};
    std::string whySafe{};
    std::string rebuiltBy{};
    std::optional<std::string> ownerCommand{};
    std::vector<std::string> rootsDisplay{};

    template <class C>
    static void coding(C& c) {
        c.field("id", &SpotInfo::id);
        c.field("title", &SpotInfo::title);
        c.field("group", &SpotInfo::group);
        c.field("spotClass", &SpotInfo::spotClass);
        c.field("owner", &SpotInfo::owner);
        c.field("whySafe", &SpotInfo::whySafe);
        c.field("rebuiltBy", &SpotInfo::rebuiltBy);
        c.field("ownerCommand", &SpotInfo::ownerCommand);
        c.field("rootsDisplay", &SpotInfo::rootsDisplay);
    }

    friend bool operator==(const SpotInfo& a, const SpotInfo& b) { return recordsEqual(a, b); }
};

struct SkipCount {
    SkipReason reason = SkipReason::accessDenied;
    std::int64_t count = 0;

    template <class C>
    static void coding(C& c) {
        c.field("reason", &SkipCount::reason);
        c.field("count", &SkipCount::count);
    }

    friend bool operator==(const SkipCount& a, const SkipCount& b) { return recordsEqual(a, b); }
};

// How completely something was measured; at most one count per reason.
struct Coverage {
    bool complete = false;
    std::vector<SkipCount> skipped{};

    static Coverage full() { return Coverage{true, {}}; }

    template <class C>
    static void coding(C& c) {
        c.field("complete", &Coverage::complete);
        c.field("skipped", &Coverage::skipped);
    }

    friend bool operator==(const Coverage& a, const Coverage& b) { return recordsEqual(a, b); }
};

struct SizeTally {
    std::int64_t allocated = 0;
    std::int64_t mayShare = 0;
    std::int64_t items = 0;

    // Adds the other tally's three counts, each held at the end of the
    // 64-bit range instead of wrapping.
    void add(const SizeTally& more);

    template <class C>
    static void coding(C& c) {
        c.field("allocated", &SizeTally::allocated);
        c.field("mayShare", &SizeTally::mayShare);
        c.field("items", &SizeTally::items);
    }

    friend bool operator==(const SizeTally& a, const SizeTally& b) { return recordsEqual(a, b); }
};

// A cloud conflict copy and its original.
struct ICloudConflict {
    struct Side {
        std::string path{};
        std::optional<std::int64_t> logicalBytes{};
        Date modified{};

        template <class C>
        static void coding(C& c) {
            c.field("path", &Side::path);
            c.field("logicalBytes", &Side::logicalBytes);
            c.field("modified", &Side::modified);
        }

        friend bool operator==(const Side& a, const Side& b) { return recordsEqual(a, b); }
    };

    // Written as prose texts, not the case names.
    enum class Comparison { identical, differs, notDownloaded, tooLarge };

    Side original{};
    Side copy{};
    Comparison comparison = Comparison::identical;

    template <class C>
    static void coding(C& c) {
        c.field("original", &ICloudConflict::original);
        c.field("copy", &ICloudConflict::copy);
        c.field("comparison", &ICloudConflict::comparison);
    }

    friend bool operator==(const ICloudConflict& a, const ICloudConflict& b) { return recordsEqual(a, b); }
};
BW_ENUM_TEXTS(ICloudConflict::Comparison, {identical, "identical"}, {differs, "differs"},
              {notDownloaded, "not compared: not downloaded"}, {tooLarge, "not compared: too large"})

// One item a scan found. The first eight fields are what every item has; the
// rest start absent and are filled by whoever knows them.
struct ScanItem {
    std::string id{};
    std::string displayPath{};
    std::string name{};
    SizeTally size{};
    std::optional<Date> modified{};
    bool selectable = false;
    std::optional<SkipReason> veto{};
    std::optional<std::string> note{};
    std::optional<SpotClass> spotClassOverride{};
    std::optional<std::int64_t> logicalBytes{};
    std::optional<std::string> ownerCommand{};
    std::optional<Date> lastUsedAt{};
    std::optional<Coverage> coverage{};
    std::optional<ICloudConflict> conflict{};
    std::optional<std::int64_t> notDownloadedBytes{};
    std::optional<bool> notDownloadedSizeIncomplete{};

    template <class C>
    static void coding(C& c) {
        c.field("id", &ScanItem::id);
        c.field("displayPath", &ScanItem::displayPath);
        c.field("name", &ScanItem::name);
        c.field("size", &ScanItem::size);
        c.field("modified", &ScanItem::modified);
        c.field("selectable", &ScanItem::selectable);
        c.field("veto", &ScanItem::veto);
        c.field("note", &ScanItem::note);
        c.field("spotClassOverride", &ScanItem::spotClassOverride);
        c.field("logicalBytes", &ScanItem::logicalBytes);
        c.field("ownerCommand", &ScanItem::ownerCommand);
        c.field("lastUsedAt", &ScanItem::lastUsedAt);
        c.field("coverage", &ScanItem::coverage);
        c.field("conflict", &ScanItem::conflict);
        c.field("notDownloadedBytes", &ScanItem::notDownloadedBytes);
        c.field("notDownloadedSizeIncomplete", &ScanItem::notDownloadedSizeIncomplete);
    }

    friend bool operator==(const ScanItem& a, const ScanItem& b) { return recordsEqual(a, b); }
};

// The result of scanning one spot.
struct SpotScan {
    std::string spotID{};
    std::string scanID{};
    std::optional<bool> sizeUnavailable{};
    Date scannedAt{};
    SizeTally tally{};
    Coverage coverage{};
    std::vector<ScanItem> items{};

    // Measured completely and found nothing: the coverage is complete, the
    // size was reported, and no byte (not even a shared one) and no item was
    // counted.
    bool isMeasuredEmpty() const;

    template <class C>
    static void coding(C& c) {
        c.field("spotID", &SpotScan::spotID);
        c.field("scanID", &SpotScan::scanID);
        c.field("sizeUnavailable", &SpotScan::sizeUnavailable);
        c.field("scannedAt", &SpotScan::scannedAt);
        c.field("tally", &SpotScan::tally);
        c.field("coverage", &SpotScan::coverage);
        c.field("items", &SpotScan::items);
    }

    friend bool operator==(const SpotScan& a, const SpotScan& b) { return recordsEqual(a, b); }
};

} // namespace bw
