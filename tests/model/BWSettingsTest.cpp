/*
 * Exercises the settings record through its whole life: defaults, setters that count policy
 * changes, pins for the paths in neverTouch, loading from a store and saving back. Memory stores
 * serve where the record alone matters, and real files where bytes on disk, set-aside copies,
 * failed writes or two processes are involved. Two rules run through the tests: a stored record
 * that cannot be read marks the loaded copy and is not overwritten by an ordinary save, and a save
 * that changes something raises the revision by one. The stored text is therefore often captured
 * before a save and compared after it.
 */
#include "model/BWSettings.hpp"

#include "model/BWJSON.hpp"
#include "model/FileUserDefaults.hpp"
#include "platform/AtomicFile.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

std::string storedText(UserDefaults& defaults) {
    // A failed read is noted as a non-fatal failure and the test goes on. Both a failed read and
    // an absent record come back as empty text.
    auto value = defaults.value(BWSettings::defaultsKey);
    EXPECT_TRUE(value.ok());
    return value.ok() && *value ? **value : std::string();
}

std::string fileBytes(const std::string& path) {
    // The limit is 1,048,576 bytes. A failed read and a missing file both give empty text, without
    // failing the test.
    auto text = AtomicFile::read(path, 1 << 20);
    return text.ok() && *text ? **text : std::string();
}

// The stored form of a record with one key taken out.
std::string withoutKey(const BWSettings& settings, const std::string& key) {
    // The record must be encodable, since neither result is checked before use. Members keep their
    // order, and a key that does not occur leaves the record whole.
    auto json = encodeJSON(settings);
    JSON::Object kept;
    for (auto& member : *json->object()) {
        if (member.first != key) kept.push_back(member);
    }
    return *JSON(kept).write();
}

TEST(BWSettings, DefaultsAndTheirPolicyVersion) {
    MemoryUserDefaults empty;
    BWSettings s = BWSettings::load(empty);
    EXPECT_EQ(s, BWSettings());
    EXPECT_EQ(s.agentAccess(), AgentAccess::off);
    EXPECT_TRUE(s.agentsMayAskToClean());
    EXPECT_EQ(s.fleetLabel(), "This computer");
    EXPECT_EQ(s.fleetPort(), 47610);
    EXPECT_TRUE(s.alertRunaway());
    EXPECT_FALSE(s.alertLongRunning());
    EXPECT_EQ(s.sessionRetentionDays(), 30);
    EXPECT_EQ(s.backupWarningDays(), 7);
    EXPECT_TRUE(s.cleanupPolicyAvailable());
    // An untouched record has no revision at all, which differs from revision 0.
    EXPECT_FALSE(s.policyRevision().has_value());
    EXPECT_FALSE(s.unreadablePolicy().has_value());
    // FNV-1a 64 of "||30|30|off|true|0|true".
    EXPECT_EQ(s.policyVersion(), "2d7ae1b30f69bd74");

    // The 18 required keys are written, the 7 optional ones left out.
    auto json = encodeJSON(s);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json->object()->size(), 18u);
    EXPECT_EQ(json->find("checkHomebrewAndNpm"), nullptr);
    EXPECT_EQ(*json->find("agentAccess"), JSON("off"));
}

TEST(BWSettings, RecordWithoutFleetPortIsSalvagedAndNeverOverwritten) {
    test::TempDir dir;
    std::string kept = dir.write("kept", "x");
    BWSettings original;
    // Of the three paths only the first is absolute and exists, so three are listed but one is
    // pinned.
    original.setNeverTouch({kept, "relative/path", kept + "/missing"});
    // The key is a required one, so the record fails to decode as a whole although its other
    // members are intact.
    std::string broken = withoutKey(original, "fleetPort");

    FileUserDefaults defaults(dir / "config/defaults.json");
    ASSERT_TRUE(defaults.setValue(BWSettings::defaultsKey, broken).ok());
    std::string before = fileBytes(defaults.path());

    BWSettings loaded = BWSettings::load(defaults);
    // The path list, its pins and the revision are recovered one by one from the broken record;
    // the missing port takes its default.
    EXPECT_EQ(loaded.neverTouch(), original.neverTouch());
    EXPECT_EQ(loaded.policyRevision(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(loaded.unreadablePolicy(), std::optional<bool>(true));
    ASSERT_TRUE(loaded.pinIdentities().has_value());
    EXPECT_EQ(loaded.pinIdentities()->size(), 1u);
    EXPECT_TRUE(loaded.pinIdentities()->count(kept));
    EXPECT_EQ(loaded.fleetPort(), 47610);
    // Two things block cleanup here: the unreadable mark, and two listed paths that have no pin.
    EXPECT_FALSE(loaded.cleanupPolicyAvailable());

    // Saving it, or a changed copy of it, leaves the stored bytes as they were.
    auto outcome = loaded.save(defaults);
    ASSERT_TRUE(outcome.ok());
    // The skip is a successful outcome, not an error, so a caller must look at the value and not
    // only at ok().
    EXPECT_EQ(*outcome, SettingsSaveOutcome::skippedUnreadableRecord);
    BWSettings changed = loaded;
    // A change made in memory does not lift the mark that loading set, so the changed copy is
    // skipped as well.
    changed.setAgentAccess(AgentAccess::statusAndPlans);
    EXPECT_EQ(*changed.save(defaults), SettingsSaveOutcome::skippedUnreadableRecord);
    EXPECT_EQ(fileBytes(defaults.path()), before);
}

TEST(BWSettings, UnreadableStoredValuesLoadAsBlockedDefaults) {
    BWSettings wrongAccess;
    std::string badAccess = *BWJSON::encode(wrongAccess);
    // The text "off" with its two quotes is five characters long. The replacement is well-formed
    // JSON but names no known access level, so one bad value spoils an otherwise whole record.
    badAccess.replace(badAccess.find("\"off\""), 5, "\"everything\"");
    // The first three hold nothing but neverTouch: an empty list, a list with a number in it, and
    // a text in place of a list. Unlike the record without a port, none yields paths, pins or a
    // revision to keep.
    const std::string cases[] = {
        R"({"neverTouch":[]})",
        R"({"neverTouch":["/a",3]})",
        R"({"neverTouch":"/a"})",
        "not json at all",
        "[1,2]",
        badAccess,
    };
    for (const auto& stored : cases) {
        MemoryUserDefaults defaults;
        ASSERT_TRUE(defaults.setValue(BWSettings::defaultsKey, stored).ok());
        BWSettings s = BWSettings::load(defaults);
        EXPECT_TRUE(s.neverTouch().empty()) << stored;
        EXPECT_FALSE(s.policyRevision().has_value()) << stored;
        EXPECT_FALSE(s.pinIdentities().has_value()) << stored;
        EXPECT_EQ(s.unreadablePolicy(), std::optional<bool>(true)) << stored;
        EXPECT_FALSE(s.cleanupPolicyAvailable()) << stored;
        EXPECT_EQ(*s.save(defaults), SettingsSaveOutcome::skippedUnreadableRecord) << stored;
        EXPECT_EQ(storedText(defaults), stored);
    }

    // A store file that is not JSON: nothing salvaged, and never overwritten.
    test::TempDir dir;
    std::string path = dir.write("defaults.json", "{truncated");
    // Here the store itself fails to parse, one level above the record.
    FileUserDefaults corrupt(path);
    BWSettings s = BWSettings::load(corrupt);
    EXPECT_EQ(s.unreadablePolicy(), std::optional<bool>(true));
    // A fresh record carries no unreadable mark, so the save gets as far as the store and returns
    // an error. A copy loaded from the same store would be skipped with a successful outcome
    // instead.
    BWSettings fresh;
    auto saved = fresh.save(corrupt);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), SettingsSaveError::storeUnreadable);
    EXPECT_EQ(fileBytes(path), "{truncated");
}

// The settings window's save over a file that cannot be read: the file is kept
// beside it and the whole record written; a record that still carries the
// unreadable mark never replaces a record that reads.
TEST(BWSettings, SettingAsideAnUnreadableStoreWritesTheWholeRecord) {
    test::TempDir dir;
    // The text breaks off inside a string value, so neither the store nor the record in it can be
    // parsed.
    const std::string path = dir.write("Brimwell/defaults.json", "{\"BWSettings.v1\":{\"agentAccess\":\"statu");
    FileUserDefaults defaults(path);
    BWSettings loaded = BWSettings::load(defaults);
    ASSERT_EQ(loaded.unreadablePolicy(), std::optional<bool>(true));
    loaded.setAgentAccess(AgentAccess::statusAndPlans);
    // Any other save still leaves it.
    EXPECT_EQ(*loaded.save(defaults), SettingsSaveOutcome::skippedUnreadableRecord);
    EXPECT_EQ(BWSettings().save(defaults).error(), SettingsSaveError::storeUnreadable);

    auto saved = loaded.save(defaults, UnreadableStore::setAside);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, SettingsSaveOutcome::replacedUnreadable);
    // The copy beside the store holds the damaged bytes exactly, so nothing is lost by the
    // replacement.
    EXPECT_EQ(fileBytes(path + ".damaged"), "{\"BWSettings.v1\":{\"agentAccess\":\"statu");
    BWSettings stored = BWSettings::load(defaults);
    EXPECT_FALSE(stored.unreadablePolicy());
    EXPECT_EQ(stored.agentAccess(), AgentAccess::statusAndPlans);
    // Nothing could be salvaged, so the setter took the revision from none to 1, and the save
    // added one.
    EXPECT_EQ(stored.policyRevision(), std::optional<std::uint64_t>(2));
    EXPECT_TRUE(stored.cleanupPolicyAvailable());
    // From now on saves go the ordinary way.
    stored.setFleetLabel("Desk");
    EXPECT_EQ(*stored.save(defaults, UnreadableStore::setAside), SettingsSaveOutcome::written);
    EXPECT_EQ(BWSettings::load(defaults).policyRevision(), std::optional<std::uint64_t>(3));

    // A stale copy built from the unreadable file writes nothing over it.
    const std::string before = fileBytes(path);
    // The copy in memory still has its mark, as saving did not clear it. Permission to set a store
    // aside does not help once the store reads again.
    EXPECT_EQ(*loaded.save(defaults, UnreadableStore::setAside), SettingsSaveOutcome::skippedUnreadableRecord);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".damaged-2"));

    // A record of the wrong shape inside a file that reads: kept beside, the other keys stay.
    FileUserDefaults second(dir.write("Other/defaults.json", "{\"BWOnboarded\":true,\"BWSettings.v1\":{\"x\":1}}"));
    BWSettings salvaged = BWSettings::load(second);
    salvaged.setShowInMenuBar(false);
    EXPECT_EQ(*salvaged.save(second, UnreadableStore::setAside), SettingsSaveOutcome::replacedUnreadable);
    EXPECT_EQ(fileBytes(second.path() + ".damaged"), "{\"BWOnboarded\":true,\"BWSettings.v1\":{\"x\":1}}");
    // The outer step unwraps the result and the inner one the optional; the value comes back as
    // JSON text.
    EXPECT_EQ(**second.value("BWOnboarded"), "true");
    EXPECT_FALSE(BWSettings::load(second).showInMenuBar());
}

// The reason a start gives for running on the defaults; nothing to say for a
// record that reads or for none at all. The file stays as it was.
TEST(BWSettings, WhyAStoredRecordCannotBeRead) {
    // The store is one JSON object with the record placed under its key as a nested object, not as
    // quoted text.
    std::string whole = "{\"" + std::string(BWSettings::defaultsKey) + "\":" + *BWJSON::encode(BWSettings()) + "}";
    std::string missingKey = whole;
    // Removes the 20 characters from the key's opening quote through the comma after its value.
    // Taking the comma too keeps the rest valid JSON, so the missing key is the one problem left.
    missingKey.erase(missingKey.find("\"agentAccess\""), std::string("\"agentAccess\":\"off\",").size());
    std::string badByte = whole;
    // The byte 0xff cannot occur in UTF-8, so the file fails as text before the record is looked
    // at.
    badByte.replace(badByte.find("off"), 1, "\xff");
    // The last case is valid JSON: the closing brace is cut off, a pad of 1,048,576 characters is
    // added and the object is closed again. Its size alone makes it unreadable, and it shares one
    // message with the truncated file and the bad byte.
    const struct {
        const char* name;
        std::string file;
        std::optional<std::string> problem;
    } cases[] = {
        {"whole", whole, std::nullopt},
        {"no record", "{}", std::nullopt},
        {"missing key", missingKey, "missing key at agentAccess: required key is missing"},
        {"truncated", whole.substr(0, whole.size() / 2), "the file cannot be read as one JSON object of at most 1 MiB"},
        {"bad byte", badByte, "the file cannot be read as one JSON object of at most 1 MiB"},
        {"over 1 MiB", whole.substr(0, whole.size() - 1) + ",\"pad\":\"" + std::string(1u << 20, 'x') + "\"}",
         "the file cannot be read as one JSON object of at most 1 MiB"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir.write("defaults.json", c.file);
        FileUserDefaults defaults(path);
        EXPECT_EQ(BWSettings::problem(defaults), c.problem) << c.name;
        // The two calls must agree: the mark is present exactly when there is a problem to report.
        EXPECT_EQ(BWSettings::load(defaults).unreadablePolicy().has_value(), c.problem.has_value()) << c.name;
        EXPECT_TRUE(test::slurp(path) == c.file) << c.name; // unchanged (and too long to print)
    }
}

TEST(BWSettings, StoredRecordsLoadExactlyAsStored) {
    BWSettings s;
    s.setAgentSessionAgeDays(0);
    s.setBackupAlertDays(-3);
    s.setCheckHomebrewAndNpm(true);
    auto json = encodeJSON(s);
    json->set("someFutureKey", JSON("ignored"));
    MemoryUserDefaults defaults;
    ASSERT_TRUE(defaults.setValue(BWSettings::defaultsKey, *json->write()).ok());
    BWSettings loaded = BWSettings::load(defaults);
    EXPECT_EQ(loaded, s);
    // The fields keep the stored 0 and -3, which is why the records compare equal. The values
    // meant for use are raised to at least one day when asked for.
    EXPECT_EQ(loaded.sessionRetentionDays(), 1);
    EXPECT_EQ(loaded.backupWarningDays(), 1);
    // Storing a number of days does not switch the alert on or off; that field stays absent.
    EXPECT_FALSE(loaded.backupAlertEnabled().has_value());
    EXPECT_TRUE(loaded.cleanupPolicyAvailable());

    // The unknown key disappears at the next save that writes.
    loaded.setFleetLabel("Desk");
    // The label is changed first because a save that finds nothing different writes nothing, and
    // the unknown key would stay.
    EXPECT_EQ(*loaded.save(defaults), SettingsSaveOutcome::written);
    EXPECT_EQ(storedText(defaults).find("someFutureKey"), std::string::npos);
}

TEST(BWSettings, SettersRaiseTheRevisionOnlyForPolicyChanges) {
    BWSettings s;
    // All three setters receive the value the record already holds, so none of them counts as a
    // change.
    s.setAgentAccess(AgentAccess::off);
    s.setFleetLabel("This computer");
    s.setNeverTouch({});
    EXPECT_FALSE(s.policyRevision().has_value());

    s.setAgentAccess(AgentAccess::statusOnly);
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(1));
    s.setFleetPort(47611);
    s.setAlertLongRunning(true);
    // The access level, the port and the alert each added one.
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(3));

    // NaN is unequal to itself, so setting it twice counts as two changes and takes the revision
    // from 3 to 5.
    s.setLongRunningHours(NAN);
    s.setLongRunningHours(NAN);
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(5));

    s.setAgentSessionAgeDays(std::nullopt);
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(5));
    // An absent age already means 30 days, yet storing 30 counts as a change, because the
    // comparison is made on the field and not on the value in effect.
    s.setAgentSessionAgeDays(30);
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(6));

    std::string version = s.policyVersion();
    // These four fields lie outside the policy: changing them moves neither the revision nor the
    // version.
    s.setCheckHomebrewAndNpm(true);
    s.setBackupAlertEnabled(false);
    s.setBackupAlertDays(3);
    s.setUnreadablePolicy(false);
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(6));
    EXPECT_EQ(s.policyVersion(), version);

    // The revision wraps.
    s.setPolicyRevision(UINT64_MAX);
    s.setRunawayMinutes(11);
    // Unsigned addition takes the largest value to 0. The revision is still present, so this is
    // not the state of an untouched record.
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(0));
}

TEST(BWSettings, NeverTouchPinsAddedPathsAndDropsRemovedOnes) {
    test::TempDir dir;
    std::string a = dir.write("a", "a");
    std::string b = dir.mkdir("b");
    BWSettings s;
    s.setNeverTouch({a, b});
    ASSERT_TRUE(s.pinIdentities().has_value());
    EXPECT_EQ(s.pinIdentities()->size(), 2u);
    EXPECT_TRUE(s.cleanupPolicyAvailable());
    auto pinOfA = s.pinIdentities()->at(a);
    EXPECT_EQ(pinOfA, *BWSettings::PinIdentity::of(a));
    auto revision = *s.policyRevision();
    std::string version = s.policyVersion();

    // Reordering raises the revision (and so the version) and pins nothing new.
    std::string replacement = dir.write("a.new", "other");
    // Puts a different file under the same path, so a pin taken now would differ from the old one.
    // The unchanged pin below shows that the path was not looked up again.
    ASSERT_EQ(::rename(replacement.c_str(), a.c_str()), 0);
    s.setNeverTouch({b, a});
    EXPECT_EQ(*s.policyRevision(), revision + 1);
    EXPECT_NE(s.policyVersion(), version);
    EXPECT_EQ(s.pinIdentities()->at(a), pinOfA);

    // Removing drops the pin; adding again pins afresh.
    s.setNeverTouch({b});
    EXPECT_FALSE(s.pinIdentities()->count(a));
    s.setNeverTouch({b, a});
    // The path was looked up anew and now leads to the file renamed into its place, so the pin
    // must differ.
    EXPECT_NE(s.pinIdentities()->at(a), pinOfA);

    // A relative or missing path stays unpinned and blocks cleanup.
    s.setNeverTouch({b, a, "relative"});
    EXPECT_FALSE(s.pinIdentities()->count("relative"));
    EXPECT_FALSE(s.cleanupPolicyAvailable());
    s.setNeverTouch({});
    // An empty list leaves no pin map at all, rather than an empty one.
    EXPECT_FALSE(s.pinIdentities().has_value());
    EXPECT_TRUE(s.cleanupPolicyAvailable());
}

TEST(BWSettings, PinsOnEveryLocalVolumeGetAVolumeIdentifier) {
    test::TempDir dir;
    std::string link = dir / "link-to-shm";
    // A link can be made even where its target is missing, so this step passes on systems without
    // /dev/shm.
    ASSERT_EQ(::symlink("/dev/shm", link.c_str()), 0);
    for (const std::string& path : {std::string("/"), std::string("/dev/shm"), dir.path(), link}) {
        // Without /dev/shm, both that path and the link to it are skipped; the root and the
        // temporary folder are checked everywhere.
        if (::access("/dev/shm", F_OK) != 0 && path != "/" && path != dir.path()) continue;
        auto pin = BWSettings::PinIdentity::of(path);
        ASSERT_TRUE(pin.has_value()) << path;
        EXPECT_FALSE(pin->volume.empty()) << path;
        EXPECT_NE(pin->inode, 0u) << path;
    }
    // A link is pinned by its target.
    if (::access("/dev/shm", F_OK) == 0) {
        EXPECT_EQ(*BWSettings::PinIdentity::of(link), *BWSettings::PinIdentity::of("/dev/shm"));
    }
    EXPECT_FALSE(BWSettings::PinIdentity::of("relative").has_value());
    EXPECT_FALSE(BWSettings::PinIdentity::of(dir / "missing").has_value());
}

TEST(BWSettings, SaveRaisesTheStoredRevisionOncePerChange) {
    MemoryUserDefaults defaults;
    BWSettings s;
    s.setAgentAccess(AgentAccess::statusOnly);
    s.setAgentAccess(AgentAccess::statusAndPlans); // in-memory revision 2
    EXPECT_EQ(*s.save(defaults), SettingsSaveOutcome::written);
    // With nothing stored before, the save takes the copy's revision 2 and adds one.
    EXPECT_EQ(BWSettings::load(defaults).policyRevision(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(s.policyRevision(), std::optional<std::uint64_t>(2)); // the caller's copy is unchanged

    // A copy that differs only in its in-memory revision writes nothing.
    std::string before = storedText(defaults);
    BWSettings copy = s;
    copy.setPolicyRevision(40);
    EXPECT_EQ(*copy.save(defaults), SettingsSaveOutcome::unchanged);
    EXPECT_EQ(storedText(defaults), before);

    // Each effective save adds exactly one, however often the copy changed.
    copy.setFleetLabel("a");
    copy.setFleetLabel("b");
    copy.setFleetLabel("c");
    EXPECT_EQ(*copy.save(defaults), SettingsSaveOutcome::written);
    // By now the copy stands at 43, that is 40 plus three labels, yet the stored 3 becomes 4. Once
    // a record is stored, its own revision is the one that is raised.
    EXPECT_EQ(BWSettings::load(defaults).policyRevision(), std::optional<std::uint64_t>(4));
    EXPECT_EQ(BWSettings::load(defaults).fleetLabel(), "c");
}

TEST(BWSettings, SaveKeepsThePinsTheStoreAlreadyHolds) {
    test::TempDir dir;
    std::string a = dir.write("a", "a");
    std::string b = dir.write("b", "b");
    std::string c = dir.write("c", "c");
    MemoryUserDefaults defaults;
    BWSettings stored;
    // The store ends up listing two paths with a pin for the first alone. The later save must keep
    // that gap, since filling it would pin whatever lies at the path by then.
    stored.setNeverTouch({a, b});
    auto pins = *stored.pinIdentities();
    pins.erase(b); // stored lists b without a pin
    stored.setPinIdentities(pins);
    ASSERT_EQ(*stored.save(defaults), SettingsSaveOutcome::written);

    BWSettings mine;
    mine.setNeverTouch({a, b, c});
    auto other = *mine.pinIdentities();
    other[a].inode += 1000; // a different pin for a path the store already pins
    mine.setPinIdentities(other);
    ASSERT_EQ(*mine.save(defaults), SettingsSaveOutcome::written);

    BWSettings after = BWSettings::load(defaults);
    ASSERT_TRUE(after.pinIdentities().has_value());
    // The stored pin wins over the differing one in the saved copy.
    EXPECT_EQ(after.pinIdentities()->at(a), stored.pinIdentities()->at(a));
    // The copy does hold a pin for this path, but the path was already listed in the store without
    // one, so it is not filled in.
    EXPECT_FALSE(after.pinIdentities()->count(b));
    // This path is new to the store, so the pin comes from the copy being saved.
    EXPECT_EQ(after.pinIdentities()->at(c), *BWSettings::PinIdentity::of(c));
}

TEST(BWSettings, SaveReportsWhatWasNotWritten) {
    // A record that cannot be written as JSON.
    MemoryUserDefaults defaults;
    BWSettings notFinite;
    // JSON has no way to write infinity, so encoding fails before anything reaches the store.
    notFinite.setRunawayPercent(INFINITY);
    auto encoded = notFinite.save(defaults);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error(), SettingsSaveError::encodingFailed);
    EXPECT_FALSE(defaults.value(BWSettings::defaultsKey)->has_value());

    // A stored value that became unreadable after this record was loaded.
    ASSERT_TRUE(defaults.setValue(BWSettings::defaultsKey, R"({"future":true})").ok());
    // The record being saved has no mark, so the unreadable value is met during the save and
    // reported as an error, unlike the skip for a marked copy.
    auto kept = BWSettings().save(defaults);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error(), SettingsSaveError::storedValueUnreadable);
    EXPECT_EQ(storedText(defaults), R"({"future":true})");
}

TEST(BWSettings, FailedWriteIsReportedAndLeavesTheStoreAsItWas) {
    test::TempDir dir;
    FileUserDefaults defaults(dir / "Brimwell/defaults.json");
    ASSERT_EQ(*BWSettings().save(defaults), SettingsSaveOutcome::written);
    std::string before = fileBytes(defaults.path());

    // The limit is set in a child because it holds for a whole process, and an ordinary process
    // cannot raise a hard limit again. The test runner must keep writing its own files.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow beyond 16 bytes: the new record cannot be written.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            16, 16
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        BWSettings s;
        s.setFleetLabel("Workshop");
        auto result = s.save(defaults);
        // The child leaves through _exit so that it does not return into the test runner or flush
        // output buffered by the parent. Status 0 means the expected error, 1 another result, and
        // 3 that the limit could not be set.
        _exit(!result.ok() && result.error() == SettingsSaveError::writeFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileBytes(defaults.path()), before);
    // No temporary file is left behind.
    int entries = 0;
    if (DIR* d = ::opendir((dir / "Brimwell").c_str())) {
        while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
        ::closedir(d);
    }
    EXPECT_EQ(entries, 1);
}

TEST(BWSettings, ConcurrentSavesFromTwoProcessesLoseNoRevision) {
    test::TempDir dir;
    std::string path = dir / "Brimwell/defaults.json";
    constexpr int rounds = 25;
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            // Each child opens the store itself after the fork, so the two share nothing but the
            // file.
            FileUserDefaults defaults(path);
            int written = 0;
            for (int i = 0; i < rounds; ++i) {
                // The other child may write between this load and the save below. The save
                // therefore has to count from the revision in the store at that moment, or one of
                // the two increments would be lost.
                BWSettings s = BWSettings::load(defaults);
                // The text differs for every child and round, so no save can find the store
                // already equal and skip its write.
                s.setFleetLabel("child " + std::to_string(k) + " round " + std::to_string(i));
                auto result = s.save(defaults);
                // An exit status carries eight bits. The count of writes is at most 25, so 255 can
                // stand for a failed save without being mistaken for a count.
                if (!result.ok()) _exit(255);
                written += *result == SettingsSaveOutcome::written;
            }
            _exit(written);
        }
    }
    int total = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 255);
        total += WEXITSTATUS(status);
    }
    FileUserDefaults defaults(path);
    BWSettings final = BWSettings::load(defaults);
    EXPECT_FALSE(final.unreadablePolicy().has_value());
    // The first save found nothing stored and wrote its copy's revision (1,
    // raised by the setter) plus one; every later write added exactly one.
    EXPECT_EQ(final.policyRevision(), std::optional<std::uint64_t>(total + 1));
    // With both children writing in every round the total is 50, which makes the final revision
    // 51.
    EXPECT_EQ(total, 2 * rounds);
}

} // namespace
} // namespace bw
