/*
 * Moves items from a temporary cache folder to the Trash, asks Mutator::restore to put them back,
 * and checks the answer, the recorded intents and the files on disk. trashed() runs verify and
 * trash, then packs the scan record and the resulting location as restore takes them. The journal
 * callback is the dividing point: a refusal before it leaves no intent, while one after it leaves
 * an intent although nothing was moved. A mutator is built from the settings of that moment, so a
 * test that changes them builds a new one afterwards.
 */
#include "cleanup/Mutator.hpp"
#include "platform/Trash.hpp"
#include "scan/GateFixture.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::GateFixture;

// why() returns these sentences whole, and one sentence covers several causes: this first one
// answers for a recreated folder, a replaced Trash item, another volume and a lost race alike.
constexpr const char* itemOrDestinationChanged = "The Trash item or destination changed.";
constexpr const char* protectedOrInUse = "The destination is protected or the name is in use.";
constexpr const char* protectedInside = "The Trash folder contains a protected item.";

using test::openDescriptors;
using test::slurp;

// lstat looks at the entry itself, so a dangling link counts as present. A failure of the call for
// whatever reason reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The refusal's sentence, or the error's case name when it has none.
std::string why(const Result<void, EngineError>& r) {
    if (r.ok()) return "ok";
    if (auto text = r.error().text()) return std::string(*text);
    if (r.error() == EngineError::planInvalidated()) return "planInvalidated";
    if (r.error() == EngineError::journalUnavailable()) return "journalUnavailable";
    return "other error";
}

// One item moved to the Trash by the Mutator, as the journal knows it.
struct Trashed {
    JournalIntent intent;
    JournalLocation location;
};

struct MutatorRestoreTest : ::testing::Test {
    // Members are built in declaration order, so the fixture has to come first: the environment,
    // the paths and the Trash folders below are all derived from it.
    GateFixture fx;
    test::ScopedEnv home{"HOME", fx.home.c_str()};
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (fx.home + "/.local/share").c_str()};
    EnginePaths paths = fx.paths();
    BWSettings settings;
    const SpotDefinition& spot = GateFixture::spot("app.caches");
    std::string trashFiles = fx.home + "/.local/share/Trash/files";
    std::string trashInfo = fx.home + "/.local/share/Trash/info";

    // Intents the default journal accepted, oldest first. Tests clear it between attempts, so its
    // size tells whether the current restore got as far as writing one.
    std::vector<RestoreIntent> written;
    std::function<Result<void, EngineError>(const RestoreIntent&)> journal = [this](const RestoreIntent& r) {
        written.push_back(r);
        return Result<void, EngineError>();
    };

    Mutator mutator(ExclusiveRename rename = {}) const {
        Scanner scanner(paths, settings, {}, Date::now(), WalkLimits::measure());
        return Mutator(std::move(scanner), SafetyGate(SafetyGate::Policy(settings, paths)), {}, std::move(rename));
    }

    // Makes `relative` below the cache folder (a folder when it ends in "/")
    // and moves it to the Trash through verify and trash.
    Trashed trashed(const std::string& relative) {
        std::string path = fx.caches + "/" + relative;
        // A trailing slash asks for a folder: "app/" becomes the path .cache/app, holding one file
        // .cache/app/data. The slash is dropped because the path must name the entry itself and is
        // later split into parent and name.
        if (path.back() == '/') {
            path.pop_back();
            fx.root.write("home/.cache/" + relative + "data", "contents");
        } else {
            fx.root.write("home/.cache/" + relative, "contents");
        }
        ScanRecord record = GateFixture::scanned(path, "app.caches");
        Mutator m = mutator();
        auto verified = m.verify(record, spot);
        EXPECT_TRUE(verified.ok()) << path;
        auto moved = m.trash(*verified, spot);
        EXPECT_TRUE(moved.ok()) << path;
        JournalIntent intent;
        // The id comes from the last path component, so "app/" gives "entry-app", the id the first
        // test expects to find in the written intent.
        intent.id = "entry-" + FSPath::name(path);
        intent.record = record.forJournal();
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed move is
        // reported above and yields an empty location here.
        return Trashed{intent, moved.ok() ? *moved : JournalLocation{}};
    }
};

TEST_F(MutatorRestoreTest, PutBackReturnsTheItemToItsScanTimePlaceOrAChosenOne) {
    Trashed folder = trashed("app/");
    fx.root.write("home/.cache/app-extra/sub/deep", "deep"); // a second item with depth
    Trashed nested = trashed("app-extra/");
    Mutator m = mutator();
    // Checked beforehand, so that the file's absence after the restore shows that the restore
    // removed it.
    ASSERT_TRUE(exists(trashInfo + "/app.trashinfo"));

    auto back = m.restore(folder.intent, folder.location, std::nullopt, {}, journal);
    ASSERT_TRUE(back.ok()) << why(back);
    const std::string& path = folder.intent.record.path;
    EXPECT_EQ(slurp(path + "/data"), "contents");
    // The same identity shows that the folder itself came back by a rename; a copy would have an
    // inode of its own.
    EXPECT_EQ(FileMetadata::at(path)->identity, folder.intent.record.file.identity);
    EXPECT_FALSE(exists(folder.location.path));
    EXPECT_FALSE(exists(trashInfo + "/app.trashinfo")); // the desktop's Trash lists no ghost
    ASSERT_EQ(written.size(), 1u);
    // With no destination given, the intent carries the path and the parent identity recorded at
    // scan time.
    EXPECT_EQ(written[0], (RestoreIntent{"entry-app", path, folder.intent.record.parent}));

    // Once back, the same entry is no longer in the Trash.
    EXPECT_EQ(why(m.restore(folder.intent, folder.location, std::nullopt, {}, journal)), itemOrDestinationChanged);
    // Still one entry: the second attempt was refused before it reached the journal.
    EXPECT_EQ(written.size(), 1u);

    // A chosen destination on the same volume, given in a form to normalise.
    std::string elsewhere = fx.root.mkdir("home/.cache/elsewhere");
    // The path is normalised as text: "//" and "." drop out, "kept/.." cancels and the last slash
    // goes, which leaves elsewhere/restored. The folder "kept" is never created, so resolving the
    // path on disk would fail.
    back = m.restore(nested.intent, nested.location, elsewhere + "//./kept/../restored/", {}, journal);
    ASSERT_TRUE(back.ok()) << why(back);
    EXPECT_EQ(slurp(elsewhere + "/restored/sub/deep"), "deep");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].destination, elsewhere + "/restored");
    // The intent holds the identity of the folder that receives the item, since the destination
    // itself does not exist yet.
    EXPECT_EQ(written[1].destinationParent, FileMetadata::at(elsewhere)->identity);
}

// Everything refused before the restore intent: nothing written, nothing moved,
// no descriptor left open.
TEST_F(MutatorRestoreTest, RefusalsBeforeTheIntentLeaveEverythingInPlace) {
    struct Case {
        std::string name;
        // Runs once the item is in the Trash and just before the restore. It may alter the
        // journal's view of the item, choose a destination or replace the mutator.
        std::function<void(Trashed&, std::optional<std::string>&, Mutator&)> change;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"scan-time folder recreated",
         [&](Trashed& t, auto&, auto&) {
             // The new folder has the old path but another inode, so only the recorded parent
             // identity can tell them apart.
             std::string folder = FSPath::parent(t.intent.record.path);
             fs::rename(folder, folder + "-old");
             fs::create_directory(folder);
         },
         itemOrDestinationChanged},
        {"name taken by a dangling link",
         [&](Trashed& t, auto&, auto&) { fs::create_symlink("/nonexistent", t.intent.record.path); }, protectedOrInUse},
        {"name taken by a file", [&](Trashed& t, auto&, auto&) { std::ofstream(t.intent.record.path) << "new"; },
         protectedOrInUse},
        {"relative destination", [&](Trashed&, auto& d, auto&) { d = "cache/x"; }, "Invalid destination."},
        {"root destination", [&](Trashed&, auto& d, auto&) { d = "/"; }, "Invalid destination."},
        {"root reached by dot-dot", [&](Trashed&, auto& d, auto&) { d = "/a/.."; }, "Invalid destination."},
        {"destination folder missing", [&](Trashed&, auto& d, auto&) { d = fx.caches + "/missing/x"; },
         "The destination folder changed."},
        {"destination folder through a link",
         [&](Trashed&, auto& d, auto&) {
             // The link leads to a real, usable folder, so the refusal is about reaching it
             // through a link.
             fs::create_directory_symlink(fx.caches, fx.home + "/link");
             d = fx.home + "/link/x";
         },
         "The destination folder changed."},
        {"item renamed in the Trash",
         [&](Trashed& t, auto&, auto&) { fs::rename(t.location.path, t.location.path + "-renamed"); },
         itemOrDestinationChanged},
        {"item replaced in the Trash",
         [&](Trashed& t, auto&, auto&) {
             fs::rename(t.location.path, t.location.path + "-renamed");
             fs::create_directory(t.location.path);
         },
         itemOrDestinationChanged},
        {"recorded Trash path outside a Trash folder",
         [&](Trashed& t, auto&, auto&) {
             // The item is intact and the recorded path leads to it. What fails is the folder,
             // which is not a Trash folder.
             std::string outside = fx.root.mkdir("home/.cache/not-trash") + "/" + FSPath::name(t.location.path);
             fs::rename(t.location.path, outside);
             t.location.path = outside;
         },
         itemOrDestinationChanged},
        {"recorded Trash folder gone",
         [&](Trashed& t, auto&, auto&) { t.location.path = fx.home + "/.local/share/Trash/gone/x"; },
         "The Trash item changed."},
        {"destination inside a pinned folder",
         [&](Trashed& t, auto&, Mutator& m) {
             // The mutator passed in was built before the pin, so it is replaced by one whose gate
             // is made from the new settings.
             settings.setNeverTouch({FSPath::parent(t.intent.record.path)});
             m = mutator();
         },
         protectedOrInUse},
        {"cloud placeholders may download",
         [&](Trashed&, auto&, Mutator& m) { m.scanner.materializationDisabled = false; }, "settings-unavailable"},
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pin set by one case would otherwise be in force when the next case moves its item to
        // the Trash.
        settings = BWSettings();
        // A numbered parent, such as case0/item, keeps a folder that one case renames or recreates
        // out of the way of the next.
        Trashed t = trashed("case" + std::to_string(n++) + "/item/");
        std::optional<std::string> destination;
        Mutator m = mutator();
        c.change(t, destination, m);
        written.clear();
        // Counted after the change has run, so that the comparison covers the restore alone.
        std::size_t before = openDescriptors();

        EXPECT_EQ(why(m.restore(t.intent, t.location, destination, {}, journal)), c.expected);
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(openDescriptors(), before);
        // Both false and an empty answer pass here; only a definite true for the scan-time path is
        // a failure.
        EXPECT_NE(Mutator::presence(t.location.file, t.intent.record.path, std::nullopt), std::optional<bool>(true));
    }
}

TEST_F(MutatorRestoreTest, ADestinationOnAnotherVolumeIsRefused) {
    Trashed t = trashed("app/");
    auto shm = FileMetadata::at("/dev/shm");
    // The case needs a writable folder on another device than the Trash, because a rename cannot
    // cross file systems. Without one there is nothing to test and it is skipped.
    if (!shm || !shm->isDirectory() || shm->identity.device == t.location.file.identity.device ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable second file system at /dev/shm";
    EXPECT_EQ(why(mutator().restore(t.intent, t.location, "/dev/shm/brimwell-restore-test", {}, journal)),
              itemOrDestinationChanged);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(exists(t.location.path));
}

// What the walk of the item finds is judged where it would land, after the
// intent was written; the item stays in the Trash.
TEST_F(MutatorRestoreTest, ProtectedContentsAreRefusedAfterTheIntent) {
    // A link that would become Git metadata, and a folder that would.
    Trashed withLink = trashed("linked/");
    // Added in the Trash, after the move. The target does not exist, so the name .git alone has to
    // be enough for the refusal.
    ASSERT_EQ(::symlink("elsewhere", (withLink.location.path + "/.git").c_str()), 0);
    Trashed withFolder = trashed("folder/");
    // One level down, so the walk has to descend to find it.
    fs::create_directories(withFolder.location.path + "/sub/.git");

    // A link whose saved pin identity is its own.
    Trashed pinnedLink = trashed("pinned/");
    std::string link = pinnedLink.location.path + "/link";
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    // The link's target does not exist, so a good result means that the link itself was read and
    // not what it points to.
    auto linkFile = FileMetadata::at(link);
    ASSERT_TRUE(linkFile.ok());
    // Nothing is created at the pinned path, so the match can only come from the saved volume,
    // inode and birth time.
    settings.setNeverTouch({fx.home + "/Documents/was-here"});
    settings.setPinIdentities(
        BWSettings::Pins{{fx.home + "/Documents/was-here",
                          BWSettings::PinIdentity{FSPath::volumeUUID(link).value_or(""), linkFile->identity.inode,
                                                  linkFile->birth.seconds, linkFile->birth.nanoseconds}}});
    Mutator m = mutator();

    for (const Trashed* t : {&withLink, &withFolder, &pinnedLink}) {
        SCOPED_TRACE(t->intent.record.path);
        written.clear();
        EXPECT_EQ(why(m.restore(t->intent, t->location, std::nullopt, {}, journal)), protectedInside);
        EXPECT_EQ(written.size(), 1u);
        EXPECT_TRUE(exists(t->location.path));
        EXPECT_FALSE(exists(t->intent.record.path));
    }
}

TEST_F(MutatorRestoreTest, TheLastChecksAndTheRenameNeverOverwrite) {
    // Settings changed while the checks ran: the intent is written, nothing moves.
    Trashed t = trashed("app/");
    int asked = 0;
    // Counts the question and answers false. The count of one below shows that the restore asks
    // once and takes the first answer.
    auto stale = [&] { return ++asked, false; };
    EXPECT_EQ(why(mutator().restore(t.intent, t.location, std::nullopt, stale, journal)), "planInvalidated");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_TRUE(exists(t.location.path));

    // The journal cannot take the intent: its error, and nothing moves.
    written.clear();
    auto broken = [](const RestoreIntent&) -> Result<void, EngineError> {
        return fail(EngineError::journalUnavailable());
    };
    EXPECT_EQ(why(mutator().restore(t.intent, t.location, std::nullopt, {}, broken)), "journalUnavailable");
    EXPECT_TRUE(exists(t.location.path));

    // Another writer takes the name right before the rename (an empty folder,
    // which a plain rename would replace): refused, and what it made is kept.
    auto race = [&] {
        // The settings check doubles as a last-moment hook. Returning true lets the restore go on
        // to its rename, which then meets the new folder.
        fs::create_directory(t.intent.record.path);
        std::ofstream(t.intent.record.path + "/theirs") << "theirs";
        return true;
    };
    EXPECT_EQ(why(mutator().restore(t.intent, t.location, std::nullopt, race, journal)), itemOrDestinationChanged);
    EXPECT_EQ(slurp(t.intent.record.path + "/theirs"), "theirs");
    EXPECT_TRUE(exists(t.location.path + "/data"));
    // Frees the name again, as the attempts below restore the same item to the same place.
    fs::remove_all(t.intent.record.path);

    // The destination folder swapped for another after the intent: the held
    // folder is no longer at the path, so nothing moves.
    std::string folder = FSPath::parent(t.intent.record.path);
    // The journal callback serves as the hook here, since it runs while the restore already holds
    // the destination folder open.
    auto swap = [&](const RestoreIntent&) -> Result<void, EngineError> {
        fs::rename(folder, folder + "-held");
        fs::create_directory(folder);
        return {};
    };
    EXPECT_EQ(why(mutator().restore(t.intent, t.location, std::nullopt, {}, swap)), itemOrDestinationChanged);
    EXPECT_TRUE(exists(t.location.path));
    // The item must not land in the renamed folder either, although the held descriptor still
    // refers to it.
    EXPECT_FALSE(exists(folder + "-held/app"));
    // Puts the scan-time folder back, so that its identity matches the record again for the
    // restore that succeeds below.
    fs::remove(folder);
    fs::rename(folder + "-held", folder);

    // The rename is made between the held folders, by name.
    std::vector<std::pair<std::string, std::string>> renamed;
    // Notes the two names and then does the real rename, so the restore can still verify its
    // result on disk.
    ExclusiveRename recording = [&](int fromDir, const std::string& from, int toDir, const std::string& to) {
        renamed.emplace_back(from, to);
        return Mutator::renameNoReplace(fromDir, from, toDir, to);
    };
    ASSERT_TRUE(mutator(recording).restore(t.intent, t.location, std::nullopt, {}, journal).ok());
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0], std::make_pair(FSPath::name(t.location.path), std::string("app")));

    // A rename that reports success without moving anything is caught.
    Trashed other = trashed("other/");
    // Zero is the success answer of a rename, so only a look at the disk can reveal that nothing
    // moved.
    ExclusiveRename liar = [](int, const std::string&, int, const std::string&) { return 0; };
    EXPECT_EQ(why(mutator(liar).restore(other.intent, other.location, std::nullopt, {}, journal)),
              "The restored item could not be verified.");
    EXPECT_TRUE(exists(other.location.path));
}

} // namespace
} // namespace bw
