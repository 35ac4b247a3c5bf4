/*
 * Exercises the two steps that take a cache item to the Trash: verify compares a scan record with
 * the disk and yields a verified item, and trash checks again before it calls the trash function.
 * The tests change something at a chosen moment, between scan and verify, between verify and trash
 * or inside a hook, then check the reason given and where the files ended up. A substitute trash
 * function either counts calls ahead of the real move or gives a wrong answer. Mutators are built
 * from the current settings, so a changed pin needs a new one.
 */
#include "cleanup/Mutator.hpp"

#include "platform/Trash.hpp"
#include "scan/GateFixture.hpp"
#include "scan/ReviewFingerprint.hpp"
#include "support/BusDaemon.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::GateFixture;

using test::openDescriptors;
using test::slurp;

// The error is a variant that holds either a MutationFailure or an EngineError. An unexpected
// success or the other alternative fails the test and gives a default failure, so callers can
// compare the result directly.
MutationFailure failureOf(const Result<JournalLocation, MutationError>& r) {
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    auto* f = std::get_if<MutationFailure>(&r.error());
    EXPECT_NE(f, nullptr);
    return f ? *f : MutationFailure{};
}

struct MutatorTest : ::testing::Test {
    GateFixture fx;
    EnginePaths paths = fx.paths();
    BWSettings settings;
    const SpotDefinition& spot = GateFixture::spot("app.caches");
    std::string trashFiles = fx.home + "/.local/share/Trash/files";
    std::string trashInfo = fx.home + "/.local/share/Trash/info";

    // Without an argument the real move to the Trash is used, as the tests that look for the item
    // in the Trash folder rely on.
    Mutator mutator(TrashFunction trash = {}) const {
        Scanner scanner(paths, settings, {}, Date::now(), WalkLimits::measure());
        return Mutator(std::move(scanner), SafetyGate(SafetyGate::Policy(settings, paths)), std::move(trash));
    }

    ScanRecord scanned(const std::string& path, const std::string& spotID = "app.caches",
                       CandidateRule rule = CandidateRule::ordinary) const {
        return GateFixture::scanned(path, spotID, rule);
    }

    // A review item: its fingerprint is what a walk of it sees now.
    ScanRecord reviewed(const std::string& path, const std::string& spotID = "app.caches",
                        CandidateRule rule = CandidateRule::ordinary) const {
        ScanRecord r = scanned(path, spotID, rule);
        // The override makes this a review item whatever class its spot has, and trash then asks
        // for a matching fingerprint.
        r.classOverride = SpotClass::review;
        Mutator m = mutator();
        ScanBudget budget(WalkLimits::measure());
        WalkOptions o;
        o.allocate = true;
        auto walk = m.scanner.walk(path, r.file, budget, m.gate, FSPath::mountPaths(), r.spotID, o);
        // Built from the entries of the walk, so a file added later, like review/b below, gives a
        // different fingerprint.
        r.reviewFingerprint = ReviewFingerprint(walk.entries);
        return r;
    }
};

TEST_F(MutatorTest, AVerifiedMoveLandsInTheHomeTrashWithItsInfoFile) {
    std::string item = fx.root.write("home/.cache/app/data.bin", "cache");
    fx.root.write("home/.cache/app/sub/more", "more");
    ScanRecord record = scanned(fx.caches + "/app");
    Mutator m = mutator();

    auto verified = m.verify(record, spot);
    ASSERT_TRUE(verified.ok());
    EXPECT_TRUE(verified->current().sameEntry(record.file));
    auto moved = m.trash(*verified, spot);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->path, trashFiles + "/app");
    // An unchanged identity shows that the folder was renamed into the Trash and not copied.
    EXPECT_EQ(moved->file.identity, record.file.identity);
    EXPECT_FALSE(fs::exists(fx.caches + "/app"));
    EXPECT_EQ(slurp(moved->path + "/data.bin"), "cache");
    std::string info = slurp(trashInfo + "/app.trashinfo");
    // A search that may match only at position 0 is a prefix test. It stops at "DeletionDate="
    // because the time after it differs in each run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + Trash::encodePath(record.path) + "\nDeletionDate=", 0), 0u) << info;
    // Reads the info file back, so the encoded path must decode to exactly the path that was
    // scanned.
    EXPECT_EQ(Trash::readInfo(moved->path)->originalPath, record.path);

    // A second item of the same name gets a name of its own.
    fx.root.write("home/.cache/app/x", "again");
    auto second = m.verify(scanned(fx.caches + "/app"), spot);
    ASSERT_TRUE(second.ok());
    auto again = m.trash(*second, spot);
    ASSERT_TRUE(again.ok());
    // The name app is still taken by the first item, and numbering starts at 2.
    EXPECT_EQ(again->path, trashFiles + "/app.2");
}

// The desktop's own Trash tools see the item and can put it back.
TEST_F(MutatorTest, TheDesktopTrashListsTheMovedItem) {
    auto exists = [](const char* p) { return ::access(p, X_OK) == 0; };
    if (!exists("/usr/bin/gio") || !exists("/usr/bin/dbus-run-session") || !exists("/usr/libexec/gvfsd") ||
        !exists("/usr/libexec/gvfsd-trash")) {
        GTEST_SKIP() << "gio, dbus-run-session or the gvfs trash backend is missing";
    }
    // The space in the name tests the encoding on both sides: the listing shows old%20report.log
    // in the address and the plain path after the tab.
    std::string item = fx.root.write("home/.cache/old report.log", "log");
    Mutator m = mutator();
    auto verified = m.verify(scanned(item), spot);
    ASSERT_TRUE(verified.ok());
    ASSERT_TRUE(m.trash(*verified, spot).ok());

    // The XDG rules want a runtime folder that only its owner can access, hence the mode set next.
    std::string runtime = fx.root.mkdir("run");
    ::chmod(runtime.c_str(), 0700);
    // A bus of the test's own that can start the gvfs daemon and nothing else.
    const std::string bus = test::writeBusConfig(fx.root.mkdir("bus"));
    test::writeBusService(fx.root / "bus/services", "org.gtk.vfs.Daemon", "/usr/libexec/gvfsd");
    // HOME and XDG_DATA_HOME point gio at the fixture's Trash and away from the user's own. The
    // timeout ends the command after 60 seconds should a daemon hang.
    std::string command = "env HOME='" + fx.home + "' XDG_DATA_HOME='" + fx.home + "/.local/share' XDG_RUNTIME_DIR='" +
                          runtime + "' timeout 60 dbus-run-session --config-file='" + bus +
                          "' -- gio trash --list 2>/dev/null";
    std::string listed;
    // If the command cannot be started, the listing stays empty and the expectation below fails.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) listed.append(buffer, n);
        ::pclose(p);
    }
    EXPECT_NE(listed.find("trash:///old%20report.log\t" + item + "\n"), std::string::npos) << listed;
}

TEST_F(MutatorTest, VerifyRefusesWhatChangedSinceTheScanAndClosesItsFolder) {
    // Taken before the first mutator exists. Each refused verify has to give back the folder it
    // opened for the count at the end to match.
    std::size_t before = openDescriptors();
    Mutator m = mutator();

    std::string renamed = fx.root.write("home/.cache/renamed/f", "x");
    ScanRecord renamedRecord = scanned(fx.caches + "/renamed");
    fs::rename(fx.caches + "/renamed", fx.caches + "/renamed-now");

    fx.root.write("home/.cache/replaced/f", "x");
    ScanRecord replacedRecord = scanned(fx.caches + "/replaced");
    // The path is filled again below, but by a folder with another inode.
    fs::rename(fx.caches + "/replaced", fx.caches + "/old-replaced");
    fx.root.write("home/.cache/replaced/f", "new");

    fx.root.write("home/.cache/holder/item/f", "x");
    ScanRecord movedParent = scanned(fx.caches + "/holder/item");
    fs::rename(fx.caches + "/holder", fx.caches + "/holder-moved");
    fx.root.write("home/.cache/holder/item/f", "x"); // same path, another parent

    fx.root.write("home/.cache/novolume/f", "x");
    ScanRecord noVolume = scanned(fx.caches + "/novolume");
    // The item on disk is untouched in this case and the next. A record with no volume cannot be
    // matched to one, and is refused just like a record that names the wrong volume.
    noVolume.volumeUUID.reset();
    ScanRecord otherVolume = scanned(fx.caches + "/novolume");
    otherVolume.volumeUUID = "another-volume";

    for (const auto* record : {&renamedRecord, &replacedRecord, &movedParent, &noVolume, &otherVolume}) {
        auto r = m.verify(*record, spot);
        ASSERT_FALSE(r.ok()) << record->path;
        EXPECT_EQ(r.error(), MutationFailure::skipped(SkipReason::changed)) << record->path;
    }

    // The gate's own refusal comes through with its reason.
    settings.setNeverTouch({fx.caches + "/novolume"});
    // The folder is scanned anew and has not changed, so the pin is the only ground for refusal.
    auto pinned = mutator().verify(scanned(fx.caches + "/novolume"), spot);
    ASSERT_FALSE(pinned.ok());
    EXPECT_EQ(pinned.error(), MutationFailure::skipped(SkipReason::pinned));

    // While cloud placeholders could be downloaded, nothing is touched.
    Mutator materializing = mutator();
    materializing.scanner.materializationDisabled = false;
    // The record is fresh and matches the disk, so the refusal comes from the flag alone and has a
    // reason of its own.
    auto refused = materializing.verify(scanned(fx.caches + "/replaced"), spot);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), MutationFailure::skipped(SkipReason::accessDenied));

    EXPECT_EQ(openDescriptors(), before);
    (void)renamed;
}

TEST_F(MutatorTest, AnItemThatChangedSinceItsScanIsSkippedInsideTheMove) {
    int calls = 0;
    // Counts each call and then does the real move, so a check that let an item through would show
    // in the count and on disk.
    TrashFunction counting = [&](const TrashRequest& r) {
        ++calls;
        return Mutator::moveToSystemTrash(r);
    };
    Mutator m = mutator(counting);

    // A review item whose contents changed after the review.
    fx.root.write("home/.cache/review/a", "a");
    ScanRecord review = reviewed(fx.caches + "/review");
    // Written after the fingerprint was taken. verify still passes, as it does not compare
    // contents; trash walks the folder again and finds the difference.
    fx.root.write("home/.cache/review/b", "new file");
    auto verified = m.verify(review, spot);
    ASSERT_TRUE(verified.ok());
    EXPECT_EQ(failureOf(m.trash(*verified, spot)), MutationFailure::skipped(SkipReason::changed));

    // A review item without its fingerprint.
    ScanRecord unreviewed = scanned(fx.caches + "/review");
    // With no fingerprint there is nothing to compare the contents with, so the item is refused as
    // changed.
    unreviewed.classOverride = SpotClass::review;
    verified = m.verify(unreviewed, spot);
    ASSERT_TRUE(verified.ok());
    EXPECT_EQ(failureOf(m.trash(*verified, spot)), MutationFailure::skipped(SkipReason::changed));

    // An item renamed between verify and the move.
    fx.root.write("home/.cache/moving/a", "a");
    verified = m.verify(scanned(fx.caches + "/moving"), spot);
    ASSERT_TRUE(verified.ok());
    fs::rename(fx.caches + "/moving", fx.caches + "/moved");
    EXPECT_EQ(failureOf(m.trash(*verified, spot)), MutationFailure::skipped(SkipReason::changed));

    // A regular file that gained a link after verify.
    std::string file = fx.root.write("home/.cache/file.bin", "data");
    verified = m.verify(scanned(file), spot);
    ASSERT_TRUE(verified.ok());
    // The link count goes from 1 to 2 while path, inode and contents stay the same.
    fs::create_hard_link(file, fx.root / "elsewhere-link");
    EXPECT_EQ(failureOf(m.trash(*verified, spot)), MutationFailure::skipped(SkipReason::changed));

    // An item pinned after verify: the gate refuses inside the move.
    std::string late = fx.root.write("home/.cache/late/a", "a");
    verified = m.verify(scanned(fx.caches + "/late"), spot);
    ASSERT_TRUE(verified.ok());
    settings.setNeverTouch({fx.caches + "/late"});
    // The item was verified by a mutator that knew no pin. This one is built from the new
    // settings, so the refusal shows that trash asks its own gate again.
    Mutator strict = mutator(counting);
    EXPECT_EQ(failureOf(strict.trash(*verified, spot)), MutationFailure::skipped(SkipReason::pinned));

    // Both mutators share this counter, so none of the five refusals got as far as the trash
    // function.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(fs::exists(fx.caches + "/review/b") && fs::exists(fx.caches + "/moved/a") && fs::exists(file) &&
                fs::exists(late));
}

TEST_F(MutatorTest, HooksAndTheSettingsCheck) {
    int calls = 0;
    TrashFunction counting = [&](const TrashRequest& r) {
        ++calls;
        return Mutator::moveToSystemTrash(r);
    };
    Mutator m = mutator(counting);
    fx.root.write("home/.cache/a/f", "x");
    ScanRecord record = scanned(fx.caches + "/a");

    auto verified = m.verify(record, spot);
    ASSERT_TRUE(verified.ok());
    std::vector<std::string> order;
    // The hooks note their names as they run. The settings check answers false, which ends the
    // move before the deadline hook is reached.
    auto r = m.trash(
        *verified, spot,
        [&]() -> Result<void, MutationError> {
            order.push_back("before");
            return {};
        },
        [&]() -> Result<void, MutationError> {
            order.push_back("deadline");
            return {};
        },
        [&] {
            order.push_back("policy");
            return false;
        });
    EXPECT_EQ(failureOf(r), MutationFailure::skipped(SkipReason::changed));
    EXPECT_EQ(order, (std::vector<std::string>{"before", "policy"}));

    // An engine error from a hook comes back as it is, not turned into a skipped item. The same
    // verified item serves all three attempts, since a refusal does not use it up.
    r = m.trash(*verified, spot, {},
                [&]() -> Result<void, MutationError> { return fail(MutationError(EngineError::planExpired())); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::get<EngineError>(r.error()), EngineError::planExpired());
    r = m.trash(*verified, spot, [&]() -> Result<void, MutationError> {
        return fail(MutationError(MutationFailure::skipped(SkipReason::changed)));
    });
    EXPECT_EQ(failureOf(r), MutationFailure::skipped(SkipReason::changed));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(fs::exists(fx.caches + "/a/f"));
}

TEST_F(MutatorTest, TheTrashFunctionsAnswerIsCheckedOnArrival) {
    fx.root.write("home/.cache/a/f", "x");
    ScanRecord record = scanned(fx.caches + "/a");
    // Verifies afresh for each answer, so the item must be at its scanned path whenever this is
    // called.
    auto run = [&](TrashFunction trash) {
        Mutator m = mutator(std::move(trash));
        auto verified = m.verify(record, spot);
        EXPECT_TRUE(verified.ok());
        return failureOf(m.trash(*verified, spot));
    };
    // The error number of the trash function is passed on in the failure.
    EXPECT_EQ(run([](const TrashRequest&) -> Result<std::optional<std::string>, int> { return fail(EACCES); }),
              MutationFailure::failed(EACCES));
    // Success without a path gives no place to check the arrival, so the result is unverified.
    EXPECT_EQ(run([](const TrashRequest&) -> Result<std::optional<std::string>, int> {
                  return std::optional<std::string>();
              }),
              MutationFailure::unverified());
    // Claims a place outside every Trash folder.
    std::string aside = fx.root.mkdir("aside");
    EXPECT_EQ(run([&](const TrashRequest& r) -> Result<std::optional<std::string>, int> {
                  auto to = FSPath::openDirectory(aside);
                  // Really moves the item, through the open parent folder in the request. The
                  // claimed path is true, yet its folder is no Trash.
                  if (::renameat(r.parent, r.name.c_str(), to->get(), "a") != 0) return fail(errno);
                  return std::optional<std::string>(aside + "/a");
              }),
              MutationFailure::unverified());
    // Puts the item back for the next run. A rename keeps the inode, so the record still matches.
    fs::rename(aside + "/a", fx.caches + "/a");
    // Names the right folder but the wrong entry.
    fs::create_directories(trashFiles);
    // An existing entry in the right folder, but with another inode than the item.
    std::string decoy = fx.root.mkdir("home/.local/share/Trash/files/decoy");
    EXPECT_EQ(run([&](const TrashRequest&) -> Result<std::optional<std::string>, int> {
                  return std::optional<std::string>(decoy);
              }),
              MutationFailure::unverified());
    EXPECT_TRUE(fs::exists(fx.caches + "/a/f"));

    // A file "moved" by linking it into the Trash is still at its old place.
    std::string file = fx.root.write("home/.cache/file.bin", "data");
    ScanRecord fileRecord = scanned(file);
    Mutator linking = mutator([&](const TrashRequest&) -> Result<std::optional<std::string>, int> {
        // A hard link shares the inode, so comparing identities at the claimed place would find
        // nothing wrong.
        fs::create_hard_link(file, trashFiles + "/file.bin");
        return std::optional<std::string>(trashFiles + "/file.bin");
    });
    auto verified = linking.verify(fileRecord, spot);
    ASSERT_TRUE(verified.ok());
    EXPECT_EQ(failureOf(linking.trash(*verified, spot)), MutationFailure::unverified());
}

TEST_F(MutatorTest, RediscoveryAndTheCacheClassAreAskedAgain) {
    // The newest device-support folder is vetoed when discovery runs again.
    std::string root = fx.root.mkdir("home/Library/Developer/Xcode/iOS DeviceSupport");
    fx.root.write("home/Library/Developer/Xcode/iOS DeviceSupport/16.4 (20E247)/Symbols/a", "a");
    fx.root.write("home/Library/Developer/Xcode/iOS DeviceSupport/17.0 (21A329)/Symbols/b", "b");
    const SpotDefinition& support = GateFixture::spot("xcode.devicesupport");
    Mutator m = mutator();
    // The fingerprint is current, so the refusal below comes from the repeated discovery and not
    // from changed contents. Of the two folders 17.0 is the newest and is kept, while 16.4 may go.
    ScanRecord newest = reviewed(root + "/17.0 (21A329)", "xcode.devicesupport", CandidateRule::deviceSupport);
    auto verified = m.verify(newest, support);
    ASSERT_TRUE(verified.ok());
    EXPECT_EQ(failureOf(m.trash(*verified, support)), MutationFailure::skipped(SkipReason::notSelectable));
    verified = m.verify(scanned(root + "/16.4 (20E247)", "xcode.devicesupport", CandidateRule::deviceSupport), support);
    ASSERT_TRUE(verified.ok());
    EXPECT_TRUE(m.trash(*verified, support).ok());

    // A cache whose application is gone is no longer a cache of it.
    fx.root.write("home/.cache/org.example.tool/c", "c");
    ScanRecord owned = scanned(fx.caches + "/org.example.tool");
    owned.appOwner = "org.example.tool";
    std::optional<std::string> installed;
    Mutator owners = mutator();
    // The lookup reads a variable by reference, so the test can change the answer between two
    // moves without a new mutator.
    owners.scanner.appURL = [&](const std::string&) { return installed; };
    verified = owners.verify(owned, spot);
    ASSERT_TRUE(verified.ok());
    EXPECT_EQ(failureOf(owners.trash(*verified, spot)), MutationFailure::skipped(SkipReason::changed));
    installed = "/usr/share/applications/org.example.tool.desktop";
    // The verified item is the one refused a moment ago. Only the lookup's answer has changed,
    // which shows that trash asks for the owner each time.
    EXPECT_TRUE(owners.trash(*verified, spot).ok());
}

// The move goes through the folder verify opened. A folder swapped in above
// the item afterwards (a link to somewhere else in its place) is never followed.
TEST_F(MutatorTest, ASwappedAncestorIsNotFollowed) {
    // The decoy has the same inner/item below it, so a path followed through the link would find
    // an entry of the expected name.
    std::string decoy = fx.root.write("decoy/inner/item/precious", "keep me");
    fx.root.write("home/.cache/outer/inner/item/f", "cache");
    ScanRecord record = scanned(fx.caches + "/outer/inner/item");
    // Afterwards the scanned path leads into the decoy, while the real item sits under outer-real.
    auto swap = [&] {
        fs::rename(fx.caches + "/outer", fx.caches + "/outer-real");
        fs::create_directory_symlink(fx.root / "decoy", fx.caches + "/outer");
    };

    // Swapped before the move's rechecks: refused, nothing moves.
    Mutator m = mutator();
    auto verified = m.verify(record, spot);
    ASSERT_TRUE(verified.ok());
    swap();
    EXPECT_EQ(failureOf(m.trash(*verified, spot)), MutationFailure::skipped(SkipReason::changed));
    EXPECT_EQ(slurp(decoy), "keep me");
    EXPECT_TRUE(fs::exists(fx.caches + "/outer-real/inner/item/f"));
    // Removes the link and not the decoy behind it, then restores the scanned tree for the second
    // half.
    fs::remove(fx.caches + "/outer");
    fs::rename(fx.caches + "/outer-real", fx.caches + "/outer");

    // Swapped at the last moment, after every check: the item that was
    // checked is the one that moves; the decoy stays.
    verified = m.verify(record, spot);
    ASSERT_TRUE(verified.ok());
    // The deadline hook runs after the rechecks, so no check by path can notice this swap. The
    // move has to use the folder that verify holds open.
    auto moved = m.trash(*verified, spot, {}, [&]() -> Result<void, MutationError> {
        swap();
        return {};
    });
    ASSERT_TRUE(moved.ok());
    // The decoy's item has another inode, so this tells which of the two was moved.
    EXPECT_EQ(moved->file.identity, record.file.identity);
    EXPECT_EQ(slurp(moved->path + "/f"), "cache");
    EXPECT_EQ(slurp(decoy), "keep me");
    EXPECT_FALSE(fs::exists(fx.caches + "/outer-real/inner/item"));
}

} // namespace
} // namespace bw
