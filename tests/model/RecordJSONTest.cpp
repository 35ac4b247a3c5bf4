// The exact JSON form of every shared record: golden bytes in the shared coder
// (sorted keys, escaped "/", ISO 8601 dates), decoding back to an equal record,
// and strict refusal of what does not fit.

#include "model/BWJSON.hpp"
#include "model/DiskStatus.hpp"
#include "model/EngineError.hpp"
#include "model/FleetSummary.hpp"
#include "model/PlainJSON.hpp"
#include "model/Plan.hpp"
#include "model/ProcessSample.hpp"
#include "model/SpotScan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace bw {
namespace {

// The fixtures fix their instants so that dates can be written out in the expected texts. t0940 is
// 600 s after t0930, the span between creation and expiry in the plan fixtures.
const Date t0930 = Date::fromEpoch(1772357405); // 2026-03-01T09:30:05Z
const Date t0931 = Date::fromEpoch(1772357460); // 2026-03-01T09:31:00Z
const Date t0940 = Date::fromEpoch(1772358005); // 2026-03-01T09:40:05Z
const Date t1800 = Date::fromEpoch(1772215200); // 2026-02-27T18:00:00Z

// Fixtures -----------------------------------------------------------------

ScanItem minimalItem() { return ScanItem{"i1", "~/Library/Caches/x", "x", {10, 0, 1}, std::nullopt, true}; }
// Keys are in sorted order and each "/" is escaped. The absent optionals leave no key at all. Scan
// and plan rows splice this text in, and the strict and lenient tests edit it, so a change here
// reaches all of them.
const char* minimalItemJSON = R"({"displayPath":"~\/Library\/Caches\/x","id":"i1","name":"x","selectable":true,)"
                              R"("size":{"allocated":10,"items":1,"mayShare":0}})";

// Gives the item's optional members a value, so that the golden row shows each of their keys.
ScanItem fullItem() {
    // The last value is an empty note, which is present and therefore written as "note":"".
    ScanItem item{"c1", "~/iCloud/a 2.txt", "a 2.txt", {8192, 0, 1}, t0930, false, SkipReason::changed, ""};
    item.spotClassOverride = SpotClass::review;
    item.logicalBytes = 5000;
    item.ownerCommand = "brew cleanup";
    item.lastUsedAt = t1800;
    // An incomplete coverage with its reason, nested one level below the item.
    item.coverage = Coverage{false, {{SkipReason::accessDenied, 1}}};
    // The first side is the original, the second the copy. The copy has no logical size, so its
    // JSON lacks that key while the original's has it.
    item.conflict = ICloudConflict{
        {"/u/a.txt", 5000, t1800}, {"/u/a 2.txt", std::nullopt, t0930}, ICloudConflict::Comparison::notDownloaded};
    item.notDownloadedBytes = 4096;
    // An optional holding false is not the same as an absent one: it still appears in the text.
    item.notDownloadedSizeIncomplete = false;
    return item;
}

// Shared by the volume, disk status and summary tests. Its text is kept beside it, and the two
// have to change together.
VolumeStatus volume() { return VolumeStatus{"Macintosh HD", 500, 200, 150, t0930}; }
const char* volumeJSON =
    R"({"available":200,"capacity":500,"freeNow":150,"name":"Macintosh HD","sampledAt":"2026-03-01T09:30:05Z"})";

// The tally is given as allocated, mayShare, items, while the JSON sorts items before mayShare.
// Three different numbers make a swapped pair visible: {1, 2, 3} must write items as 3.
ClassTotal ownerTotal() { return ClassTotal{SpotClass::owner, {1, 2, 3}, true}; }
const char* ownerTotalJSON = R"({"partial":true,"spotClass":"owner","tally":{"allocated":1,"items":3,"mayShare":2}})";

// A complete plan that passes no kind, although its JSON does contain one. The golden, refusal and
// plan kind tests all start from it.
Plan agentPlan() {
    return Plan{"0123456789abcdef0123456789abcdef",
                Principal::localAgent,
                {"s1"},
                {"pm.npm"},
                CleanAction::trash,
                {minimalItem()},
                10,
                t0930,
                t0940,
                PlanState::awaitingApproval,
                "agent (pid 42)"};
}

// Carries flags, bundle ID, state and memory owner, which the reduced form in the fleet summary
// has to drop or clear.
ProcessSample busyProcess() {
    // 150.25 and 12.5 are exact in binary, so their expected text has no rounding tail.
    ProcessSample s{42, "node", true, 150.25, 1048576, t0930, 12.5};
    s.flags = {ProcessFlag::runaway, ProcessFlag::longRunning};
    s.bundleID = "org.nodejs";
    s.state = ProcessState::stopped;
    s.memoryOwnerPID = 7;
    return s;
}

// The peer status rows embed this record and splice its text.
FleetPeer peer() { return FleetPeer{"peer-1", "Studio", "100.64.0.2", 47823}; }
const char* peerJSON = R"({"host":"100.64.0.2","id":"peer-1","label":"Studio","port":47823})";

// Golden rows ----------------------------------------------------------------

struct Golden {
    // Shown in the trace when the row fails.
    std::string name;
    // The exact output of the encoder, and also the input for decoding.
    std::string expected;
    // Takes no argument, because the typed record is stored inside the function. That lets records
    // of different types share one list.
    std::function<Result<std::string, EncodeError>()> encode;
    std::function<std::string(const std::string&)> roundTrip; // empty when equal, else why not
};

// Turns a record of type T into an untyped row. T needs an encoder, a decoder and ==.
template <class T>
Golden golden(std::string name, T record, std::string expected) {
    // Both lambdas hold their own copy of the record, so callers may change and reuse theirs after
    // adding a row.
    return Golden{std::move(name), std::move(expected), [record] { return BWJSON::encode(record); },
                  [record](const std::string& text) -> std::string {
                      // The captured record cannot tell the untyped row what to decode, so T is
                      // named here.
                      auto decoded = BWJSON::decode<T>(text);
                      if (!decoded) return "decoding failed: " + decoded.error().describe();
                      // An empty string means success. The caller compares with "", and a mismatch
                      // prints the reason.
                      return *decoded == record ? std::string() : std::string("decoded record differs");
                  }};
}

// Builds the rows from small records up to those that contain them, so the first failing row tends
// to point at the innermost record at fault.
std::vector<Golden> goldenRows() {
    std::vector<Golden> rows;
    // Zeros are written out; a count is never left out for being 0.
    rows.push_back(golden("empty tally", SizeTally{}, R"({"allocated":0,"items":0,"mayShare":0})"));
    rows.push_back(golden("tally", SizeTally{4096, 1024, 3}, R"({"allocated":4096,"items":3,"mayShare":1024})"));
    rows.push_back(golden("full coverage", Coverage::full(), R"({"complete":true,"skipped":[]})"));
    // Coverage built from true alone has to match Coverage::full(), down to the empty list.
    rows.push_back(golden("coverage from init", Coverage{true}, R"({"complete":true,"skipped":[]})"));
    // List elements keep the order they were given, although the keys inside each of them are
    // sorted.
    rows.push_back(golden("partial coverage",
                          Coverage{false, {{SkipReason::tooMany, 2}, {SkipReason::needsFullDiskAccess, 1}}},
                          R"({"complete":false,"skipped":[{"count":2,"reason":"tooMany"},)"
                          R"({"count":1,"reason":"needsFullDiskAccess"}]})"));
    // The owner command is nullopt here and leaves no key. The next row sets it to "" and the key
    // appears, so a reader can tell the two apart.
    rows.push_back(
        golden("spot without owner command",
               SpotInfo{"pm.npm",
                        "npm cache",
                        SpotGroup::developer,
                        SpotClass::regenerable,
                        "npm",
                        "Only cached downloads.",
                        "npm downloads packages again.",
                        std::nullopt,
                        {"~/.npm/_cacache"}},
               R"({"group":"developer","id":"pm.npm","owner":"npm","rebuiltBy":"npm downloads packages again.",)"
               R"("rootsDisplay":["~\/.npm\/_cacache"],"spotClass":"regenerable","title":"npm cache",)"
               R"("whySafe":"Only cached downloads."})"));
    rows.push_back(golden(
        "spot with empty owner command",
        SpotInfo{
            "icloud.conflicts", "Conflicts", SpotGroup::devAndICloud, SpotClass::report, "iCloud", "w", "r", "", {}},
        R"({"group":"devAndICloud","id":"icloud.conflicts","owner":"iCloud","ownerCommand":"",)"
        R"("rebuiltBy":"r","rootsDisplay":[],"spotClass":"report","title":"Conflicts","whySafe":"w"})"));
    rows.push_back(golden("minimal item", minimalItem(), minimalItemJSON));
    // The comparison is written as its descriptive text, not as the name of the enumerator. The
    // two dates in the conflict belong to different sides, so mixing up copy and original would
    // show.
    rows.push_back(golden(
        "item with every field", fullItem(),
        R"({"conflict":{"comparison":"not compared: not downloaded",)"
        R"("copy":{"modified":"2026-03-01T09:30:05Z","path":"\/u\/a 2.txt"},)"
        R"("original":{"logicalBytes":5000,"modified":"2026-02-27T18:00:00Z","path":"\/u\/a.txt"}},)"
        R"("coverage":{"complete":false,"skipped":[{"count":1,"reason":"accessDenied"}]},)"
        R"("displayPath":"~\/iCloud\/a 2.txt","id":"c1","lastUsedAt":"2026-02-27T18:00:00Z","logicalBytes":5000,)"
        R"("modified":"2026-03-01T09:30:05Z","name":"a 2.txt","notDownloadedBytes":4096,)"
        R"("notDownloadedSizeIncomplete":false,"note":"","ownerCommand":"brew cleanup","selectable":false,)"
        R"("size":{"allocated":8192,"items":1,"mayShare":0},"spotClassOverride":"review","veto":"changed"})"));
    {
        // Its two tallies are equal here: 10 allocated bytes and one item, both for the scan and
        // for its single item.
        SpotScan scan{"pm.npm", "s1", std::nullopt, t0930, {10, 0, 1}, Coverage::full(), {minimalItem()}};
        // Set to false on purpose. The key then appears, while the next row leaves the member
        // unset and has no such key.
        scan.sizeUnavailable = false;
        rows.push_back(golden("scan", scan,
                              std::string(R"({"coverage":{"complete":true,"skipped":[]},"items":[)") + minimalItemJSON +
                                  R"(],"scanID":"s1","scannedAt":"2026-03-01T09:30:05Z","sizeUnavailable":false,)"
                                  R"("spotID":"pm.npm","tally":{"allocated":10,"items":1,"mayShare":0}})"));
        // Incomplete coverage may have an empty reason list, and empty lists are written as []
        // because readers require them.
        rows.push_back(golden("scan without items",
                              SpotScan{"trash", "s2", std::nullopt, t0930, {}, Coverage{false}, {}},
                              R"({"coverage":{"complete":false,"skipped":[]},"items":[],"scanID":"s2",)"
                              R"("scannedAt":"2026-03-01T09:30:05Z","spotID":"trash",)"
                              R"("tally":{"allocated":0,"items":0,"mayShare":0}})"));
    }
    rows.push_back(golden("volume", volume(), volumeJSON));
    // The last argument marks the numbers as not measured. The ordinary volume above has no such
    // key, so the flag does not show up as false there.
    rows.push_back(golden("placeholder volume", VolumeStatus{"Disk", 0, 0, 0, t0930, true},
                          R"({"available":0,"capacity":0,"freeNow":0,"measurementUnavailable":true,"name":"Disk",)"
                          R"("sampledAt":"2026-03-01T09:30:05Z"})"));
    rows.push_back(golden("backup snapshot",
                          SnapshotInfo{"com.apple.TimeMachine.2026-02-27-180000.local", t1800, false},
                          R"({"date":"2026-02-27T18:00:00Z","isOSUpdate":false,)"
                          R"("name":"com.apple.TimeMachine.2026-02-27-180000.local"})"));
    // Without a date the key is missing; it is not written as null.
    rows.push_back(golden("update snapshot", SnapshotInfo{"com.apple.os.update-A1", std::nullopt, true},
                          R"({"isOSUpdate":true,"name":"com.apple.os.update-A1"})"));
    rows.push_back(golden("class total", ownerTotal(), ownerTotalJSON));
    // The smallest valid status: volume and both lists are there, and the optionals leave no
    // trace.
    rows.push_back(golden("minimal disk status", DiskStatus{volume(), std::nullopt, {}, std::nullopt, {}},
                          std::string(R"({"byClass":[],"snapshots":[],"volume":)") + volumeJSON + "}"));
    {
        // Fills the optionals that are written. The overview member stays empty here, because it
        // has no place in this JSON and gets its own test below.
        DiskStatus status{volume(),
                          SizeTally{5, 0, 2},
                          {SnapshotInfo{"com.apple.os.update-A1", std::nullopt, true}},
                          t0931,
                          {ownerTotal()}};
        // The two coverages differ, one full and one partial, so exchanging their keys would
        // change the text.
        status.trashCoverage = Coverage::full();
        status.snapshotCoverage = Coverage{false, {{SkipReason::accessDenied, 1}}};
        rows.push_back(
            golden("disk status", status,
                   std::string(R"({"byClass":[)") + ownerTotalJSON +
                       R"(],"lastScanAt":"2026-03-01T09:31:00Z",)"
                       R"("snapshotCoverage":{"complete":false,"skipped":[{"count":1,"reason":"accessDenied"}]},)"
                       R"("snapshots":[{"isOSUpdate":true,"name":"com.apple.os.update-A1"}],)"
                       R"("trash":{"allocated":5,"items":2,"mayShare":0},)"
                       R"("trashCoverage":{"complete":true,"skipped":[]},"volume":)" +
                       volumeJSON + "}"));
    }
    // The overview on its own can be encoded, although a disk status that contains one does not
    // write it. The two lists left empty still appear as [].
    rows.push_back(golden("overview",
                          DiskOverview{{},
                                       {HomeFootprint{"Documents", {7, 0, 1}, Coverage::full()}},
                                       std::nullopt,
                                       t0930,
                                       std::nullopt,
                                       std::nullopt,
                                       true,
                                       {}},
                          R"({"homeFolders":[{"coverage":{"complete":true,"skipped":[]},"name":"Documents",)"
                          R"("tally":{"allocated":7,"items":1,"mayShare":0}}],"homeSampledAt":"2026-03-01T09:30:05Z",)"
                          R"("largestSpots":[],"reclaimableByClass":[],"scanStale":true})"));
    // The requester ends in a parenthesis followed by a quote, which would close an ordinary raw
    // string early. That is why one piece of the expected text uses the delimiter x.
    rows.push_back(golden("agent plan", agentPlan(),
                          std::string(R"({"action":"trash","createdAt":"2026-03-01T09:30:05Z",)"
                                      R"("expiresAt":"2026-03-01T09:40:05Z","id":"0123456789abcdef0123456789abcdef",)"
                                      R"("items":[)") +
                              minimalItemJSON +
                              R"x(],"kind":"standard","principal":"localAgent","requestedBy":"agent (pid 42)",)x"
                              R"("scanIDs":["s1"],"spotIDs":["pm.npm"],"state":"awaitingApproval","upTo":10})"));
    // The enumerator delete_ is written as "delete". The kind is passed explicitly here, and the
    // missing requester leaves no key.
    rows.push_back(golden("shared plan",
                          Plan{"p2",
                               Principal::gui,
                               {},
                               {"icloud.conflicts"},
                               CleanAction::delete_,
                               {},
                               0,
                               t0930,
                               t0940,
                               PlanState::invalidated,
                               std::nullopt,
                               PlanKind::icloudShared},
                          R"({"action":"delete","createdAt":"2026-03-01T09:30:05Z","expiresAt":"2026-03-01T09:40:05Z",)"
                          R"("id":"p2","items":[],"kind":"icloudShared","principal":"gui","scanIDs":[],)"
                          R"("spotIDs":["icloud.conflicts"],"state":"invalidated","upTo":0})"));
    // Neither a reason nor an error code is set, so neither key appears.
    rows.push_back(golden("moved outcome", ItemOutcome{"i1", ItemResult::moved, std::nullopt, std::nullopt, 10},
                          R"({"bytes":10,"itemID":"i1","result":"moved"})"));
    // The byte count stays in the text even when nothing was moved.
    rows.push_back(golden("failed outcome", ItemOutcome{"i2", ItemResult::failed, SkipReason::inUse, 5, 0},
                          R"({"bytes":0,"errorCode":5,"itemID":"i2","reason":"inUse","result":"failed"})"));
    // Only the ID and state are given; totals start at 0 and outcomes at an empty list, and all
    // three are written.
    rows.push_back(golden("new status", PlanStatus{"p1", PlanState::running},
                          R"({"deleted":0,"movedToTrash":0,"outcomes":[],"planID":"p1","state":"running"})"));
    {
        // The numbers fit together: one outcome of 10 bytes, 10 moved to the trash, and available
        // space going from 200 to 210. They are given, not computed by the record.
        PlanStatus status{"p1",
                          PlanState::done,
                          {ItemOutcome{"i1", ItemResult::moved, std::nullopt, std::nullopt, 10}},
                          10,
                          0,
                          200,
                          210,
                          t0931};
        // These times follow the initializer list and differ from each other, so a swap of before
        // and after would show in the text.
        status.availableBeforeAt = t0930;
        status.availableAfterAt = t0931;
        rows.push_back(
            golden("finished status", status,
                   R"({"availableAfter":210,"availableAfterAt":"2026-03-01T09:31:00Z","availableBefore":200,)"
                   R"("availableBeforeAt":"2026-03-01T09:30:05Z","deleted":0,"finishedAt":"2026-03-01T09:31:00Z",)"
                   R"("movedToTrash":10,"outcomes":[{"bytes":10,"itemID":"i1","result":"moved"}],)"
                   R"("planID":"p1","state":"done"})"));
    }
    // CPU and memory are unknown here and leave no key, whereas the empty flags list is written
    // and is required on reading.
    rows.push_back(golden("plain process", ProcessSample{42, "node", true, std::nullopt, std::nullopt, t0930, 12.5},
                          R"({"flags":[],"isCurrentUser":true,"name":"node","pid":42,"runningSeconds":12.5,)"
                          R"("startedAt":"2026-03-01T09:30:05Z"})"));
    // Flags keep their given order: runaway stays ahead of longRunning, which sorting would
    // reverse.
    rows.push_back(golden("busy process", busyProcess(),
                          R"({"bundleID":"org.nodejs","cpuPercent":150.25,"flags":["runaway","longRunning"],)"
                          R"("isCurrentUser":true,"memoryBytes":1048576,"memoryOwnerPID":7,"name":"node","pid":42,)"
                          R"("runningSeconds":12.5,"startedAt":"2026-03-01T09:30:05Z","state":"stopped"})"));
    {
        // The principal and action are written as texts. Optional details such as the reason are
        // still unset, and the first row proves that they stay out of the JSON.
        JournalEntry entry{
            "e1", t0930, "p1", Principal::peer, CleanAction::trash, "pm.npm", "~/.npm/_cacache", 10, ItemResult::moved,
            true};
        rows.push_back(golden("history entry", entry,
                              R"({"action":"trash","at":"2026-03-01T09:30:05Z","bytes":10,"canPutBack":true,)"
                              R"("displayPath":"~\/.npm\/_cacache","id":"e1","planID":"p1","principal":"peer",)"
                              R"("result":"moved","spotID":"pm.npm"})"));
        // The same entry is changed and used again. This does not disturb the row above, which
        // captured its own copy.
        entry.canChooseDestination = true;
        // Differs from the 10 bytes of the entry, so the two sizes cannot be confused.
        entry.sizeAtScan = 12;
        entry.reason = SkipReason::changed;
        // Replaces moved by skipped, so that the result agrees with the reason just set.
        entry.result = ItemResult::skipped;
        rows.push_back(
            golden("history entry with reason", entry,
                   R"({"action":"trash","at":"2026-03-01T09:30:05Z","bytes":10,"canChooseDestination":true,)"
                   R"("canPutBack":true,"displayPath":"~\/.npm\/_cacache","id":"e1","planID":"p1",)"
                   R"("principal":"peer","reason":"changed","result":"skipped","sizeAtScan":12,"spotID":"pm.npm"})"));
    }
    {
        // A renamed copy of the fixture, so the summary rows need their own volume text. diskJSON
        // is that text and must follow any change to volume().
        VolumeStatus disk = volume();
        disk.name = "Disk";
        const std::string diskJSON = R"({"available":200,"capacity":500,"freeNow":150,"name":"Disk",)"
                                     R"("sampledAt":"2026-03-01T09:30:05Z"})";
        // Lists are empty and optionals unset, which shows the keys that a summary has at least.
        FleetSummary summary{"studio", "0.0.0-dev", 3600.5, disk, std::nullopt, {}, {}, 0, 0, std::nullopt, {}, t0930};
        rows.push_back(golden("quiet summary", summary,
                              R"({"alerts":[],"appVersion":"0.0.0-dev","byClass":[],"label":"studio",)"
                              R"("longRunningCount":0,"runawayCount":0,"sampledAt":"2026-03-01T09:30:05Z",)"
                              R"("topProcesses":[],"uptimeSeconds":3600.5,"volume":)" +
                                  diskJSON + "}"));
        // Equals 200 available of 500 capacity, but is set by hand; the encoder writes the stored
        // value.
        summary.availableFraction = 0.4;
        // The alert order is kept in the text; it is not sorted.
        summary.alerts = {AlertFlag::lowSpace, AlertFlag::longRunning, AlertFlag::runaway, AlertFlag::scanStale};
        // The reduction keeps name, CPU, memory and running time. Process 42 comes out with pid 1,
        // no flags, isCurrentUser false and a start at the epoch, and its bundle ID, state and
        // memory owner are gone.
        summary.topProcesses = reducedTopProcesses({busyProcess()});
        summary.longRunningCount = 1;
        summary.runawayCount = 1;
        summary.lastScanAt = t0931;
        summary.byClass = {ownerTotal()};
        // The backup time and its flag are separate optionals, so each has to bring its own key.
        summary.lastBackup = t1800;
        summary.backupConfigured = true;
        rows.push_back(
            golden("busy summary", summary,
                   std::string(R"({"alerts":["lowSpace","longRunning","runaway","scanStale"],"appVersion":"0.0.0-dev",)"
                               R"("availableFraction":0.4,"backupConfigured":true,"byClass":[)") +
                       ownerTotalJSON +
                       R"(],"label":"studio","lastBackup":"2026-02-27T18:00:00Z","lastScanAt":"2026-03-01T09:31:00Z",)"
                       R"("longRunningCount":1,"runawayCount":1,"sampledAt":"2026-03-01T09:30:05Z",)"
                       R"("topProcesses":[{"cpuPercent":150.25,"flags":[],"isCurrentUser":false,"memoryBytes":1048576,)"
                       R"("name":"node","pid":1,"runningSeconds":12.5,"startedAt":"1970-01-01T00:00:00Z"}],)"
                       R"("uptimeSeconds":3600.5,"volume":)" +
                       diskJSON + "}"));
    }
    // Every member is optional here, so a status about which nothing is known is an empty object.
    rows.push_back(golden("unknown backup", BackupStatus{}, "{}"));
    // False is information and is written. Compare the row above, where the same members are
    // unknown and missing.
    rows.push_back(golden("backup", BackupStatus{t1800, true, "Backup Disk", false, true, false},
                          R"({"configured":true,"connected":false,"destinationName":"Backup Disk",)"
                          R"("lastBackup":"2026-02-27T18:00:00Z","needsFullDiskAccess":false,"running":true})"));
    rows.push_back(golden("peer", peer(), peerJSON));
    // Not stale is written as false, because the reader requires this key.
    rows.push_back(golden("fresh peer status", FleetPeerStatus{peer(), t0930, false, std::nullopt, "No answer"},
                          std::string(R"({"error":"No answer","lastSeen":"2026-03-01T09:30:05Z","peer":)") + peerJSON +
                              R"(,"stale":false})"));
    // Without a last contact or an error text, only the peer and the stale mark remain.
    rows.push_back(golden("stale peer status", FleetPeerStatus{peer(), std::nullopt, true},
                          std::string(R"({"peer":)") + peerJSON + R"(,"stale":true})"));

    // An error is an object with one key, the case name. A case with text holds it under "_0",
    // even when it is empty; a case without text holds an empty object.
    const std::pair<EngineError, const char*> errors[] = {
        {EngineError::unknownSpot("pm.npm"), R"({"unknownSpot":{"_0":"pm.npm"}})"},
        {EngineError::unknownItem("i/1"), R"({"unknownItem":{"_0":"i\/1"}})"},
        {EngineError::unknownPlan("p1"), R"({"unknownPlan":{"_0":"p1"}})"},
        {EngineError::planExpired(), R"({"planExpired":{}})"},
        {EngineError::planInvalidated(), R"({"planInvalidated":{}})"},
        {EngineError::planAlreadyClaimed(), R"({"planAlreadyClaimed":{}})"},
        {EngineError::notApproved(), R"({"notApproved":{}})"},
        {EngineError::actionNotAllowed("A different destination is unavailable."),
         R"({"actionNotAllowed":{"_0":"A different destination is unavailable."}})"},
        {EngineError::actionNotAllowed(""), R"({"actionNotAllowed":{"_0":""}})"},
        {EngineError::journalUnavailable(), R"({"journalUnavailable":{}})"},
        {EngineError::busy(), R"({"busy":{}})"},
        {EngineError::agentsDisabled(), R"({"agentsDisabled":{}})"},
        {EngineError::permissionLevel(), R"({"permissionLevel":{}})"},
        {EngineError::internalError("boom"), R"({"internalError":{"_0":"boom"}})"},
    };
    // The case name doubles as the row name, so a failure tells which error broke.
    for (const auto& [error, text] : errors) rows.push_back(golden(std::string(error.caseName()), error, text));
    return rows;
}

// Checks both directions for every row: record to exact bytes, then bytes back to an equal record.
TEST(RecordJSON, GoldenBytesRoundTrip) {
    for (const Golden& row : goldenRows()) {
        SCOPED_TRACE(row.name);
        auto encoded = row.encode();
        // Without a text there is nothing to compare, and the assertion ends the whole test, later
        // rows included.
        ASSERT_TRUE(encoded.ok()) << encoded.error().describe();
        EXPECT_EQ(*encoded, row.expected);
        // Decodes the expected text rather than the encoder's output, so reading is checked on its
        // own even when the written bytes differ.
        EXPECT_EQ(row.roundTrip(row.expected), "");
    }
}

// Strict reading ---------------------------------------------------------------

struct Refusal {
    // Names the row in the failure message.
    const char* name;
    // True when the text is accepted, which for these rows is the failure.
    std::function<bool(const std::string&)> decodes;
    // Well-formed JSON in the rows below; what is wrong is a missing member, a type or a value.
    std::string text;
};

// Hides the record type behind a common signature, so one table can cover many records. The
// decoded value is dropped and just the success is kept.
template <class T>
std::function<bool(const std::string&)> as() {
    return [](const std::string& text) { return BWJSON::decode<T>(text).ok(); };
}

// Cuts a member out of the minimal item together with the comma behind it, so the rest stays valid
// JSON. The member must be present and followed by another one, and its value must not contain a
// comma.
const std::string itemWithout(const std::string& member) {
    std::string item = minimalItemJSON;
    auto at = item.find(member);
    // For "selectable":true this finds the comma before "size", so the erased range ends there.
    auto end = item.find(',', at);
    return item.erase(at, end - at + 1);
}

TEST(RecordJSON, RefusesWhatDoesNotFit) {
    // Starts from real encoder output, so each plan row differs from a readable plan in one place.
    const std::string planJSON = *BWJSON::encode(agentPlan());
    // Changes the first match only. With "{" as the target this is the outer brace, which is how a
    // member gets added at the front of the item.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        auto at = text.find(from);
        return at == std::string::npos ? std::string("not found: " + from) : text.replace(at, from.size(), to);
    };
    // Enumeration texts have to match exactly: capitals, a trailing blank or the enumerator's own
    // name are refused. Numbers are not taken from text or cut to whole ones, and 2147483648 is
    // one more than a 32-bit signed error code holds. The scan date 794050205 is t0930 in seconds
    // since 2001, the journal's form, which this coder does not read. A broken item makes the
    // whole scan fail instead of being skipped.
    const Refusal cases[] = {
        {"missing tally count", as<SizeTally>(), R"({"allocated":1,"mayShare":0})"},
        {"count as text", as<SizeTally>(), R"({"allocated":"1","items":1,"mayShare":0})"},
        {"count with fraction", as<SizeTally>(), R"({"allocated":1.5,"items":1,"mayShare":0})"},
        {"required list null", as<Coverage>(), R"({"complete":true,"skipped":null})"},
        {"capitalised reason", as<SkipCount>(), R"({"count":1,"reason":"NeedsFullDiskAccess"})"},
        {"item without selectable", as<ScanItem>(), itemWithout(R"("selectable":true)")},
        {"item with unknown veto", as<ScanItem>(), replaced(minimalItemJSON, "{", R"({"veto":"gone",)")},
        {"comparison by case name", as<ICloudConflict::Comparison>(), R"("notDownloaded")"},
        {"comparison with a blank", as<ICloudConflict::Comparison>(), R"("identical ")"},
        {"capitalised group", as<SpotGroup>(), R"("Developer")"},
        {"scan holding a broken item", as<SpotScan>(),
         R"({"coverage":{"complete":true,"skipped":[]},"items":[)" + itemWithout(R"("selectable":true)") +
             R"(],"scanID":"s1","scannedAt":"2026-03-01T09:30:05Z","spotID":"x","tally":{"allocated":0,"items":0,"mayShare":0}})"},
        {"scan date not ISO", as<SpotScan>(),
         R"({"coverage":{"complete":true,"skipped":[]},"items":[],"scanID":"s1","scannedAt":794050205,"spotID":"x",)"
         R"("tally":{"allocated":0,"items":0,"mayShare":0}})"},
        {"disk status without snapshots", as<DiskStatus>(),
         std::string(R"({"byClass":[],"volume":)") + volumeJSON + "}"},
        {"disk status without byClass", as<DiskStatus>(),
         std::string(R"({"snapshots":[],"volume":)") + volumeJSON + "}"},
        {"class total with capital class", as<ClassTotal>(), replaced(ownerTotalJSON, "\"owner\"", "\"Owner\"")},
        {"plan without upTo", as<Plan>(), replaced(planJSON, R"(,"upTo":10)", "")},
        {"plan of unknown kind", as<Plan>(), replaced(planJSON, R"("kind":"standard")", R"("kind":"shared")")},
        {"plan of unknown principal", as<Plan>(), replaced(planJSON, R"("localAgent")", R"("agent")")},
        {"plan with the enum name delete_", as<Plan>(),
         replaced(planJSON, R"("action":"trash")", R"("action":"delete_")")},
        {"error code beyond 32 bits", as<ItemOutcome>(),
         R"({"bytes":0,"errorCode":2147483648,"itemID":"i2","result":"failed"})"},
        {"status of unknown state", as<PlanStatus>(),
         R"({"deleted":0,"movedToTrash":0,"outcomes":[],"planID":"p1","state":"Running"})"},
        {"process without flags", as<ProcessSample>(),
         R"({"isCurrentUser":true,"name":"node","pid":42,"runningSeconds":12.5,"startedAt":"2026-03-01T09:30:05Z"})"},
        {"process in unknown state", as<ProcessSample>(),
         R"({"flags":[],"isCurrentUser":true,"name":"n","pid":4,"runningSeconds":1,"startedAt":"2026-03-01T09:30:05Z","state":"running"})"},
        {"process with unknown flag", as<ProcessSample>(),
         R"({"flags":["hot"],"isCurrentUser":true,"name":"n","pid":4,"runningSeconds":1,"startedAt":"2026-03-01T09:30:05Z"})"},
        {"history entry of unknown result", as<JournalEntry>(),
         R"({"action":"trash","at":"2026-03-01T09:30:05Z","bytes":10,"canPutBack":true,"displayPath":"x","id":"e1",)"
         R"("planID":"p1","principal":"peer","result":"gone","spotID":"pm.npm"})"},
        {"peer without port", as<FleetPeer>(), R"({"host":"h","id":"p","label":"l"})"},
        {"port as text", as<FleetPeer>(), R"({"host":"h","id":"p","label":"l","port":"47823"})"},
        {"summary with unknown alert", as<FleetSummary>(),
         std::string(
             R"({"alerts":["memory"],"appVersion":"1","byClass":[],"label":"s","longRunningCount":0,)"
             R"("runawayCount":0,"sampledAt":"2026-03-01T09:30:05Z","topProcesses":[],"uptimeSeconds":1,"volume":)") +
             volumeJSON + "}"},
        {"status without stale", as<FleetPeerStatus>(), std::string(R"({"peer":)") + peerJSON + "}"},
        {"backup flag as text", as<BackupStatus>(), R"({"running":"yes"})"},
        {"no error case", as<EngineError>(), "{}"},
        {"two error cases", as<EngineError>(), R"({"busy":{},"planExpired":{}})"},
        {"only an unknown case", as<EngineError>(), R"({"tired":{}})"},
        {"error text missing", as<EngineError>(), R"({"unknownSpot":{}})"},
        {"error text not a string", as<EngineError>(), R"({"unknownSpot":{"_0":5}})"},
        {"error case not an object", as<EngineError>(), R"({"busy":true})"},
        {"error not an object", as<EngineError>(), R"("busy")"},
    };
    // Continues after a failure, so one run lists every text that was wrongly accepted.
    for (const Refusal& c : cases) EXPECT_FALSE(c.decodes(c.text)) << c.name << ": " << c.text;
}

// Zero and two known cases are both counted as a wrong number of keys and share one message.
TEST(RecordJSON, ErrorCaseCountMessage) {
    for (const char* text : {"{}", R"({"busy":{},"planExpired":{}})"}) {
        auto decoded = BWJSON::decode<EngineError>(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error().detail, "Invalid number of keys found, expected one.") << text;
    }
}

// Lenient reading: optionals, nulls, unknown keys and the fields JSON leaves out.
TEST(RecordJSON, ReadsAbsentOptionalsAndIgnoresUnknownKeys) {
    // Position 1 is just behind the opening brace. The nulls for veto and note read as absent, and
    // the unknown list is ignored, so the result equals the plain item.
    auto item =
        BWJSON::decode<ScanItem>(std::string(minimalItemJSON).insert(1, R"("veto":null,"note":null,"later":[1],)"));
    ASSERT_TRUE(item.ok()) << item.error().describe();
    EXPECT_EQ(*item, minimalItem());

    // The accepted spelling of the reason that is refused when it starts with a capital.
    auto skip = BWJSON::decode<SkipCount>(R"({"count":1,"reason":"needsFullDiskAccess"})");
    ASSERT_TRUE(skip.ok());
    EXPECT_EQ(skip->reason, SkipReason::needsFullDiskAccess);

    // "overview" is a member of the record but not of its JSON, so even this object of the wrong
    // shape is passed over like an unknown key.
    auto status = BWJSON::decode<DiskStatus>(
        std::string(R"({"byClass":[],"snapshots":[],"overview":{"x":1},"volume":)") + volumeJSON + "}");
    ASSERT_TRUE(status.ok()) << status.error().describe();
    // None of the optionals may be filled with a default; each has to stay empty.
    EXPECT_FALSE(status->trash || status->lastScanAt || status->trashCoverage || status->snapshotCoverage ||
                 status->overview);

    // An unknown key beside one known case does no harm, since known cases are what counts. For a
    // case without text, content in its object is ignored as well.
    for (const char* text : {R"({"busy":{},"extra":1})", R"({"busy":{"_0":"ignored"}})"}) {
        auto error = BWJSON::decode<EngineError>(text);
        ASSERT_TRUE(error.ok()) << text;
        EXPECT_EQ(*error, EngineError::busy());
    }
}

// Follows a plan whose text lacks the kind through reading, comparing and writing again.
TEST(RecordJSON, PlanKindStoredOrAbsent) {
    const Plan made = agentPlan();
    // The fixture passes no kind, yet one built in code has it stored, which is why the golden
    // texts contain it.
    EXPECT_EQ(made.storedKind, PlanKind::standard);

    std::string withoutKind = *BWJSON::encode(made);
    // The comma is erased too, which keeps the rest valid JSON.
    withoutKind.erase(withoutKind.find(R"("kind":"standard",)"), std::string(R"("kind":"standard",)").size());
    auto read = BWJSON::decode<Plan>(withoutKind);
    ASSERT_TRUE(read.ok()) << read.error().describe();
    // The stored member remembers that the text had no kind, while kind() answers standard in its
    // place.
    EXPECT_FALSE(read->storedKind.has_value());
    EXPECT_EQ(read->kind(), PlanKind::standard);
    // The two plans have the same effective kind but differ in what is stored, and equality looks
    // at what is stored.
    EXPECT_NE(*read, made);
    // Writing adds no kind, so such a text passes through reading and writing without a change.
    EXPECT_EQ(*BWJSON::encode(*read), withoutKind);

    auto shared = BWJSON::decode<Plan>(*BWJSON::encode(made) /* kind standard */);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(*shared, made);
    std::string sharedText = *BWJSON::encode(made);
    // The length 10 covers the eight letters and both quotes.
    sharedText.replace(sharedText.find(R"("standard")"), 10, R"("icloudShared")");
    EXPECT_EQ(BWJSON::decode<Plan>(sharedText)->kind(), PlanKind::icloudShared);
}

// Fields that stay in the process: written by neither record, yet compared.
TEST(RecordJSON, InProcessFieldsAreNotWritten) {
    DiskStatus status{volume(), std::nullopt, {}, std::nullopt, {}};
    // emplace creates the overview and returns it, so the flag can be set in the same statement.
    status.overview.emplace().scanStale = true;
    auto text = BWJSON::encode(status);
    ASSERT_TRUE(text.ok());
    // The text is the one of the minimal status, as if no overview were set.
    EXPECT_EQ(*text, std::string(R"({"byClass":[],"snapshots":[],"volume":)") + volumeJSON + "}");
    auto back = BWJSON::decode<DiskStatus>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back->overview.has_value());
    // The overview is lost on the way through JSON. As it takes part in equality, the status that
    // comes back is not equal to the original.
    EXPECT_NE(*back, status);

    FleetPeerStatus peerStatus{peer(), std::nullopt, true};
    // These two members are set after construction because the written rows never use them.
    peerStatus.lastTried = t0930;
    peerStatus.issue = FleetPeerIssue::noAnswer;
    auto peerText = BWJSON::encode(peerStatus);
    ASSERT_TRUE(peerText.ok());
    // Same bytes as the stale row in the golden list, although two more members now hold values.
    EXPECT_EQ(*peerText, std::string(R"({"peer":)") + peerJSON + R"(,"stale":true})");
    auto peerBack = BWJSON::decode<FleetPeerStatus>(*peerText);
    ASSERT_TRUE(peerBack.ok());
    EXPECT_FALSE(peerBack->lastTried || peerBack->issue);
    // Equality again sees the members that the text left out.
    EXPECT_NE(*peerBack, peerStatus);
}

// The journal's coder writes the same records with dates as seconds since 2001
// and keys in declaration order.
TEST(RecordJSON, JournalCoderForm) {
    // A date at the reference itself is 0, so the text below shows the plain offsets: 0.0 for
    // creation and 600.0 for an expiry ten minutes later.
    Plan plan{"p3",
              Principal::gui,
              {},
              {"pm.npm"},
              CleanAction::trash,
              {},
              0,
              Date::fromReference(0),
              Date::fromReference(600),
              PlanState::draft,
              std::nullopt};
    auto text = PlainJSON::encode(plan);
    ASSERT_TRUE(text.ok());
    // Dates keep a decimal point even when whole, and the missing requester leaves no key, as in
    // the other coder. The kind comes last because keys are not sorted here.
    EXPECT_EQ(*text, R"({"id":"p3","principal":"gui","scanIDs":[],"spotIDs":["pm.npm"],"action":"trash","items":[],)"
                     R"("upTo":0,"createdAt":0.0,"expiresAt":600.0,"state":"draft","kind":"standard"})");
    // Reading has to use the same coder, since the date form differs.
    auto back = PlainJSON::decode<Plan>(*text);
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, plan);

    // A second record in declaration order: the error code comes before the bytes, where sorting
    // would put it behind them.
    ItemOutcome outcome{"i1", ItemResult::failed, SkipReason::changed, 2, 0};
    EXPECT_EQ(*PlainJSON::encode(outcome),
              R"({"itemID":"i1","result":"failed","reason":"changed","errorCode":2,"bytes":0})");
}

// Equality covers every stored field, including ones that differ only slightly.
TEST(RecordJSON, EqualityCoversEveryField) {
    // An empty note against no note: the records differ, and so do their texts.
    ScanItem noted = minimalItem();
    noted.note = "";
    EXPECT_NE(noted, minimalItem());
    EXPECT_NE(*BWJSON::encode(noted), *BWJSON::encode(minimalItem()));

    // The scan holds one item, so that a change deep inside it can be tested.
    SpotScan a{"pm.npm", "s1", std::nullopt, t0930, {}, Coverage::full(), {minimalItem()}};
    SpotScan b = a;
    // Only the copy's nested item changes, which also shows that copying a scan copies its items.
    b.items[0].note = "2 days ago";
    EXPECT_NE(a, b);

    // Both parts of an error count: the same case with another text differs, and so does another
    // case with the same text.
    EXPECT_NE(EngineError::unknownPlan("a"), EngineError::unknownPlan("b"));
    EXPECT_NE(EngineError::unknownPlan("a"), EngineError::unknownItem("a"));
    EXPECT_EQ(EngineError::actionNotAllowed("x"), EngineError::actionNotAllowed("x"));
}

// Texts compare under Unicode canonical equivalence in every record kind: a
// composed and a decomposed "é" are one text, a plain "e" is another. Each
// row sets one text field of a record (nested ones included) to the three forms.
template <class R>
std::pair<std::string, std::function<void()>> textRow(std::string what, std::function<void(R&, std::string)> set,
                                                      R base = R{}) {
    // Everything is captured by value, because the check runs later, after the arguments of this
    // function are gone.
    auto check = [what, set, base] {
        // Three copies of the same base, so any difference found below comes from the one text
        // that was set.
        R composed = base, decomposed = base, plain = base;
        set(composed, "caf\xc3\xa9");
        set(decomposed, "cafe\xcc\x81");
        set(plain, "cafe");
        // Composed is bytes c3 a9, decomposed is "e" plus cc 81. A comparison by bytes would call
        // them different.
        EXPECT_EQ(composed, decomposed) << what;
        // Uses != as well, so both operators are held to the same rule.
        EXPECT_FALSE(composed != decomposed) << what;
        // Guards against a comparison that ignores accents altogether.
        EXPECT_NE(composed, plain) << what;
    };
    // Moving the name is fine here, since the check already has its own copy.
    return {std::move(what), check};
}

TEST(RecordJSON, TextsCompareUnderCanonicalEquivalence) {
    // Records without a base start from their defaults. The scan and plan rows that write to
    // items[0] pass a base holding one item, because a default list would be empty and the index
    // out of range.
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        textRow<SpotInfo>("SpotInfo.title", [](SpotInfo& r, std::string t) { r.title = t; }),
        textRow<SpotInfo>("SpotInfo.rootsDisplay",
                          [](SpotInfo& r, std::string t) {
                              // Places the text second in the list, so the comparison has to go
                              // beyond the first element.
                              r.rootsDisplay = {"~", t};
                          }),
        textRow<ICloudConflict::Side>("ICloudConflict.Side.path",
                                      [](ICloudConflict::Side& r, std::string t) { r.path = t; }),
        textRow<ICloudConflict>("ICloudConflict.copy.path", [](ICloudConflict& r, std::string t) { r.copy.path = t; }),
        textRow<ScanItem>(
            "ScanItem.name", [](ScanItem& r, std::string t) { r.name = t; }, fullItem()),
        textRow<ScanItem>(
            "ScanItem.note", [](ScanItem& r, std::string t) { r.note = t; }, fullItem()),
        textRow<SpotScan>(
            "SpotScan.items[0].displayPath", [](SpotScan& r, std::string t) { r.items[0].displayPath = t; },
            SpotScan{"pm.npm", "s1", std::nullopt, t0930, {}, Coverage::full(), {minimalItem()}}),
        textRow<VolumeStatus>(
            "VolumeStatus.name", [](VolumeStatus& r, std::string t) { r.name = t; }, volume()),
        textRow<SnapshotInfo>("SnapshotInfo.name", [](SnapshotInfo& r, std::string t) { r.name = t; }),
        textRow<HomeFootprint>("HomeFootprint.name", [](HomeFootprint& r, std::string t) { r.name = t; }),
        textRow<DiskOverview>("DiskOverview.homeFolders",
                              [](DiskOverview& r, std::string t) {
                                  // The text sits in an element of a list of records, so equality
                                  // has to apply the text rule at that depth too.
                                  r.homeFolders = {HomeFootprint{t, {}, {}}};
                              }),
        textRow<DiskStatus>("DiskStatus.volume.name", [](DiskStatus& r, std::string t) { r.volume.name = t; }),
        textRow<DiskStatus>("DiskStatus.overview (not written, still compared)",
                            [](DiskStatus& r, std::string t) {
                                // Builds the overview anew with one home folder carrying the text.
                                r.overview = DiskOverview{{}, {{t, {}, {}}}};
                            }),
        textRow<Plan>(
            "Plan.requestedBy", [](Plan& r, std::string t) { r.requestedBy = t; }, agentPlan()),
        textRow<Plan>(
            "Plan.items[0].name", [](Plan& r, std::string t) { r.items[0].name = t; }, agentPlan()),
        textRow<ItemOutcome>("ItemOutcome.itemID", [](ItemOutcome& r, std::string t) { r.itemID = t; }),
        textRow<PlanStatus>("PlanStatus.outcomes[0].itemID",
                            [](PlanStatus& r, std::string t) { r.outcomes = {ItemOutcome{t}}; }),
    };
    for (const auto& [what, check] : rows) {
        // The checks report their own name already; the trace adds it to failures raised anywhere
        // inside.
        SCOPED_TRACE(what);
        check();
    }
}

// Covers the conversion between enumerators and texts directly, without a record around them.
TEST(RecordJSON, EnumerationTexts) {
    // The underscore exists because delete is a C++ keyword, and it must not reach the text.
    EXPECT_EQ(enumText(CleanAction::delete_), "delete");
    EXPECT_EQ(enumFromText<SpotClass>("regenerable"), SpotClass::regenerable);
    // A text that matches no case gives an empty optional instead of some default.
    EXPECT_FALSE(enumFromText<SpotClass>("Regenerable").has_value());
    const auto reasons = enumAllCases<SkipReason>();
    // Asserts before front() and back() are used, which need a list that is not empty. A new skip
    // reason changes this count.
    ASSERT_EQ(reasons.size(), 18u);
    EXPECT_EQ(enumText(reasons.front()), "accessDenied");
    // Together with the first entry this ties the list to its order, so a reason added at the end
    // has to be entered here.
    EXPECT_EQ(enumText(reasons.back()), "inUseUnknown");
    EXPECT_EQ(enumText(ICloudConflict::Comparison::tooLarge), "not compared: too large");
}

TEST(RecordJSON, NonFiniteNumbersDoNotEncode) {
    // The NaN is the CPU percentage. JSON has no way to write it, so encoding the whole sample
    // fails; it is not replaced by null or left out.
    ProcessSample sample{1, "x", false, std::numeric_limits<double>::quiet_NaN(), std::nullopt, t0930, 1};
    EXPECT_FALSE(BWJSON::encode(sample).ok());
}

} // namespace
} // namespace bw
