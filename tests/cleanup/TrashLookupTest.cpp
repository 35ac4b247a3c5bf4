#include "cleanup/TrashLookup.hpp"

#include "model/PlainJSON.hpp"
#include "platform/TrashDirs.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;

FileMetadata stat(const std::string& path) {
    auto m = FileMetadata::at(path);
    EXPECT_TRUE(m.ok()) << path;
    return m.ok() ? *m : FileMetadata{};
}

// A home folder and a scanned item in a temporary folder; the item's volume
// is "mounted" at tmp/vol for the lookup.
struct TrashLookupTest : ::testing::Test {
    test::TempDir tmp;
    test::ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
    std::string home = tmp.mkdir("home");
    EnginePaths paths = [&] {
        EnginePaths::Options o;
        o.home = home;
        return EnginePaths(o);
    }();
    std::string homeTrash = TrashDirs::filesDir(TrashDirs::homeTrash(home, nullptr));
    std::string uid = std::to_string(::getuid());
    std::string volume = tmp.mkdir("vol");
    std::string volumeTrash = volume + "/.Trash-" + uid + "/files";
    TrashVolumes volumes;

    TrashLookupTest() {
        fs::create_directories(homeTrash);
        std::string v = volume;
        volumes.mountPointOf = [v](int) -> Result<std::string, int> { return v; };
    }

    TrashLookupItem scanned(const std::string& path) {
        return TrashLookupItem{path, stat(path), stat(fs::path(path).parent_path()).identity, "vol-uuid"};
    }
};

TEST_F(TrashLookupTest, PresenceIsTrueFalseOrUndecided) {
    std::string item = tmp.write("work/a", "x");
    FileMetadata file = stat(item);
    FileIdentity parent = stat(tmp / "work").identity;

    EXPECT_EQ(TrashLookup::presence(file, item, parent), true);
    EXPECT_EQ(TrashLookup::presence(file, tmp / "work/other", parent), false);
    EXPECT_EQ(TrashLookup::presence(file, tmp / "gone/a", std::nullopt), false);

    // Through a symbolic link on the way the file system does not answer.
    fs::create_directory_symlink(tmp / "work", tmp / "link");
    EXPECT_EQ(TrashLookup::presence(file, tmp / "link/a", std::nullopt), std::nullopt);

    // The folder replaced by another under the same path, holding the same
    // entry: false with the recorded parent, true without.
    fs::rename(tmp / "work", tmp / "old");
    fs::create_directory(tmp / "work");
    fs::create_hard_link(tmp / "old/a", tmp / "work/a");
    EXPECT_EQ(TrashLookup::presence(file, item, parent), false);
    EXPECT_EQ(TrashLookup::presence(file, item, std::nullopt), true);

    // A file recreated under the same name is another entry.
    fs::remove(tmp / "old/a");
    fs::remove(item);
    tmp.write("work/a", "x");
    EXPECT_EQ(TrashLookup::presence(file, item, std::nullopt), false);
}

TEST_F(TrashLookupTest, TrashDirectoriesFromTheHeldFolderOrTheVolumeIdentifier) {
    std::string item = tmp.write("work/a");
    TrashLookupItem record = scanned(item);
    EXPECT_EQ(TrashLookup::trashDirectories(record, paths, volumes),
              (std::vector<std::string>{homeTrash, volumeTrash}));

    // The folder is another one now: the volume identifier picks the local
    // mounts that report it, in mount order; a non-local mount never counts.
    fs::rename(tmp / "work", tmp / "moved");
    fs::create_directory(tmp / "work");
    volumes.mounted = [] {
        return std::vector<MountedVolume>{{"/m/one", true}, {"/m/remote", false}, {"/m/two", true}, {"/m/other", true}};
    };
    std::map<std::string, std::string> ids = {
        {"/m/one", "vol-uuid"}, {"/m/remote", "vol-uuid"}, {"/m/two", "vol-uuid"}, {"/m/other", "else"}};
    volumes.uuid = [ids](const std::string& p) -> std::optional<std::string> { return ids.at(p); };
    EXPECT_EQ(
        TrashLookup::trashDirectories(record, paths, volumes),
        (std::vector<std::string>{homeTrash, "/m/one/.Trash-" + uid + "/files", "/m/two/.Trash-" + uid + "/files"}));

    record.volumeUUID.reset();
    EXPECT_EQ(TrashLookup::trashDirectories(record, paths, volumes), (std::vector<std::string>{homeTrash}));
}

TEST_F(TrashLookupTest, HardLinksAlreadyInTheTrashAreNotTakenForTheMovedItem) {
    std::string item = tmp.write("work/data", "x");
    TrashLookupItem record = scanned(item);
    fs::create_hard_link(item, homeTrash + "/old-1");
    fs::create_directories(volumeTrash);
    fs::create_hard_link(item, volumeTrash + "/old-2");
    std::vector<std::string> before = {homeTrash + "/old-1", volumeTrash + "/old-2"};
    // Another program's link whose name is not UTF-8 is no move of ours:
    // passed over before the move and after it alike.
    fs::create_hard_link(item, homeTrash + "/old-\xFF");
    fs::rename(item, homeTrash + "/data");
    tmp.write("home/.local/share/Trash/files/unrelated", "y");

    auto matches = TrashLookup::trashMatches(record, paths, volumes);
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(matches->size(), 3u);

    auto found = TrashLookup::findInTrash(record, before, paths, volumes);
    ASSERT_TRUE(found.location.has_value());
    EXPECT_EQ(found.location->path, homeTrash + "/data");
    EXPECT_TRUE(found.location->file.sameEntry(record.file));
    EXPECT_FALSE(found.retry);

    // Three candidates and nothing to tell them apart: no answer, no retry.
    EXPECT_EQ(TrashLookup::findInTrash(record, std::vector<std::string>{}, paths, volumes), TrashSearch{});
    // A file intent without the list is never searched.
    EXPECT_EQ(TrashLookup::findInTrash(record, std::nullopt, paths, volumes), TrashSearch{});
}

TEST_F(TrashLookupTest, DirectoriesAreAlwaysSearchedPastForeignNamesAndAnUnreadableTrashAsksForRetry) {
    std::string folder = tmp.mkdir("work/project");
    TrashLookupItem record = scanned(folder);
    fs::rename(folder, homeTrash + "/project");
    // Other programs' entries whose names are not UTF-8 are passed over.
    tmp.write("home/.local/share/Trash/files/bad\xFF", "");
    tmp.mkdir("home/.local/share/Trash/files/\xFF\xFE");
    auto found = TrashLookup::findInTrash(record, std::nullopt, paths, volumes);
    ASSERT_TRUE(found.location.has_value());
    EXPECT_EQ(found.location->path, homeTrash + "/project");
    EXPECT_FALSE(found.retry);
    auto matches = TrashLookup::trashMatches(record, paths, volumes);
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(matches->size(), 1u);

    // A Trash folder that cannot be read: no answer yet.
    tmp.write("vol/.Trash-" + uid + "/files", "not a folder");
    EXPECT_EQ(TrashLookup::trashMatches(record, paths, volumes), std::nullopt);
    EXPECT_EQ(TrashLookup::findInTrash(record, std::nullopt, paths, volumes), (TrashSearch{std::nullopt, true}));
}

TEST_F(TrashLookupTest, LocationsRoundTripThroughTheJournalCoder) {
    JournalLocation where{homeTrash + "/a", stat(tmp.write("home/.local/share/Trash/files/a"))};
    auto text = PlainJSON::encode(where);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->rfind("{\"path\":", 0), 0u) << *text;
    auto back = PlainJSON::decode<JournalLocation>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, where);
}

} // namespace
} // namespace bw
